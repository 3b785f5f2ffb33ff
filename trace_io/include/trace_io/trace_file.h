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

struct ReadOptions {
    Format format = Format::Auto;  // Auto: detect from the content
    // Columns of a table, by header name (case does not matter) or 1-based number; empty: found
    // from the header's usual names. fret_col reads a FRET-only table; it excludes donor/acceptor.
    std::string time_col, donor_col, acceptor_col, fret_col;
    double dt = 0.0;  // seconds per frame when the file gives no time with a unit; 0: unknown
};

struct Trace {
    std::string id;                       // "file", "file#K" (K from 1) or "file#group/K"
    std::vector<double> donor, acceptor;  // intensities per frame; both empty for a FRET-only trace
    std::vector<double> fret;             // per frame: acceptor / (donor + acceptor) with the fit's clamps,
                                          // or the file's FRET value as written for a FRET-only trace
    std::vector<double> time;             // seconds per frame when the file gives times with a unit, or
                                          // a plain file's first column as written; else empty
    double dt = 0.0;                      // seconds per frame: from the time axis, else ReadOptions::dt; 0: unknown
    bool fret_only = false;               // the file gives FRET values, no intensities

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
