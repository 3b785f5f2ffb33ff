#pragma once
// Everything decided between reading the traces and fitting them, the same for the command line, the
// window and the Python module: the frame time, the frame model, and which traces and frames are
// fitted. Each decision comes with the words that say why, for the user and the reports.
#include <string>
#include <vector>

#include "curation/selection_table.h"
#include "kinetics/analysis.h"
#include "prepare/emission_choice.h"
#include "prepare/frame_time.h"
#include "prepare/trace_load.h"
#include "trace_io/trace_file.h"

namespace prepare {

struct Choices {
    double dt = 0.0;         // seconds per frame; 0: the step of the traces' own time column
    bool force_dt = false;   // fit with dt even when the traces' time column says otherwise
    std::string emission = "auto";  // auto, counts or gaussian
    // "": the rows of a selection.tsv beside the traces where it names them, fresh curation for the
    // others; "curate": fresh curation for all; "none": every frame of every trace; else a table.
    std::string select;
};

struct Prepared {
    FrameTimeChoice frame_time;
    EmissionChoice emission;
    std::vector<curation::SelectionRow> rows;  // one per trace of the load, in order
    std::string method;                        // how the rows were found, for the reports
    std::vector<std::string> tables;           // the selection tables that gave rows
    bool rows_as_tables_have_them = false;     // every row came from a table as it stands
    std::vector<kinetics::Trace> selected;     // the traces the fit is given: the kept ones, cut
    std::vector<std::string> notes;            // decisions the user should hear of
    std::vector<std::string> warnings;         // assumptions the user should check
    // Nothing to fit. usage_error: the choices (or a table) are wrong; failure: nothing is left to fit.
    std::string usage_error;
    std::string failure;
    std::vector<std::string> failure_hints;    // what could be done about the failure

    bool ok() const { return usage_error.empty() && failure.empty(); }
    // The frame time and the frame model, with their sources, into the options of the fit.
    void apply_to(kinetics::AnalysisOptions& options) const;
};

// `read` is how the files were read (an error about a value is worded with its line). Photon counts
// are attached to the load's traces when the counts model is chosen.
Prepared prepare_traces(TraceLoad& load, const Choices& choices, const trace_io::ReadOptions& read);

// The reasons of the traces left out, in input order: those not kept by the selection, then those
// the fit itself skipped (fewer than 2 frames, ...), merged in the order of the rows.
std::vector<kinetics::SkippedTrace> left_out(const std::vector<curation::SelectionRow>& rows,
                                             const std::vector<kinetics::SkippedTrace>& skipped_by_fit);

}  // namespace prepare
