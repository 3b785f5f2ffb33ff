/*
 * Records in the output folder which selection a run used, without overwriting a table the user
 * may have edited. If the folder's own table was read and gave every row, nothing is written.
 * Otherwise the rows go into the editable table when there is none yet, or into a separate file,
 * after RunFolder::keep_earlier has moved an older one aside.
 */
#include "prepare/selection_output.h"

#include <algorithm>
#include <filesystem>

#include "curation/trace_selection.h"
#include "minimise/atomic_file.h"

namespace prepare {
namespace {

// Compares the files and not the spelling, so a relative and an absolute path to one table match.
// A path that cannot be resolved counts as different.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

SelectionWritten write_used_selection(RunFolder& folder, const Prepared& prepared,
                                      const std::vector<std::string>& about, const std::string& select) {
    SelectionWritten written;
    const std::filesystem::path table = folder.path() / kSelectionFile;
    std::error_code ec;
    const bool table_there = std::filesystem::exists(table, ec);
    const bool read_there = std::any_of(prepared.tables.begin(), prepared.tables.end(),
                                        [&](const std::string& t) { return same_file(t, table); });
    if (table_there && read_there && prepared.rows_as_tables_have_them) {
        written.file = kSelectionFile;
        written.note = table.string() + " used as it stands (left unchanged)";
        return written;
    }
    // Every frame of every trace is no choice worth editing: it would be taken for one by the next run.
    const bool editable_table = !table_there && select != "none";
    // If the table named 4 of 5 traces, it stays as it is and all 5 rows go into the separate
    // file.
    std::string name = editable_table ? kSelectionFile : kUsedSelectionFile;
    if (!editable_table) {
        const std::string kept = folder.keep_earlier(name, written.error);
        if (!written.error.empty()) return written;
        written.note = "the selection used is in " + (folder.path() / name).string() +
                       (table_there ? " (" + table.string() + " was left unchanged)" : "") +
                       (kept.empty() ? "" : "; the earlier one kept as " + kept);
    }
    const std::string path = (folder.path() / name).string();
    // written.file is set only after this succeeds, while note may already be filled on failure,
    // so callers must go by error.
    if (!minimise::write_file_atomically(
            path, [&](std::ostream& o) { o << curation::selection_text(prepared.rows, about); }, written.error))
        return written;
    written.file = name;
    return written;
}

}  // namespace prepare
