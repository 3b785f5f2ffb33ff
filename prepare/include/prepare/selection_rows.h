#pragma once
// Which traces, and which of their frames, `sorvan kinetics` and `sorvan select` analyse: found by
// curation (the default), every frame of every trace (--select none), or a selection table the user
// edited (--select FILE). What the window shares (cutting, counting, the reasons) is in
// curation/trace_selection.h.
#include <optional>
#include <string>
#include <vector>

#include "curation/selection_table.h"
#include "curation/trace_selection.h"
#include "kinetics/analysis.h"
#include "prepare/trace_load.h"

namespace prepare {

// One row per trace of the load, in order: each trace curated from its intensities. A trace of a
// FRET-only file has none: it is kept whole, and its reason says it was not curated.
std::vector<curation::SelectionRow> curated_rows(const TraceLoad& load);

// Every frame of every trace, as without curation.
std::vector<curation::SelectionRow> whole_rows(const TraceLoad& load);

// The rows of a table for the traces of the load, or an error naming the table's file and line: a
// row naming a trace that was not given, or a part used beyond the end of its trace. A trace the
// table does not name is not kept (its reason says so).
std::optional<std::string> table_rows(const curation::SelectionRead& table, const std::string& table_path,
                                      const TraceLoad& load, std::vector<curation::SelectionRow>& rows);

// The same for traces given by id and number of frames.
std::optional<std::string> table_rows(const curation::SelectionRead& table, const std::string& table_path,
                                      const std::vector<std::string>& ids, const std::vector<int>& frames,
                                      std::vector<curation::SelectionRow>& rows);

}  // namespace prepare
