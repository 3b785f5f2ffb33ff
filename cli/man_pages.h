#pragma once
// Manual pages written from the command-line definitions themselves, so they always say what
// --help says: one page for sorvan and one for each of its commands (sorvan-fit.1, ...).
#include <CLI/CLI.hpp>

#include <string>

namespace cli {

// The roff page of one command (or of sorvan itself, when command is the top-level app).
std::string man_page(const CLI::App& app, const CLI::App& command, const std::string& version);

// Text made safe for roff: backslashes and hyphens escaped, a line starting with . or ' guarded.
std::string roff_text(const std::string& text);

// Writes sorvan.1 and sorvan-COMMAND.1 into folder (created if missing). Returns 0, or 1 after
// naming the file that could not be written.
int write_man_pages(const CLI::App& app, const std::string& folder, const std::string& version);

}  // namespace cli
