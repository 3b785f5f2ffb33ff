// Writes the report files of an analysis, each whole or not at all.
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "minimise/atomic_file.h"
#include "kinetics/report.h"
#include "figure_origin.h"

namespace kinetics {

// Gives twelve names: the two text reports, then a .png and a .svg for each of five figures. The
// list is separate from write_reports, which takes its names from the figures themselves, so
// adding or renaming a figure means changing both.
std::vector<std::string> report_file_names() {
    std::vector<std::string> names = {"kinetics.txt", "kinetics.json"};
    for (const char* figure : {"kinetics", "kinetics-histogram", "kinetics-dwells", "kinetics-tdp", "kinetics-traces"})
        for (const char* extension : {".png", ".svg"}) names.push_back(std::string(figure) + extension);
    return names;
}

// Returns false when drawing or writing fails. Exceptions from making the reports end here as a
// message in error.
bool write_reports(const Analysis& analysis, const std::string& folder, const std::string& program,
                   std::string& error, const ReportTraces& traces) {
    const std::filesystem::path dir(folder);
    // Everything is drawn first: a figure that cannot be drawn must not leave a new kinetics.txt
    // beside an old kinetics.png.
    std::vector<std::pair<std::string, std::string>> files;
    try {
        files = {{"kinetics.txt", text_report(analysis, program)}, {"kinetics.json", json_report(analysis, program)}};
        const RunOrigin& origin = analysis.origin;
        std::vector<std::pair<std::string, std::string>> about = {{"Software", program}};
        std::string description = "Made by " + program;
        // An unknown start time or command line is left out of both forms: the key and value pairs
        // for the PNG and the one sentence for the SVG, which reads "Made by P on S: C" when both
        // are known.
        if (!origin.started.empty()) {
            about.emplace_back("Creation Time", origin.started);
            description += " on " + origin.started;
        }
        if (!origin.command_line.empty()) {
            about.emplace_back("Comment", origin.command_line);
            description += ": " + origin.command_line;
        }
        for (FigureFiles& figure : figures(analysis, traces)) {
            files.emplace_back(figure.name + ".png", figure::png_with_text(figure.png, about));
            files.emplace_back(figure.name + ".svg", figure::svg_with_description(figure.svg, description));
        }
    } catch (const std::exception& e) {
        error = "cannot make the reports: " + std::string(e.what());
        return false;
    }
    // Written in list order, stopping at the first failure. Each file is replaced as a unit but
    // the set is not: files written before the failure stay.
    for (const auto& [name, content] : files) {
        const std::string path = (dir / name).string();
        if (!minimise::write_file_atomically(path, [&](std::ostream& out) { out << content; }, error)) return false;
    }
    return true;
}

}  // namespace kinetics
