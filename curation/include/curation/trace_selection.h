#pragma once
// From selection rows to what a kinetic fit is given, for the command line and the window alike:
// the row of a trace as read, the kept traces cut to their part used, the counts for a report,
// and the user's own changes to a row (keep, drop, move the cut), each with a reason that says the
// user decided.
#include <string>
#include <vector>

#include "curation/curation.h"
#include "curation/selection_table.h"
#include "kinetics/analysis.h"

namespace curation {

// The reason of a trace that has no intensities to curate.
inline constexpr const char* kFretOnlyReason = "kept whole: FRET values only, no intensities to curate";
// The reasons of rows the user changed.
inline constexpr const char* kKeptByHand = "kept by hand";
inline constexpr const char* kDroppedByHand = "dropped by hand";
inline constexpr const char* kCutByHand = "cut by hand";

// The row of one trace of `frames` frames: curated from its intensities, or kept whole when it has
// none (a file of FRET values), with a reason that says it was not curated.
SelectionRow trace_row(const std::string& id, const Channels& intensities, int frames);

// The rows of the traces of one recording (ids, intensities and frames side by side), curated
// together: a trace that shows no dark level of its own takes the one the others showed.
std::vector<SelectionRow> recording_rows(const std::vector<std::string>& ids, const std::vector<Channels>& intensities,
                                         const std::vector<int>& frames);

// The id of a trace as a path that names the same file from anywhere: "dir/../t.dat#2" and
// "/abs/t.dat#2" match. The "#K" suffix of a multi-trace file is kept as it is.
std::string canonical_trace_id(const std::string& id);

// The part of a trace a row uses, first..last clamped to the trace, with the blink frames inside
// it marked unobserved (unobserved stays empty when there are none).
kinetics::Trace cut_trace(const kinetics::Trace& whole, const SelectionRow& row);

// The kept traces cut to their part used; rows[k] belongs to whole[k].
std::vector<kinetics::Trace> selected_traces(const std::vector<kinetics::Trace>& whole,
                                             const std::vector<SelectionRow>& rows);

// A reason of the table in words: a verdict code as curation words it, anything else as written.
std::string reason_words(const std::string& reason);

// Why a row is not kept, in words: its reason, or, for a row whose reason still says kept, that the
// table says no.
std::string why_not_kept(const SelectionRow& row);

// Counts for the reports: how many were kept and why the others were not.
kinetics::SelectionSummary summarise_selection(const std::vector<SelectionRow>& rows, const std::string& method);

// The user's changes. Keeping a row without a part used (a trace curation refused before any
// frame) keeps the whole trace of `frames` frames; the cut is clamped to the trace and first <= last.
SelectionRow kept_by_hand(SelectionRow row, int frames);
SelectionRow dropped_by_hand(SelectionRow row);
SelectionRow cut_by_hand(SelectionRow row, int first, int last, int frames);

// `table` with each row of `changed` in place of the row of the same trace (matched by canonical
// id), and rows of traces it does not name appended in order. Rows of other traces stay as they are.
std::vector<SelectionRow> merge_rows(std::vector<SelectionRow> table, const std::vector<SelectionRow>& changed);

}  // namespace curation
