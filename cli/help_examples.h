#pragma once
// The examples each command's --help (and manual page) ends with.
#include <CLI/CLI.hpp>

namespace cli {
void add_help_examples(CLI::App& app);
}  // namespace cli
