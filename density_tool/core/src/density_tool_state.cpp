/*
 * Carries out the tool's commands on one shared state: rows, cutoffs, pair lists, circles,
 * histograms, fits and the two images. Loading replaces the rows and the base map; LockCutoffs
 * then sorts the rows into one list and histogram per pair, which SetCircle can replace for a
 * single pair and FitGaussian turns into a rate for DumpLog. The selection is held twice, 0-based
 * in selected_from and selected_to and 1-based in pick_from and pick_to, and DrawHistogramPanel
 * brings the second in line with the first. Commands that can be refused check their input before
 * they change anything.
 */
#include "density_core/density_tool_state.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace density {

namespace {

// Pairs are 0-based in the code and 1-based in text: (0, 1) reads "1->2".
std::string pair_name(int from, int to) { return std::to_string(from + 1) + "->" + std::to_string(to + 1); }

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// How often a row's probability enters a pair list: once for every integer k >= 0 with k < count
// when weighting (2.5 gives 3), once for a positive count otherwise.
double copies_of(double count, bool weight_by_count) {
    // Written as a negation so that a count that is not a number also gives no copies.
    if (!(count > 0)) return 0;
    return weight_by_count ? std::ceil(count) : 1;
}

void append_weighted(std::vector<double>& list, double v, double count, bool weight_by_count) {
    // The cast needs a count of sensible size, so LockCutoffs and SetCircle add up all copies and
    // compare them with kMaxListLength before the first call.
    list.insert(list.end(), static_cast<std::size_t>(copies_of(count, weight_by_count)), v);
}

// A list's length is recorded as an int with its fit; counts that would pass that (only a damaged
// report has them) are refused before any list is touched.
constexpr double kMaxListLength = 2147483647.0;

std::string too_many_values_message() {
    return "The transition counts of the loaded rows would put more than 2147483647 values into the pair "
           "lists; a report file holds a count that cannot be right. Nothing was changed.";
}

std::string describe_problems(const std::vector<LoadProblem>& problems, int files) {
    if (problems.empty()) return {};
    // Warnings are listed but not counted as failures; when there are only warnings, the heading
    // points to the setting instead of the files.
    int failed = 0;
    for (const auto& p : problems)
        if (!is_warning(p)) ++failed;
    std::string text;
    if (failed > 0)
        text = std::to_string(failed) + " of " + std::to_string(files) +
               " files could not be read completely; their missing rows take part in nothing:\n";
    else
        text = "Check \"Peaks in report\":\n";
    for (const auto& p : problems) text += p.message + "\n";
    return text;
}

}  // namespace

DensityToolState::DensityToolState() : cutoff_list_{"Null"} {
    DrawPlaceholderMap();
    DrawEmptyPanel();
}

void DensityToolState::DrawPlaceholderMap() {
    draw_placeholder_map(base_image);
    // Copied directly instead of through RedrawMap, so the placeholder shows no cutoff lines or
    // selection.
    display_image = base_image;
}

// The base image is not recoloured here: new colours reach its cells at the next load or rebuild,
// while lines and circles take theirs from the table at each redraw.
const LoadedColourTable& DensityToolState::LoadColourTable(const ColourTableSearch& search) {
    loaded_colour_table_ = load_colour_table(search);
    colour_table = loaded_colour_table_.table;
    colour_table_path = loaded_colour_table_.path;
    colour_table_description = loaded_colour_table_.description;
    return loaded_colour_table_;
}

// Reading and map building work on local objects only, and AdoptLoad is the one step that changes
// the state. A refused request therefore leaves the earlier rows and map in place.
LoadOutcome DensityToolState::LoadFiles(const std::vector<std::string>& paths) {
    LoadOutcome outcome;
    if (paths.empty()) return outcome;  // nothing picked: nothing changes
    const std::string refusal = check_load_request(peaks_in_report, paths.size());
    if (!refusal.empty()) {
        outcome.ok = false;
        outcome.message = refusal;
        return outcome;
    }
    ReportLoad load = read_report_files(paths, peaks_in_report);
    DensityMapBuild build = build_density_map(load.rows, weight_by_count, colour_table, load.output_dir);
    return AdoptLoad(std::move(load), std::move(build));
}

