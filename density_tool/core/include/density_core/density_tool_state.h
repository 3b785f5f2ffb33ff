#pragma once
// The working state of the transition density map tool and its commands, without any widget.
//
// The window owns one DensityToolState, copies what the user typed into the members before a
// command that reads the controls, calls the command, shows the returned message if any, and blits
// display_image and panel_image. Members keep the names the tool has always used. Commands never
// read or write widgets, so nothing the user typed is overwritten by a redraw.
//
// Not thread-safe: one thread works on a state at a time. The pure pieces a command is made of
// (read_report_files, build_density_map, fit_gaussian) may run on a worker thread; AdoptLoad then
// installs their results on the owning thread.

#include <string>
#include <vector>

#include "density_core/circles.h"
#include "density_core/colour_table.h"
#include "density_core/cutoffs.h"
#include "density_core/density_grid.h"
#include "density_core/gaussian_fit.h"
#include "density_core/histogram.h"
#include "density_core/histogram_panel.h"
#include "density_core/map_geometry.h"
#include "density_core/result_files.h"
#include "density_core/transition_rows.h"

namespace density {

// What a command reports back. ok false: the command was refused or gave up, and the state is as it
// was (unless the command says otherwise). ok true with a message: the command did its work and
// has something to tell (files it could not read or write). message is empty when there is
// nothing to say.
struct CommandResult {
    bool ok = true;
    std::string message;
    std::vector<std::string> file_errors;  // result files that could not be written, each naming its path
};

struct LoadOutcome : CommandResult {
    std::vector<LoadProblem> problems;  // unreadable / short / broken files and state-count warnings
    int files = 0;
    int rows = 0;
};

struct FitOutcome : CommandResult {
    GaussianFitSummary summary;  // meaningful when the minimiser ran
    int from = 0;                // 0-based pair that was (or would have been) fitted
    int to = 0;
};

using CircleTable = std::array<std::array<TransitionCircle, kMaxStates>, kMaxStates>;

class DensityToolState : public TransitionRows {  // row_before ... row_count, row_total
public:
    // The state after start-up: placeholder map, empty panel, an all-white colour table (call
    // LoadColourTable), exposure 0.1 s, "Peaks in report" 10, weighting on, cutoff list "Null".
    DensityToolState();

    // --- images (what the window shows) ---
    MapImage base_image;      // colour of each cell without overlays
    MapImage display_image;   // base image + cutoff lines + selection overlays; blit at 2x
    PanelImage panel_image;   // the histogram panel, 400 x 200

    // --- colour table ---
    ColourTable colour_table{};
    std::string colour_table_path;         // file in use, empty when none was found
    std::string colour_table_description;  // "Colour table: <path>" or that none was found

    // --- state count and cutoffs ---
    int state_count = 0;          // N, 0 until entered, then 1..10
    Cutoffs cutoffs{};            // c[0..N-1]
    bool cutoffs_locked = false;  // set by the first LockCutoffs, never cleared
    int selected_cutoff = 0;      // entry selected in the cutoff list; -1 when the list is empty (N = 1)
    double cutoff_value = 0.0;    // value of the selected cutoff, or as typed for RefreshCutoff

    // --- pair lists, histograms, selection, circles ---
    std::vector<std::vector<double>> pair_probabilities;  // list of (from, to) at from * pair_list_states + to
    int pair_list_states = 0;     // N when the lists were made; 0 before the first LockCutoffs
    HistogramTable hist_centres{};
    HistogramTable hist_counts{};
    int selected_from = 0;        // selected pair, 0-based
    int selected_to = 0;
    int pick_from = 0;            // the same pair 1-based, as shown; 0 until the panel is first drawn
    int pick_to = 0;
    bool highlight_selection = false;
    // Whether the highlight tints the pair's cells in display_image; a window that outlines the
    // pair itself turns this off so the density under the pair stays as it is.
    bool tint_selection = true;
    bool use_circles = false;
    CircleTable circles{};

    // --- fitting ---
    double exposure_time = 0.1;   // seconds per frame
    double kinetic_rate = 0.0;    // s^-1
    double rate_stdev = 0.0;      // s^-1
    double gauss_amplitude = 0.0;
    double histogram_peak = 0.0;  // largest bin count of the histogram shown
    FitResultTable fit_results{};
    bool draw_gaussian = false;   // the next DrawHistogramPanel adds the fitted curve
    int fit_from = 0;             // pair of the last fit, 0-based
    int fit_to = 0;
    double fit_area = 0.0;        // parameters the fitted curve is drawn from (the returned ones)
    double fit_centre = 0.0;
    double fit_width = 0.0;

