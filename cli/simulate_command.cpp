#include <iostream>

#include "commands.h"

namespace cli {
void add_simulate_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("simulate", "(not yet available)");
    cmd->callback([&exit_code] {
        std::cerr << "sorvan simulate: not yet available\n";
        exit_code = 2;
    });
}
}  // namespace cli
