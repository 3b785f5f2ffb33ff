#pragma once
// selection.tsv beside the traces: the window keeps one table per folder of traces, where their
// result files go, in the format `sorvan select` writes and `sorvan kinetics --select` reads.

#include "curation/selection_table.h"

#include <QString>
#include <vector>

namespace analysis_window {

// The file a trace comes from: its id without the "#K" or "#group/K" of a multi-trace file.
QString trace_file_of(const QString& id);

// The table of the folder a trace's file is in.
QString selection_table_path(const QString& trace_id);

// Puts rows into the table at path in place of its rows of the same traces, keeping its rows of
// other traces, and writes it whole or not at all. Returns an error naming the file, or empty. A
// table there that cannot be read is left as it is (its rows could not be kept): the error says why.
QString write_selection_rows(const QString& path, const std::vector<curation::SelectionRow>& rows);

}  // namespace analysis_window
