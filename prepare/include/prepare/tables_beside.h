#pragma once
// The selection table beside the traces: selection.tsv in a trace's folder, the one the window reads
// and writes and `sorvan select` writes by default. A run without --select takes a trace's row from
// it in place of fresh curation, so that a trace the user dropped or cut stays so everywhere.
#include <optional>
#include <string>
#include <vector>

#include "curation/selection_table.h"
#include "prepare/trace_load.h"

namespace prepare {

inline constexpr const char* kSelectionFile = "selection.tsv";

// The table beside a trace file: selection.tsv in its folder.
std::string table_beside(const std::string& trace_file);

struct BesideRows {
    std::vector<std::optional<curation::SelectionRow>> rows;  // per trace of the load: the table's row, if any
    std::vector<std::string> tables;                          // the tables that gave at least one row
    std::string error;  // a table that cannot be read, or a row whose part used runs past its trace
};

// A trace's row is found by its id, or, since the table sits beside it, by its file name (a table
// written from another working folder names the same files by other relative paths).
BesideRows rows_beside(const TraceLoad& load);

// The same for traces given by id, file and number of frames (all three of one length). A trace of
// no file (given as arrays) has no table beside it.
BesideRows rows_beside(const std::vector<std::string>& ids, const std::vector<std::string>& files,
                       const std::vector<int>& frames);

}  // namespace prepare
