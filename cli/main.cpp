#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "commands.h"

int main(int argc, char** argv) {
    CLI::App app{"sorvan: fit hidden Markov models to single-molecule FRET traces and map their transitions"};
    app.set_version_flag("--version", std::string("sorvan ") + SORVAN_VERSION);
    app.require_subcommand(1);
    int exit_code = 0;
    cli::add_fit_command(app, exit_code);
    cli::add_tdp_command(app, exit_code);
    cli::add_simulate_command(app, exit_code);
    cli::add_convert_command(app, exit_code);
    cli::add_kinetics_command(app, exit_code);
    cli::add_select_command(app, exit_code);
    // A mistyped command followed by --help would print the general help and succeed, as if the
    // command had run: name the mistake instead.
    if (argc > 1 && argv[1][0] != '-') {
        std::string names;
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({})) {
            names += (names.empty() ? "" : ", ") + command->get_name();
            known = known || command->get_name() == argv[1];
        }
        if (!known) {
            std::cerr << "sorvan: \"" << argv[1] << "\" is not a command; the commands are " << names
                      << " (sorvan --help)\n";
            return 2;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;  // --help and --version succeed; any other parse failure is a usage error
    }
    return exit_code;
}