LoadOutcome DensityToolState::AdoptLoad(ReportLoad&& load, DensityMapBuild&& build) {
    LoadOutcome outcome;
    outcome.files = load.files;
    outcome.rows = load.rows.row_total;
    // The state is itself a TransitionRows, so this one assignment replaces all five arrays and
    // row_total together.
    static_cast<TransitionRows&>(*this) = std::move(load.rows);
    output_dir = std::move(load.output_dir);
    // The fits belong to the reports they were made from: none of them may reach the log of these.
    fit_results = FitResultTable{};
    base_image = build.base_image;
    RedrawMap();
    // The text has to be made before the next line moves the problem list away.
    outcome.message = describe_problems(load.problems, load.files);
    outcome.problems = std::move(load.problems);
    // A grid file that could not be written is reported, but the rows and the map are kept and ok
    // is not cleared.
    if (!build.file_written) {
        outcome.file_errors.push_back(build.file_error);
        outcome.message += build.file_error + "\n";
    }
    return outcome;
}

CommandResult DensityToolState::RebuildDensityMap() {
    DensityMapBuild build = build_density_map(*this, weight_by_count, colour_table, output_dir);
    base_image = build.base_image;
    RedrawMap();
    CommandResult result;
    if (!build.file_written) {
        result.file_errors.push_back(build.file_error);
        result.message = build.file_error;
    }
    return result;
}

// Only the map and its grid file follow the new weighting here. The pair lists keep the copies
// they were given by the last LockCutoffs or SetCircle.
CommandResult DensityToolState::RecomputeWeighting() { return RebuildDensityMap(); }

void DensityToolState::RedrawMap() {
    // Each redraw starts from the untouched base image, because the tint is added to the pixels:
    // drawn on top of the previous display it would grow by 200 every time. Lines come before the
    // overlays, so the circle outline ends up on top.
    display_image = base_image;
    draw_cutoff_lines(display_image, cutoffs, state_count, cutoffs_locked, level_colour(colour_table, 255));
    ApplySelectionOverlays();
}

void DensityToolState::ApplySelectionOverlays() {
    const int from = pick_from;
    const int to = pick_to;
    if (highlight_selection && tint_selection) {
        // Cutoffs can be moved off the map or past each other. The loop limits are therefore
        // clamped to the map, and a band whose end lies before its start tints nothing.
        const Band rows = state_band(from, cutoffs, state_count);
        const Band cols = state_band(to, cutoffs, state_count);
        // Example of the carry: blue 100 becomes 300, which is 256 + 44, so the pixel ends with
        // blue 44 and green one higher.
        for (int r = std::max(rows.first, 0); r < std::min(rows.last, kMapSize); ++r)
            for (int c = std::max(cols.first, 0); c < std::min(cols.last, kMapSize); ++c)
                display_image.cell(r, c) += 200;  // blue rises by 200 and carries into green
    }
    if (use_circles && from >= 1 && from <= kMaxStates && to >= 1 && to <= kMaxStates) {
        const TransitionCircle& circle = circles[static_cast<std::size_t>(from - 1)][static_cast<std::size_t>(to - 1)];
        // MoveCircle and ResizeCircle turn the set flag on; placing the default circle does not,
        // so locking alone brings up no new outline.
        if (circle.set) draw_circle_outline(display_image, circle, level_colour(colour_table, 255));
    }
}

// Only the borders and their labels change here. Pair lists keep the layout of the last lock,
// recorded in pair_list_states, until LockCutoffs runs again.
CommandResult DensityToolState::SetStateCount(int n) {
    if (!is_valid_state_count(n)) return {false, state_count_range_message(), {}};
    state_count = n;
    set_even_cutoffs(cutoffs, n);
    cutoff_list_ = cutoff_labels(n);
    // -1 means there is no border to move, and the raise, lower and refresh commands then do
    // nothing.
    selected_cutoff = cutoff_list_.empty() ? -1 : 0;
    if (selected_cutoff >= 0) cutoff_value = cutoffs[0];
    return {};
}

CommandResult DensityToolState::SetStateCountText(const std::string& text) {
    const std::string t = trimmed(text);
    int n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The parse must use up the whole text, so "3x" and "2.5" are refused instead of being read as
    // 3 and 2.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return {false, state_count_range_message(), {}};
    return SetStateCount(n);
}

std::vector<std::string> DensityToolState::CutoffLabels() const { return cutoff_list_; }

void DensityToolState::SelectCutoff(int entry) {
    if (entry < 0 || entry >= static_cast<int>(cutoff_list_.size())) return;
    selected_cutoff = entry;
    // Entry k is the border between states k + 1 and k + 2; its value is copied out so that
    // cutoff_value shows the border that will be moved.
    cutoff_value = cutoffs[static_cast<std::size_t>(entry)];
    RedrawMap();
}

