#pragma once
// The options every command that reads trace files shares: the layout and the columns.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "trace_io/trace_file.h"

namespace cli {

struct TraceFileOptions {
    std::string format = "auto";
    std::string time_unit;  // "s", "ms", "frame"; empty: from the header or the step
    trace_io::ReadOptions read;
};

// Adds --format, --time-unit, --time-col, --donor-col, --acceptor-col, --fret-col and (with_dt) --dt to cmd.
// The format name is checked by CLI11; read_options() turns it into the reader's options. A command
// whose own --dt is the frame time passes with_dt = false and sets options.read.dt itself.
void add_trace_file_options(CLI::App* cmd, TraceFileOptions& options, bool with_dt = true);
trace_io::ReadOptions read_options(const TraceFileOptions& options);

}  // namespace cli
