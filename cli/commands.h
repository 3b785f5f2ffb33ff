#pragma once
// Each subcommand of `sorvan` registers itself on the app and sets exit_code when it runs.
#include <CLI/CLI.hpp>

#include <string>

namespace cli {
void add_fit_command(CLI::App& app, int& exit_code);
void add_tdp_command(CLI::App& app, int& exit_code);
void add_simulate_command(CLI::App& app, int& exit_code);
void add_convert_command(CLI::App& app, int& exit_code);
// command_line: the whole command as typed, for the reports' record of where they came from.
void add_kinetics_command(CLI::App& app, int& exit_code, const std::string& command_line);
void add_select_command(CLI::App& app, int& exit_code, const std::string& command_line);
}  // namespace cli
