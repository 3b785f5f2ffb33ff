#pragma once
// The selection a run used, written into its output folder. selection.tsv there is the table a user
// edits (the window and the next run read it), so it is never written over: a run writes it only
// where there is none and the run found its rows itself (curated, or from a table elsewhere). Every
// other time the rows used go to selection-used.tsv, an earlier one kept under its time.
#include <string>
#include <vector>

#include "prepare/prepared_traces.h"
#include "prepare/run_folder.h"
#include "prepare/tables_beside.h"

namespace prepare {

inline constexpr const char* kUsedSelectionFile = "selection-used.tsv";

struct SelectionWritten {
    std::string file;   // the file written, or the table left as it stands; empty on error
    std::string note;   // for the user: which file, and why that one
    std::string error;
};

// about: the origin lines for the table's head. select: the --select value ("" for the default).
SelectionWritten write_used_selection(RunFolder& folder, const Prepared& prepared,
                                      const std::vector<std::string>& about, const std::string& select);

}  // namespace prepare
