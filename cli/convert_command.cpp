// `sorvan convert`: writes every trace of the files given as a plain three-column file (time,
// donor, acceptor), the layout every version of the fit and any other tool reads.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "minimise/atomic_file.h"
#include "trace_io/fit_input.h"
#include "trace_options.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

struct ConvertArguments {
    TraceFileOptions traces;
    std::string out;  // empty: beside each file
    std::vector<std::string> files;
};

// Shortest text that reads back as the same double.
void put(std::string& line, double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    line.append(buffer, end);
}

// X.ext -> X.dat for a file of one trace, X_tr<K>.dat for trace K of several (K padded as the
// fit pads it), in --out when given.
std::string converted_name(const std::string& file, std::size_t index, std::size_t count, const std::string& out) {
    const std::string path_file = trace_io::trace_output_names(file, index, count).path_file;
    std::string target = path_file.substr(0, path_file.size() - std::string("path.dat").size()) + ".dat";
    if (!out.empty()) target = (fs::path(out) / fs::path(target).filename()).string();
    return target;
}

void write_trace(std::ostream& stream, const trace_io::Trace& trace) {
    const std::vector<engine::TracePoint> points = trace_io::fit_points(trace);
    std::string line;
    for (std::size_t t = 0; t < points.size(); ++t) {
        line.clear();
        put(line, !trace.time.empty() ? trace.time[t] : trace.dt > 0.0 ? double(t) * trace.dt : double(t));
        line += ' ';
        put(line, points[t].donor);
        line += ' ';
        put(line, points[t].acceptor);
        line += '\n';
        stream << line;
    }
}

// Returns false when the file or one of its traces could not be converted.
bool convert_file(const std::string& file, const ConvertArguments& args) {
    const trace_io::TraceFile read = trace_io::read_trace_file(file, read_options(args.traces));
    if (!read.ok()) {
        std::cerr << "sorvan convert: error: " << read.error << "; nothing written\n";
        return false;
    }
    bool ok = true;
    for (std::size_t k = 0; k < read.traces.size(); ++k) {
        const trace_io::Trace& trace = read.traces[k];
        const std::string target = converted_name(file, k, read.traces.size(), args.out);
        std::error_code same_error;
        if (fs::equivalent(target, file, same_error)) {
            std::cerr << "sorvan convert: error: " << trace.id << ": would replace the file itself with " << target
                      << "; use --out\n";
            ok = false;
            continue;
        }
        std::string error;
        if (!minimise::write_file_atomically(target, [&](std::ostream& out) { write_trace(out, trace); }, error)) {
            std::cerr << "sorvan convert: error: " << trace.id << ": " << error << "\n";
            ok = false;
            continue;
        }
        std::cout << trace.id << " -> " << target << " (" << trace.frames() << " frames)\n";
    }
    return ok;
}

int run_convert(const ConvertArguments& args) {
    if (!args.out.empty()) {
        std::error_code error;
        fs::create_directories(args.out, error);
        if (!fs::is_directory(args.out)) {
            std::cerr << "sorvan convert: cannot create the folder " << args.out << "\n";
            return 2;
        }
    }
    // Two inputs that would write the same converted file: the later one is not converted.
    std::vector<std::string> targets;  // where each file's traces go, folder and stem
    for (const std::string& file : args.files)
        targets.push_back(args.out.empty() ? file : (fs::path(args.out) / fs::path(file).filename()).string());
    const std::vector<std::string> clashes = trace_io::result_name_clashes(targets);
    bool ok = true;
    for (std::size_t k = 0; k < args.files.size(); ++k) {
        if (!clashes[k].empty()) {
            const std::string other = args.files[std::find(targets.begin(), targets.end(), clashes[k]) - targets.begin()];
            std::cerr << "sorvan convert: error: " << args.files[k] << ": would write the same files as " << other
                      << "; rename one of them; not converted\n";
            ok = false;
            continue;
        }
        ok &= convert_file(args.files[k], args);
    }
    return ok ? 0 : 1;
}

}  // namespace

void add_convert_command(CLI::App& app, int& exit_code) {
    auto args = std::make_shared<ConvertArguments>();
    auto* cmd = app.add_subcommand(
        "convert",
        "Write every trace of the files given as a plain three-column file (time, donor, acceptor): X.dat for a\n"
        "file X of one trace, X_tr<K>.dat for trace K of a multi-trace file. Exit status 0 when every trace\n"
        "was written, 1 when any file failed (the others are still converted), 2 for a usage error.");
    add_trace_file_options(cmd, args->traces);
    cmd->add_option("--out", args->out, "Folder for the converted files (default: beside each file)");
    cmd->add_option("files", args->files, "Trace files")->required();
    cmd->callback([args, &exit_code] { exit_code = run_convert(*args); });
}

}  // namespace cli