void DensityToolState::RaiseCutoff() {
    if (selected_cutoff < 0) return;
    auto& c = cutoffs[static_cast<std::size_t>(selected_cutoff)];
    // cutoff_value and the table entry are kept equal. The step is not held back by neighbouring
    // cutoffs, and the pair lists do not follow until the next lock.
    cutoff_value = c + kCutoffStep;
    c = cutoff_value;
    RedrawMap();
}

void DensityToolState::LowerCutoff() {
    if (selected_cutoff < 0) return;
    auto& c = cutoffs[static_cast<std::size_t>(selected_cutoff)];
    cutoff_value = c - kCutoffStep;
    c = cutoff_value;
    RedrawMap();
}

void DensityToolState::RefreshCutoff() {
    if (selected_cutoff < 0) return;
    // Here the value flows the other way from raising and lowering: cutoff_value is the input and
    // the table entry takes it over.
    cutoffs[static_cast<std::size_t>(selected_cutoff)] = cutoff_value;
    RedrawMap();
}

int DensityToolState::StateOfValue(double v) const { return state_of_value(v, cutoffs, state_count); }

// Works in two passes over the rows: the first only adds up how many values the lists would hold,
// so a refusal comes before any member has changed; the second fills the lists. Histograms and
// default circles follow from the filled lists.
CommandResult DensityToolState::LockCutoffs() {
    if (!is_valid_state_count(state_count))
        return {false, "Enter the number of states first. " + state_count_range_message(), {}};
    const int n = state_count;
    double total = 0;
    for (int i = 0; i < row_total; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (StateOfValue(row_before[k]) >= 0 && StateOfValue(row_after[k]) >= 0)
            total += copies_of(row_count[k], weight_by_count);
    }
    if (total > kMaxListLength) return {false, too_many_values_message(), {}};
    cutoffs_locked = true;
    // One list per ordered pair, row by row: with n = 3, pair (1, 2) is list 1 * 3 + 2 = 5. The n
    // used as stride is stored next to the lists, since state_count may change before they are
    // read.
    pair_probabilities.assign(static_cast<std::size_t>(n) * n, {});
    pair_list_states = n;
    for (int i = 0; i < row_total; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int a = StateOfValue(row_before[k]);
        const int b = StateOfValue(row_after[k]);
        // A value above the last cutoff has no state, and its row goes into no list.
        if (a < 0 || b < 0) continue;
        // Rows a report did not supply are all zeros; their count of 0 gives no copies, so they
        // add nothing.
        append_weighted(pair_probabilities[static_cast<std::size_t>(a * n + b)], row_probability[k], row_count[k],
                        weight_by_count);
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const auto si = static_cast<std::size_t>(i);
            const auto sj = static_cast<std::size_t>(j);
            // Every lock puts the circles back to the centres of their pairs, so earlier moves and
            // radius changes are lost.
            place_default_circle(circles[si][sj], i, j, n);
            build_histogram(pair_probabilities[static_cast<std::size_t>(i * n + j)], hist_centres[si][sj],
                            hist_counts[si][sj]);
        }
    selected_from = 0;
    selected_to = 0;
    // This also sets pick_from and pick_to to 1 and redraws the map, which now shows the cutoffs
    // on both axes.
    DrawHistogramPanel();
    return {};
}

void DensityToolState::StepSelection(bool forward) {
    const int n = state_count;
    // Pairs are walked in row order: with n = 3, a step forward from (0, 2) goes from 2 to 3,
    // which is (1, 0). At either end the selection stays, but the panel is still redrawn and a
    // fitted curve disappears.
    const int k = selected_from * n + selected_to;
    const int next = forward ? k + 1 : k - 1;
    if (n > 0 && next >= 0 && next < n * n) {
        selected_from = next / n;
        selected_to = next % n;
    }
    DrawHistogramPanel();
}

CommandResult DensityToolState::MoveCircle(int d_row, int d_col) {
    if (pick_from < 1 || pick_from > kMaxStates || pick_to < 1 || pick_to > kMaxStates)
        return {false, "No pair is selected yet: press \"Lock cutoffs\" first.", {}};
    TransitionCircle& circle = circles[static_cast<std::size_t>(pick_from - 1)][static_cast<std::size_t>(pick_to - 1)];
    circle.set = true;
    // Steps are in map cells, 0.005 of a value each. The pair's list does not change until
    // SetCircle collects the rows again.
    circle.row += d_row;
    circle.col += d_col;
    RedrawMap();
    return {};
}

