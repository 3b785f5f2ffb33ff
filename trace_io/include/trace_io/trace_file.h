#pragma once
// Trace files as labs have them: one call turns a path into the traces it holds, whatever the
// layout (plain three columns, a table with a header, many traces side by side or stacked, the
// binary .traces files of a MATLAB suite, SMD in HDF5). The layout is found from the content;
// ReadOptions can name it and the columns when the content does not say.
//
// Nothing here keeps state between calls; reading several files at once from several threads is
// safe. Bad input never throws: the result carries an error naming the file, where and what.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trace_io {

enum class Format {
    Auto,     // from the content
    Plain,    // time, donor, acceptor: numbers taken three at a time
    Columns,  // one trace in a table: columns found by name (header) or chosen by name or number
    Pairs,    // many traces side by side: D1 A1 D2 A2 ..., optionally after a time or frame column
    Stacked,  // many traces one after the other: id, donor, acceptor, ... with one block per id
    Traces,   // binary .traces, version 5 and later
    Smd,      // SMD groups in an HDF5 file
};

// "auto", "plain", "columns", "pairs", "stacked", "traces", "smd".
const char* format_name(Format format);
std::optional<Format> parse_format(std::string_view name);
// The names above joined by ", ", for help texts and messages.
std::string format_names();

// What the numbers of a time column are. A column of whole numbers rising by 1 may be frame
// numbers or milliseconds, and nothing in the file tells which: the reader says what it assumed
// (Trace::time_note) and the user can say otherwise (ReadOptions::time_unit).
enum class TimeUnit {
    Unknown,       // no time column, or one that does not rise evenly
    Seconds,
    Milliseconds,
    Frames,        // frame numbers: no frame time in the file
};

// "unknown", "s", "ms", "frame".
const char* time_unit_name(TimeUnit unit);
// "s", "ms", "frame" (also "frames"); nullopt for anything else.
std::optional<TimeUnit> parse_time_unit(std::string_view name);

struct ReadOptions {
    Format format = Format::Auto;  // Auto: detect from the content
    // Columns of a table, by header name (case does not matter) or 1-based number; empty: found
    // from the header's usual names. fret_col reads a FRET-only table; it excludes donor/acceptor.
    std::string time_col, donor_col, acceptor_col, fret_col;
    double dt = 0.0;  // seconds per frame when the file gives no time with a unit; 0: unknown
    // What a time column holds, whatever its header or step says; Unknown: decided from the
    // header's unit, else from the column's step. A binary .traces file's axis has its own rule.
    TimeUnit time_unit = TimeUnit::Unknown;
    // Fill Trace::lines, for messages that name the line of a frame (kept off by default: it costs
    // memory per frame that a fit does not need).
    bool frame_lines = false;
};

struct Trace {
    std::string id;                       // "file", "file#K" (K from 1) or "file#group/K"
    std::vector<double> donor, acceptor;  // intensities per frame; both empty for a FRET-only trace
    std::vector<double> fret;             // per frame: acceptor / (donor + acceptor) with the fit's clamps,
                                          // or the file's FRET value as written for a FRET-only trace
    std::vector<double> acceptor_direct;  // acceptor under its own excitation (an Iaa column) per frame,
                                          // when a table has one; else empty
    std::vector<double> time;             // the time of each frame in time_unit: converted to seconds when
                                          // the header gives a unit, else as written; a plain file's first
                                          // column is always here, whatever it holds
    TimeUnit time_unit = TimeUnit::Unknown;  // what `time` holds
    std::string time_note;                // how time_unit and dt were decided, for labels and reports
    double dt = 0.0;                      // seconds per frame: the step of `time` when it is in s or ms,
                                          // else ReadOptions::dt; 0: unknown
    bool dt_from_time = false;            // dt is the step of the file's own time column
    // With a time unit set by hand that reads the column otherwise than its header or step does:
    // the frame time the column gives by itself (0: the same, or none). A remembered unit from
    // other files must not pass unnoticed.
    double column_dt = 0.0;
    bool fret_only = false;               // the file gives FRET values, no intensities
    std::vector<std::size_t> lines;       // with ReadOptions::frame_lines: the file line (from 1) of each
                                          // frame of a text layout; else, and for binary layouts, empty

    std::size_t frames() const { return fret.size(); }
};

struct TraceFile {
    std::string path;                // as given
    Format format = Format::Auto;    // the layout that was read
    std::vector<Trace> traces;       // in file order
    std::string error;               // empty when read; else "<path>: <where>: <what was expected>"

    bool ok() const { return error.empty(); }
};

// Reads every trace of the file, every frame of it (the classic fit cuts a trace to its own limit
// when it fits one). Single-trace layouts give one trace with id == path.
TraceFile read_trace_file(const std::string& path, const ReadOptions& options = {});

// The same for bytes already in memory, named `name` in ids and errors. HDF5 content is refused
// here (the HDF5 library reads files); every other layout is read exactly as from a file.
TraceFile read_trace_bytes(std::string_view bytes, const std::string& name, const ReadOptions& options = {});

}  // namespace trace_io
