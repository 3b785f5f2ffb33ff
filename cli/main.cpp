#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <vector>
#include <string>

#include "commands.h"
#include "help_examples.h"
#include "man_pages.h"

namespace {

// The arguments as a shell would take them back: quoted where they hold anything but plain characters.
std::string command_line_text(int argc, char** argv) {
    std::string text;
    for (int k = 0; k < argc; ++k) {
        std::string arg = k == 0 ? std::string("sorvan") : std::string(argv[k]);
        const bool plain = !arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                 "0123456789-_=.,/:+%@") == std::string::npos;
        if (!plain) {
            std::string quoted = "'";
            for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            arg = quoted + "'";
        }
        text += (k ? " " : "") + arg;
    }
    return text;
}

// Edits (insert, delete, replace, swap two neighbours) from one word to another.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command_line = command_line_text(argc, argv);
    CLI::App app{"sorvan: fit hidden Markov models to single-molecule FRET traces and map their transitions"};
    app.set_version_flag("--version", std::string("sorvan ") + SORVAN_VERSION);
    app.require_subcommand(1);
    int exit_code = 0;
    cli::add_fit_command(app, exit_code);
    cli::add_tdp_command(app, exit_code);
    cli::add_simulate_command(app, exit_code);
    cli::add_convert_command(app, exit_code);
    cli::add_kinetics_command(app, exit_code, command_line);
    cli::add_select_command(app, exit_code, command_line);
    cli::add_help_examples(app);
    // Not for users: the build writes the manual pages from the definitions above.
    if (argc == 3 && std::string(argv[1]) == "--write-man-pages") return cli::write_man_pages(app, argv[2], SORVAN_VERSION);
    // A mistyped command followed by --help would print the general help and succeed, as if the
    // command had run: name the mistake instead.
    if (argc > 1 && argv[1][0] != '-') {
        std::string names, nearest;
        std::size_t nearest_edits = 3;  // more edits than this is another word, not a typo
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({})) {
            names += (names.empty() ? "" : ", ") + command->get_name();
            known = known || command->get_name() == argv[1];
            if (const std::size_t edits = edit_distance(argv[1], command->get_name()); edits < nearest_edits) {
                nearest_edits = edits;
                nearest = command->get_name();
            }
        }
        if (!known) {
            std::cerr << "sorvan: \"" << argv[1] << "\" is not a command"
                      << (nearest.empty() ? "" : "; did you mean " + nearest + "?") << " The commands are " << names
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