CommandResult DensityToolState::ResizeCircle(int d_radius) {
    if (pick_from < 1 || pick_from > kMaxStates || pick_to < 1 || pick_to > kMaxStates)
        return {false, "No pair is selected yet: press \"Lock cutoffs\" first.", {}};
    TransitionCircle& circle = circles[static_cast<std::size_t>(pick_from - 1)][static_cast<std::size_t>(pick_to - 1)];
    circle.set = true;
    // The radius is not held at 0: a negative one draws no outline and contains no row.
    circle.radius += d_radius;
    RedrawMap();
    return {};
}

bool DensityToolState::PairHasList(int from, int to) const {
    // Checked against the state count of the last lock, not the current one, because that is what
    // sized the lists.
    return from >= 0 && to >= 0 && from < pair_list_states && to < pair_list_states;
}

// Call only for a pair that PairHasList accepts; the index is not checked here.
const std::vector<double>& DensityToolState::PairList(int from, int to) const {
    return pair_probabilities[static_cast<std::size_t>(from * pair_list_states + to)];
}

namespace {

// Returns an empty text when the pair has a list, otherwise the reason for refusing. Missing lists
// are tested first, since without them no pair could pass and the advice about a new number of
// states would mislead.
std::string pair_refusal(const DensityToolState& s, int from, int to, const char* command) {
    if (!s.HasPairLists()) return std::string("Press \"Lock cutoffs\" before \"") + command + "\".";
    if (s.PairHasList(from, to)) return {};
    if (from < 0 || to < 0) return std::string("No pair is selected: press \"Lock cutoffs\" before \"") + command + "\".";
    return "Pair " + pair_name(from, to) + " is outside the " + std::to_string(s.pair_list_states) +
           " states of the last \"Lock cutoffs\"; press \"Lock cutoffs\" again for the new number of states.";
}

}  // namespace

// Replaces the picked pair's list with the rows inside its circle, whatever states the cutoffs
// give them. Other lists are not touched, so a row can be in more than one.
CommandResult DensityToolState::SetCircle() {
    const int f = pick_from - 1;
    const int t = pick_to - 1;
    const std::string refusal = pair_refusal(*this, f, t, "Set Circle");
    if (!refusal.empty()) return {false, refusal, {}};
    const TransitionCircle& circle = circles[static_cast<std::size_t>(f)][static_cast<std::size_t>(t)];
    double total = 0;
    for (int i = 0; i < row_total; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (circle_contains(circle, row_before[k], row_after[k])) total += copies_of(row_count[k], weight_by_count);
    }
    // Tested before the list is cleared, so a refusal keeps the old values.
    if (total > kMaxListLength) return {false, too_many_values_message(), {}};
    auto& list = pair_probabilities[static_cast<std::size_t>(f * pair_list_states + t)];
    list.clear();
    for (int i = 0; i < row_total; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (circle_contains(circle, row_before[k], row_after[k]))
            append_weighted(list, row_probability[k], row_count[k], weight_by_count);
    }
    // FitGaussian reads both the list and the histogram, so the two must be rebuilt together.
    build_histogram(list, hist_centres[static_cast<std::size_t>(f)][static_cast<std::size_t>(t)],
                    hist_counts[static_cast<std::size_t>(f)][static_cast<std::size_t>(t)]);
    RedrawMap();
    DrawHistogramPanel();
    return {};
}

void DensityToolState::DrawEmptyPanel() { draw_empty_panel(panel_image); }

void DensityToolState::DrawHistogramPanel() {
    if (selected_from < 0 || selected_from >= kMaxStates || selected_to < 0 || selected_to >= kMaxStates) return;
    const auto f = static_cast<std::size_t>(selected_from);
    const auto t = static_cast<std::size_t>(selected_to);
    const FittedCurve curve{fit_area, fit_centre, fit_width};
    histogram_peak = draw_histogram_panel(panel_image, hist_centres[f][t], hist_counts[f][t],
                                          draw_gaussian ? &curve : nullptr);
    draw_gaussian = false;  // the fitted curve is shown once, right after its fit
    // The map overlays and the circle and fit commands read the 1-based pair, so it has to be set
    // before RedrawMap.
    pick_from = selected_from + 1;
    pick_to = selected_to + 1;
    highlight_selection = true;
    RedrawMap();
}

