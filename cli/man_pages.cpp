#include "man_pages.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace cli {

namespace {

// The program's own name: the top-level app takes its name from argv[0] only when parsing.
const std::string kProgram = "sorvan";

std::string page_name(const CLI::App& app, const CLI::App& command) {
    return &app == &command ? kProgram : kProgram + "-" + command.get_name();
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// The first sentence of a description on one line, without its asides in brackets: what NAME
// and the list of commands show.
std::string summary(const std::string& description) {
    std::string line;
    int depth = 0;
    for (const char c : description) {
        if (c == '(') ++depth;
        if (depth == 0) line += c == '\n' ? ' ' : c;
        if (c == ')' && depth > 0) --depth;
    }
    std::string tidy;  // an aside taken out leaves a blank before a stop or a comma, or a second blank
    for (const char c : line) {
        if ((c == ',' || c == '.' || c == ':' || c == ';' || c == ' ') && !tidy.empty() && tidy.back() == ' ')
            tidy.pop_back();
        tidy += c;
    }
    if (tidy.rfind(kProgram + ": ", 0) == 0) tidy.erase(0, kProgram.size() + 2);
    for (std::size_t at = tidy.find(". "); at != std::string::npos; at = tidy.find(". ", at + 1)) {
        if (at + 2 < tidy.size() && tidy[at + 2] >= 'A' && tidy[at + 2] <= 'Z') {
            tidy.erase(at);
            break;
        }
    }
    while (!tidy.empty() && (tidy.back() == '.' || tidy.back() == ' ')) tidy.pop_back();
    return tidy;
}

// Help text is wrapped by hand for a terminal; roff fills paragraphs itself. A blank line keeps a
// paragraph break.
std::string paragraphs(const std::string& text) {
    std::ostringstream out;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            out << "\n.PP";
            first = true;
            continue;
        }
        out << (first ? "" : "\n") << roff_text(line);
        first = false;
    }
    return out.str();
}

// Examples keep their lines: commands are indented by two blanks, what they do by more.
std::string examples(const std::string& footer) {
    std::ostringstream out;
    std::istringstream lines(footer);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Examples:", 0) == 0 || line.rfind("Example:", 0) == 0) continue;
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        if (start <= 2) {
            out << (any ? ".PP\n" : "") << ".nf\n" << roff_text(line.substr(start)) << "\n.fi\n";
        } else {
            out << ".RS\n" << roff_text(line.substr(start)) << "\n.RE\n";
        }
        any = true;
    }
    return out.str();
}

void options_section(std::ostream& out, const CLI::App& command) {
    const CLI::Formatter formatter;
    std::vector<const CLI::Option*> positionals;
    std::vector<const CLI::Option*> options;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_group().empty()) continue;  // hidden
        (option->nonpositional() ? options : positionals).push_back(option);
    }
    if (!positionals.empty()) {
        out << ".SH ARGUMENTS\n";
        for (const CLI::Option* option : positionals)
            out << ".TP\n.I " << roff_text(option->get_name(true)) << "\n"
                << paragraphs(option->get_description()) << "\n";
    }
    if (!options.empty()) {
        out << ".SH OPTIONS\n";
        for (const CLI::Option* option : options) {
            std::string names = option->get_name(false, true);
            for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2))
                names.insert(at + 1, " ");
            out << ".TP\n\\fB" << roff_text(names) << "\\fR" << roff_text(formatter.make_option_opts(option)) << "\n"
                << paragraphs(option->get_description()) << "\n";
        }
    }
}

}  // namespace

std::string roff_text(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (const char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        line_start = c == '\n';
    }
    return out;
}

std::string man_page(const CLI::App& app, const CLI::App& command, const std::string& version) {
    const bool top = &app == &command;
    const std::string name = page_name(app, command);
    const std::string invocation = top ? kProgram : kProgram + " " + command.get_name();
    std::ostringstream out;
    out << ".\\\" Written by " << kProgram << " from its command-line definitions; do not edit.\n"
        << ".TH " << upper(name) << " 1 \"\" \"" << kProgram << " " << version << "\" \"User Commands\"\n"
        << ".SH NAME\n" << roff_text(name) << " \\- " << roff_text(summary(command.get_description())) << "\n"
        << ".SH SYNOPSIS\n";
    if (top) {
        out << ".B " << kProgram << "\n.I COMMAND\n[\\fIOPTIONS\\fR]\n.br\n.B " << kProgram
            << "\n\\-\\-help | \\-\\-version\n";
    } else {
        const std::string usage = CLI::Formatter().make_usage(&command, invocation);
        std::string line = usage.substr(usage.find(':') + 1);
        line.erase(0, line.find_first_not_of(' '));
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        out << ".B " << roff_text(invocation) << "\n" << roff_text(line.substr(std::min(line.size(), invocation.size() + 1)))
            << "\n";
    }
    out << ".SH DESCRIPTION\n"
        << paragraphs(top ? summary(command.get_description()) + ". Each command has a manual page of its own."
                          : command.get_description())
        << "\n";
    if (top) {
        out << ".SH COMMANDS\n";
        for (const CLI::App* sub : app.get_subcommands({}))
            out << ".TP\n.B " << roff_text(sub->get_name()) << "\n" << roff_text(summary(sub->get_description()))
                << "; see\n.BR " << roff_text(page_name(app, *sub)) << " (1).\n";
    }
    options_section(out, command);
    if (!command.get_footer().empty()) out << ".SH EXAMPLES\n" << examples(command.get_footer());
    out << ".SH SEE ALSO\n";
    std::vector<std::string> others;
    if (!top) others.push_back(kProgram);
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub != &command) others.push_back(page_name(app, *sub));
    for (std::size_t i = 0; i < others.size(); ++i)
        out << ".BR " << roff_text(others[i]) << " (1)" << (i + 1 < others.size() ? "," : "") << "\n";
    out << ".PP\nThe guide, the reference of every file and the model are in the documentation "
           "(docs/ in the source, share/doc/sorvan when installed).\n";
    return out.str();
}

int write_man_pages(const CLI::App& app, const std::string& folder, const std::string& version) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::vector<const CLI::App*> commands{&app};
    for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub);
    for (const CLI::App* command : commands) {
        const std::string path = (std::filesystem::path(folder) / (page_name(app, *command) + ".1")).string();
        std::ofstream file(path, std::ios::binary);
        file << man_page(app, *command, version);
        file.close();
        if (!file) {
            std::cerr << kProgram << ": cannot write the manual page " << path << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace cli
