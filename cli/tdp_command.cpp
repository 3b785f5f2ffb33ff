#include <iostream>

#include "commands.h"

namespace cli {
void add_tdp_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("tdp", "(not yet available)");
    cmd->callback([&exit_code] {
        std::cerr << "sorvan tdp: not yet available\n";
        exit_code = 2;
    });
}
}  // namespace cli
