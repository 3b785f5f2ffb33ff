/*
 * Writes a tab-separated text record of the settings behind the fitted rates, and counts
 * transition lines in a log. write_log_settings builds the whole text with format_log_settings
 * before handing it to the atomic writer.
 */
#include "density_core/log_settings.h"

#include <fstream>
#include <sstream>

#include "minimise/atomic_file.h"

namespace density {

namespace {

std::string weighting(bool weighted) { return weighted ? "by # transitions" : "one count per report row"; }

}  // namespace

// Plain concatenation: output_dir must already end in a path separator, or be empty for the
// current directory.
std::string log_settings_file_name(const std::string& output_dir) { return output_dir + "log_settings.txt"; }

std::string format_log_settings(const LogSettingsNow& now, const std::vector<LoggedFitInputs>& fits) {
    std::ostringstream out;
    out << "Orvik settings of log.dat: what each rate was fitted from\n";
    out << "States:\t" << now.state_count << "\n";
    out << "Exposure now (s):\t" << now.exposure << "\n";
    out << "Weighting now:\t" << weighting(now.weighted) << "\n";
    out << "Cutoffs now:\t";
    for (std::size_t k = 0; k < now.cutoffs.size(); ++k) out << (k ? " " : "") << now.cutoffs[k];
    out << "\n\n";
    out << "Transition\tExposure (s)\tWeighting\tRows from\tStale\n";
    // States are stored from 0 but printed from 1, so from 0, to 1 reads "1->2". A nonempty stale
    // text is both the flag and the reason shown.
    for (const LoggedFitInputs& f : fits)
        out << f.from + 1 << "->" << f.to + 1 << '\t' << f.exposure << '\t' << weighting(f.weighted) << '\t'
            << f.rows_from << '\t' << (f.stale.empty() ? "no" : "yes: " + f.stale) << "\n";
    return out.str();
}

bool write_log_settings(const std::string& output_dir, const LogSettingsNow& now,
                        const std::vector<LoggedFitInputs>& fits, std::string& error) {
    const std::string text = format_log_settings(now, fits);
    return minimise::write_file_atomically(
        log_settings_file_name(output_dir), [&](std::ostream& out) { out << text; }, error);
}

int count_logged_pairs(const std::string& log_path) {
    std::ifstream in(log_path);
    // A log that cannot be opened counts as having no pairs, not as an error.
    if (!in) return 0;
    std::string line;
    int number = 0, pairs = 0;
    // The increment stands first in the && so that it runs for every line. The first three lines
    // never count, even if they contain an arrow; a repeated pair counts again.
    while (std::getline(in, line))
        if (++number > 3 && line.find("->") != std::string::npos) ++pairs;
    return pairs;
}

}  // namespace density
