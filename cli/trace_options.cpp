/*
 * Connects command-line text to the trace reader's settings in two stages. add_trace_file_options
 * binds the flags by reference to fields of the caller's options, so that object must live until
 * CLI11 has parsed the command line. read_options is to be called after parsing, as it turns the
 * format and time unit, held as text until then, into enum values.
 */
#include "trace_options.h"

namespace cli {

void add_trace_file_options(CLI::App* cmd, TraceFileOptions& options, bool with_dt) {
    cmd->add_option("--format", options.format,
                    "Layout of the trace files: " + trace_io::format_names() + " (default: found from the content)")
        ->check([](const std::string& name) {
            // CLI11 takes an empty string as accepted and any other as the error to show.
            return trace_io::parse_format(name) ? std::string() : "not one of " + trace_io::format_names();
        });
    cmd->add_option("--time-unit", options.time_unit,
                    "What the time column holds: s, ms or frame (default: the header's unit, else the step:\n"
                    "whole numbers rising by 1 are taken as frame numbers, steps below 1 as s, others as ms)")
        ->check(CLI::IsMember({"s", "ms", "frame"}));
    cmd->add_option("--time-col", options.read.time_col, "Time column of a table, by header name or number from 1");
    cmd->add_option("--donor-col", options.read.donor_col, "Donor column of a table, by header name or number from 1");
    cmd->add_option("--acceptor-col", options.read.acceptor_col,
                    "Acceptor column of a table, by header name or number from 1");
    cmd->add_option("--fret-col", options.read.fret_col,
                    "FRET column of a table that has no intensities, by header name or number from 1");
    // CLI11 throws when one command adds the same option name twice.
    if (!with_dt) return;
    cmd->add_option("--dt", options.read.dt, "Frame time in s, for files whose header gives no time unit")
        ->check(CLI::PositiveNumber);
}

trace_io::ReadOptions read_options(const TraceFileOptions& options) {
    trace_io::ReadOptions read = options.read;
    // Replaces whatever options.read.format held; a name that does not parse becomes Auto.
    read.format = trace_io::parse_format(options.format).value_or(trace_io::Format::Auto);
    read.time_unit = trace_io::parse_time_unit(options.time_unit).value_or(trace_io::TimeUnit::Unknown);
    return read;
}

}  // namespace cli
