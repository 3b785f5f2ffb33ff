#pragma once
// Which traces, and which of their frames, `sorvan kinetics` and `sorvan select` analyse: found by
// curation (the default), every frame of every trace (--select none), or a selection table the user
// edited (--select FILE).
#include <optional>
#include <string>
#include <vector>

#include "curation/selection_table.h"
#include "kinetics/analysis.h"
#include "kinetics_traces.h"

namespace cli {

// One row per trace of the load, in order: each trace curated from its intensities. A trace of a
// FRET-only file has none: it is kept whole, and its reason says it was not curated.
std::vector<curation::SelectionRow> curated_rows(const KineticsTraceLoad& load);

// Every frame of every trace, as without curation.
std::vector<curation::SelectionRow> whole_rows(const KineticsTraceLoad& load);

// The rows of a table for the traces of the load, or an error naming the table's file and line: a
// row naming a trace that was not given, or a part used beyond the end of its trace. A trace the
// table does not name is not kept (its reason says so).
std::optional<std::string> table_rows(const curation::SelectionRead& table, const std::string& table_path,
                                      const KineticsTraceLoad& load, std::vector<curation::SelectionRow>& rows);

// The kept traces cut to their part used, with their blink frames marked unobserved.
std::vector<kinetics::Trace> selected_traces(const KineticsTraceLoad& load,
                                             const std::vector<curation::SelectionRow>& rows);

// A reason of the table in words: a verdict code as curation words it, anything else as written.
std::string reason_words(const std::string& reason);

// Counts for the reports: how many were kept and why the others were not.
kinetics::SelectionSummary summarise_selection(const std::vector<curation::SelectionRow>& rows,
                                               const std::string& method);

}  // namespace cli