    // --- loading and weighting ---
    int peaks_in_report = 10;     // P, states per report file
    bool weight_by_count = true;
    std::string output_dir;       // folder of the first loaded file with its '/', "" = working folder

    // --- start-up ---
    void DrawPlaceholderMap();
    // Reads the table (working folder first, then the shipped one) and records which is in use.
    const LoadedColourTable& LoadColourTable(const ColourTableSearch& search = default_colour_table_search());

    // --- loading ---
    // Reads the files (peaks_in_report rows-squared each), sets output_dir to the folder of the
    // first, rebuilds the map and writes "3dgrid.dat". Problems are listed, never fatal.
    LoadOutcome LoadFiles(const std::vector<std::string>& paths);
    // The second half of LoadFiles, for loads read and built on a worker thread:
    // installs rows and output_dir, then the built map (3dgrid.dat was written by the builder).
    LoadOutcome AdoptLoad(ReportLoad&& load, DensityMapBuild&& build);

    // --- density map ---
    // Recomputes the grid from all rows, writes output_dir + "3dgrid.dat", recolours base_image and
    // redraws. The file error (if any) is returned; the map is rebuilt either way.
    CommandResult RebuildDensityMap();
    // After weight_by_count has changed.
    CommandResult RecomputeWeighting();
    // display_image = base_image + cutoff lines + ApplySelectionOverlays. Cheap.
    void RedrawMap();
    void ApplySelectionOverlays();

    // --- state count and cutoffs ---
    // 1..10: even cutoffs, cutoff list rebuilt, entry 0 selected. Outside: refused, nothing changes.
    CommandResult SetStateCount(int n);
    // The same for the edit's text; an empty or partial text is refused the same way.
    CommandResult SetStateCountText(const std::string& text);
    // The entries the cutoff list shows: "Null" before any state count, then "1->2", ...
    std::vector<std::string> CutoffLabels() const;
    // cutoff_value = c[entry] (a typed value is discarded), redraw. Out-of-range entries do nothing.
    void SelectCutoff(int entry);
    void RaiseCutoff();    // c[selected] += 0.005, redraw; nothing when no entry is selected
    void LowerCutoff();    // c[selected] -= 0.005, redraw
    void RefreshCutoff();  // c[selected] = cutoff_value, redraw
    // 0-based state of a value under the current cutoffs; -1 when it has none.
    int StateOfValue(double v) const;
    // Sorts every row into its pair's list, rebuilds all histograms and default circles, selects
    // pair 1 -> 1 and draws the panel. Refused while N is not 1..10.
    CommandResult LockCutoffs();

    // --- picking ---
    void StepSelection(bool forward);
    // Circle of the shown pair moved by d_row / d_col cells or resized by d_radius; marks it set and
    // redraws. Refused while no pair is shown.
    CommandResult MoveCircle(int d_row, int d_col);
    CommandResult ResizeCircle(int d_radius);
    // Replaces the shown pair's list by the rows inside its circle. Refused before a LockCutoffs and
    // for a pair outside the lists made then.
    CommandResult SetCircle();
    bool HasPairLists() const { return pair_list_states > 0; }
    bool PairHasList(int from, int to) const;  // 0-based pair inside the lists of the last LockCutoffs
    const std::vector<double>& PairList(int from, int to) const;  // needs PairHasList

    // --- fitting and log ---
    void DrawEmptyPanel();
    // Draws the selected pair's histogram (with the fitted curve once after a fit), sets pick_from,
    // pick_to, histogram_peak and the highlight, and redraws the map.
    void DrawHistogramPanel();
    // Fits the shown pair (pick_from, pick_to). Refused, with nothing changed, before any
    // LockCutoffs, for a pair outside those lists, for an exposure time that is not positive and
    // when no value has -10 < ln v < 0. Writes the pair's rates file, fits, records the result and
    // draws the panel with the fitted curve. A minimiser that gives up is reported (ok false) and
    // leaves every result as it was.
    FitOutcome FitGaussian();
    // Writes output_dir + "log.dat".
    CommandResult DumpLog();

private:
    std::vector<std::string> cutoff_list_;  // entries of the cutoff list
    LoadedColourTable loaded_colour_table_;
};

}  // namespace density
