/*
 * Reads a trace file, or its bytes from memory, with the reader that the options, the name and the
 * content point to. read_trace_file peeks at the first bytes, because HDF5 goes to its reader by
 * path; everything else is loaded whole and passes through read_trace_bytes to read_bytes. There
 * binary layouts are tried before the plain one, and tables come last. A reader's Refusal is
 * caught in the two public functions and becomes the error text of a result without traces, so
 * callers check error instead of catching it.
 */
#include "trace_io/trace_file.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "plain_reader.h"
#include "refusal.h"
#include "smd_file.h"
#include "table_layouts.h"
#include "text_table.h"
#include "time_axis.h"
#include "traces_binary.h"

namespace trace_io {

namespace {

using detail::refuse;

// Serves both directions, name to format and back, and its order is the one format_names lists.
constexpr std::array<std::pair<Format, const char*>, 7> kFormats{{{Format::Auto, "auto"},
                                                                  {Format::Plain, "plain"},
                                                                  {Format::Columns, "columns"},
                                                                  {Format::Pairs, "pairs"},
                                                                  {Format::Stacked, "stacked"},
                                                                  {Format::Traces, "traces"},
                                                                  {Format::Smd, "smd"}}};

// The size is compared first, because the unsigned difference would wrap round for a text shorter
// than the suffix.
bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first line that holds anything but blanks.
std::string_view first_content_line(std::string_view bytes) {
    // The line comes back untrimmed and as a view into bytes, so its place in them can be worked
    // out from its pointer.
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(pos, end - pos);
        if (line.find_first_not_of(" \t\r\v\f") != std::string_view::npos) return line;
        pos = end + 1;
    }
    return {};
}

// Exactly three numbers separated by blanks: the plain layout that engine::read_trace has always
// read, so it keeps reading it.
bool is_plain_first_line(std::string_view line) {
    // split_fields would also find three fields in "1,2,3", so commas are ruled out first. "0 1.5
    // 2.5" is plain; a fourth number makes it a table.
    if (line.find(',') != std::string_view::npos) return false;
    const std::vector<std::string_view> fields = detail::split_fields(line);
    double value = 0.0;
    if (fields.size() != 3) return false;
    for (std::string_view field : fields)
        if (!detail::parse_number(field, value)) return false;
    return true;
}

// One line of numbers separated by blanks, and nothing else: the plain layout's stream rule takes
// them three at a time, whatever the line structure, and a table of one row would make every
// pair of numbers a molecule of one frame.
bool is_single_line_of_numbers(std::string_view bytes) {
    const std::string_view line = first_content_line(bytes);
    const std::size_t after = static_cast<std::size_t>(line.data() + line.size() - bytes.data());
    // Whatever follows the line may only be blank. The min keeps substr from throwing when the
    // line ends the bytes without a newline.
    if (line.empty() || line.find(',') != std::string_view::npos ||
        !first_content_line(bytes.substr(std::min(after + 1, bytes.size()))).empty())
        return false;
    double value = 0.0;
    for (std::string_view field : detail::split_fields(line))
        if (!detail::parse_number(field, value)) return false;
    return true;
}

std::vector<Trace> read_bytes(std::string_view bytes, const std::string& name, const ReadOptions& options,
                              Format& chosen) {
    // A UTF-8 byte-order mark is no part of the first row.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    Format format = options.format;
    // Detection runs only for Auto; a format set by the user is never overruled. The name is
    // enough here, even if the content does not look like it.
    if (format == Format::Auto && (detail::looks_like_traces(bytes) || ends_with(name, ".traces")))
        format = Format::Traces;
    if (format == Format::Auto && detail::looks_like_hdf5(bytes)) format = Format::Smd;
    // Set before any reader runs, so a refusal still leaves the format tried in the result. For a
    // table, traces_from_table replaces it with the layout it picks.
    chosen = format;
    if (format == Format::Traces) return detail::read_traces_binary(bytes, options, name);
    if (format == Format::Smd) refuse("an HDF5 file is read from its path, not from memory");
    // Columns named by the user make the file a table, whatever its first line looks like.
    const bool columns_named = !options.time_col.empty() || !options.donor_col.empty() ||
                               !options.acceptor_col.empty() || !options.fret_col.empty();
    // Plain asked for outright wins even over named columns; under Auto, one named column is
    // enough to go to the table reader.
    if (format == Format::Plain ||
        (format == Format::Auto && !columns_named &&
         (is_plain_first_line(first_content_line(bytes)) || is_single_line_of_numbers(bytes)))) {
        chosen = Format::Plain;
        Trace trace;
        trace.id = name;
        trace.dt = options.dt;
        // read_plain reports trouble as a returned text, empty for success; it is thrown here so
        // that it takes the same way out as the other readers' refusals.
        if (const std::string fault = detail::read_plain(bytes, trace, options.frame_lines); !fault.empty())
            refuse(fault);
        if (trace.frames() == 0) refuse("no trace points (the file is empty)");
        // Moved out and handed back, since set_time_axis fills trace.time itself. The 0.0 says
        // that no header names a unit, so the user's unit or the step decides.
        std::vector<double> first_column = std::move(trace.time);
        detail::set_time_axis(trace, std::move(first_column), 0.0, options, "the first column");
        std::vector<Trace> traces;
        traces.push_back(std::move(trace));
        return traces;
    }
    // Plain ASCII or UTF-8 text has no zero byte, so one near the start marks binary data. UTF-16
    // text with ASCII characters is refused by this as well.
    if (bytes.substr(0, 4096).find('\0') != std::string_view::npos)
        refuse("binary content that is not a trace format read here (text tables, .traces version 5 and later, "
               "SMD in HDF5)");
    // Asked before parsing, so that a file of blanks gets the same message as in the plain layout.
    if (first_content_line(bytes).empty()) refuse("no trace points (the file is empty)");
    const detail::TextTable table = detail::parse_text_table(bytes);
    return detail::traces_from_table(table, options, format, name, chosen);
}

// The one way to a failed result: no traces, and an error that begins with the path. The format
// found so far is kept.
TraceFile finish(TraceFile file, const std::string& error) {
    file.traces.clear();
    file.error = file.path + ": " + error;
    return file;
}

// The whole file; an error message when it cannot be read.
bool read_whole(const std::string& path, std::string& bytes, std::string& error) {
    struct stat info {};
    // On Linux fopen opens a directory and only the read fails, so it is caught here. If stat
    // itself fails, fopen below gives the reason.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "cannot open: " + std::generic_category().message(EISDIR);
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        // C does not oblige fopen to set errno, and a message for 0 would speak of success.
        error = "cannot open: " + std::generic_category().message(errno != 0 ? errno : ENOENT);
        return false;
    }
    bytes.clear();
    // Only a hint to avoid regrowth: the loop reads to the end whatever the size says, so pipes
    // and growing files work too.
    if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(std::size_t(info.st_size));
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(file.get())) {
        error = "cannot read: " + std::generic_category().message(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace

const char* time_unit_name(TimeUnit unit) {
    switch (unit) {
    case TimeUnit::Unknown: return "unknown";
    case TimeUnit::Seconds: return "s";
    case TimeUnit::Milliseconds: return "ms";
    case TimeUnit::Frames: return "frame";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new unit is left out.
    return "unknown";
}

// Exact, lower-case names only. "unknown" is not accepted, although time_unit_name can return it.
std::optional<TimeUnit> parse_time_unit(std::string_view name) {
    if (name == "s") return TimeUnit::Seconds;
    if (name == "ms") return TimeUnit::Milliseconds;
    if (name == "frame" || name == "frames") return TimeUnit::Frames;
    return std::nullopt;
}

const char* format_name(Format format) {
    for (const auto& [f, name] : kFormats)
        if (f == format) return name;
    return "auto";
}

std::optional<Format> parse_format(std::string_view name) {
    for (const auto& [f, n] : kFormats)
        if (name == n) return f;
    return std::nullopt;
}

std::string format_names() {
    std::string names;
    for (const auto& [f, name] : kFormats) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

TraceFile read_trace_bytes(std::string_view bytes, const std::string& name, const ReadOptions& options) {
    TraceFile file;
    file.path = name;
    try {
        // file.format is passed by reference, so what read_bytes has stored there survives a
        // throw.
        file.traces = read_bytes(bytes, name, options, file.format);
        if (file.traces.empty()) return finish(std::move(file), "holds no traces");
    } catch (const detail::Refusal& refusal) {
        return finish(std::move(file), refusal.what());
    }
    return file;
}

TraceFile read_trace_file(const std::string& path, const ReadOptions& options) {
    TraceFile file;
    file.path = path;
    std::string bytes, error;
    // HDF5 files are left to the HDF5 library; every other layout is read from memory.
    if (options.format == Format::Smd || options.format == Format::Auto) {
        // The HDF5 signature is eight bytes long. If the file cannot be opened, got stays 0 and
        // under Auto read_whole reports why; a shorter file is judged by the bytes it has.
        char head[8] = {};
        std::size_t got = 0;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            got = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
        }
        if (options.format == Format::Smd || detail::looks_like_hdf5(std::string_view(head, got))) {
            file.format = Format::Smd;
            try {
                file.traces = detail::read_smd_file(path, options);
                if (file.traces.empty()) return finish(std::move(file), "holds no traces");
            } catch (const detail::Refusal& refusal) {
                return finish(std::move(file), refusal.what());
            }
            return file;
        }
    }
    if (!read_whole(path, bytes, error)) return finish(std::move(file), error);
    // The path doubles as the name, so its ending can select the .traces reader and a plain trace
    // takes it as its id.
    return read_trace_bytes(bytes, path, options);
}

}  // namespace trace_io