// Turns the picked pair's list and histogram into a rate. The steps run from refusals to the
// values file, the fit, the checks on its centre and finally the stored result; a return before
// the end leaves fit_results as it was.
FitOutcome DensityToolState::FitGaussian() {
    FitOutcome outcome;
    const int f = pick_from - 1;
    const int t = pick_to - 1;
    outcome.from = f;
    outcome.to = t;
    const std::string refusal = pair_refusal(*this, f, t, "Fit Gaussian");
    if (!refusal.empty()) {
        outcome.ok = false;
        outcome.message = refusal;
        return outcome;
    }
    // The negated test also catches an exposure that is not a number, and isfinite catches
    // infinity.
    if (!(exposure_time > 0) || !std::isfinite(exposure_time)) {
        outcome.ok = false;
        outcome.message = "Exposure time must be a positive number of seconds.";
        return outcome;
    }
    const std::vector<double>& list = PairList(f, t);
    const FitValues values = select_fit_values(list);
    if (!values.usable()) {
        outcome.ok = false;
        outcome.message = "Pair " + pair_name(f, t) + " has no probability between e^-10 and 1 to fit (" +
                          std::to_string(list.size()) + " values in its list).";
        return outcome;
    }
    fit_from = f;
    fit_to = t;
    std::string error;
    // The values are written before the fit, so the file is there even when the fit gives up. A
    // failed write is reported but does not stop the fit.
    if (!write_rates_file(rates_file_name(output_dir, f, t), values.values, error)) {
        outcome.file_errors.push_back(error);
        outcome.message = error;
    }
    const auto sf = static_cast<std::size_t>(f);
    const auto st = static_cast<std::size_t>(t);
    outcome.summary = fit_gaussian(hist_centres[sf][st], hist_counts[sf][st], values.mean_ln());
    if (outcome.summary.status != GaussianFitSummary::Status::converged) {
        outcome.ok = false;
        if (!outcome.message.empty()) outcome.message += "\n";
        outcome.message += "The fit of pair " + pair_name(f, t) + " gave up (" + outcome.summary.message +
                           "); its earlier result, if any, is kept.";
        return outcome;
    }
    // Above ln p = 0 the centre would be a probability per frame above 1: no rate. Between the
    // penalty's edge and 0 the rate is kept but named for what it is: too fast for these frames.
    const double centre = outcome.summary.centre;
    // The negation also refuses a centre that is not a number.
    if (!(centre <= 0.0)) {
        outcome.ok = false;
        if (!outcome.message.empty()) outcome.message += "\n";
        std::ostringstream why;
        why << "The fit of pair " << pair_name(f, t) << " gave no rate: its centre ln p = " << centre
            << " is a probability per frame above 1 (the pair jumps in most frames: too fast for these frames; "
               "sorvan kinetics describes frames with jumps in them). Its earlier result, if any, is kept.";
        outcome.message += why.str();
        return outcome;
    }
    // This is a notice, not a refusal: the message is extended and the rate is still stored below.
    if (centre > kMaxCentre) {
        std::ostringstream why;
        why << "The fit of pair " << pair_name(f, t) << " ended at ln p = " << centre << ", above " << kMaxCentre
            << ": its rate, e^centre / exposure, is too fast for these frames to measure; read it as \"faster than "
               "about e^-1 per frame\", not as a value.";
        if (!outcome.message.empty()) outcome.message += "\n";
        outcome.message += why.str();
    }
    // With centre -3 and an exposure of 0.1 s, e^-3 / 0.1 is about 0.5 per second. The deviation
    // is computed from this rate, so the order of the two lines matters.
    kinetic_rate = kinetic_rate_of(outcome.summary.centre, exposure_time);
    rate_stdev = rate_stdev_of(outcome.summary.width, kinetic_rate);
    gauss_amplitude = outcome.summary.area;
    // The stored count is the length of the whole list, including values the fit left out. It fits
    // an int because the lists were limited to kMaxListLength.
    fit_results[sf][st] = RateFitResult{true, kinetic_rate, rate_stdev, static_cast<int>(list.size())};
    // The curve is drawn from the parameters powell returned, not from its last trial point.
    fit_area = outcome.summary.area;
    fit_centre = outcome.summary.centre;
    fit_width = outcome.summary.width;
    // Must be set just before the drawing call, which reads the flag and clears it.
    draw_gaussian = true;
    DrawHistogramPanel();
    return outcome;
}

CommandResult DensityToolState::DumpLog() {
    CommandResult result;
    std::string error;
    // Results are stored for up to 10 x 10 pairs, but only those within the current state_count
    // are written. A failed write leaves them in memory, so the command can be repeated.
    if (!write_log(log_file_name(output_dir), fit_results, state_count, error)) {
        result.file_errors.push_back(error);
        result.message = error;
    }
    return result;
}

}  // namespace density
