#pragma once
// The record beside log.dat of what its rates were fitted from. log.dat keeps its layout, which
// other tools read, so the exposure, the weighting and the rows each rate came from (cutoffs or a
// circle) go into log_settings.txt, with every fit whose inputs have changed since marked stale.

#include <string>
#include <vector>

namespace density {

struct LoggedFitInputs {
    int from = 0, to = 0;        // 0-based pair
    double exposure = 0.0;       // s, as the fit used it
    bool weighted = true;        // rows weighted by their transition count
    std::string rows_from;       // "cutoffs 0.35 0.65" or "circle at row 50, column 120, radius 10"
    std::string stale;           // empty when the fit's inputs are those in force; else what changed
};

struct LogSettingsNow {
    int state_count = 0;
    double exposure = 0.0;
    bool weighted = true;
    std::vector<double> cutoffs;  // the N - 1 borders on screen
};

// output_dir + "log_settings.txt"
std::string log_settings_file_name(const std::string& output_dir);

// The file's text: a heading, the settings on screen, then one tab-separated line per fit in the
// order of log.dat.
std::string format_log_settings(const LogSettingsNow& now, const std::vector<LoggedFitInputs>& fits);

bool write_log_settings(const std::string& output_dir, const LogSettingsNow& now,
                        const std::vector<LoggedFitInputs>& fits, std::string& error);

// The pair lines of an existing log.dat (those after its three heading lines); 0 when there is no
// such file.
int count_logged_pairs(const std::string& log_path);

}  // namespace density
