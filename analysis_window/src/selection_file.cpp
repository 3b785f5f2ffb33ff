/*
 * Finds the selection.tsv that goes with a trace and merges changed rows into it. A trace id is
 * cut back to its file, whose folder holds the table. A write reads any existing table first,
 * merges the given rows into it and writes the result atomically; it returns an empty string on
 * success, else the text to show the user.
 */
#include "analysis_window/selection_file.h"

#include "curation/trace_selection.h"
#include "minimise/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace analysis_window {

QString trace_file_of(const QString& id) {
    // The group of "#group/K" holds a slash that must not be taken for a folder.
    static const QRegularExpression place(QStringLiteral("#([^/#]+/)?\\d+$"));
    const QRegularExpressionMatch match = place.match(id);
    // "d/run.dat#g1/12" and "d/run.dat#12" both give "d/run.dat"; an id without such an ending is
    // returned whole.
    return match.hasMatch() ? id.left(match.capturedStart()) : id;
}

QString selection_table_path(const QString& trace_id) {
    return QDir(QFileInfo(trace_file_of(trace_id)).absolutePath()).filePath(QStringLiteral("selection.tsv"));
}

QString write_selection_rows(const QString& path, const std::vector<curation::SelectionRow>& rows) {
    const std::string file = path.toStdString();
    std::vector<curation::SelectionRow> table;
    if (QFileInfo::exists(path)) {
        curation::SelectionRead read = curation::read_selection(file);
        // Stops before the write, since merging into an empty table would lose the rows already in
        // the file.
        if (!read.ok())
            return QString::fromStdString(read.error) +
                   QStringLiteral("\nThe table was left as it is; the change is kept in the window only. Mend or remove "
                                  "the file and change the trace again to write it.");
        table = std::move(read.rows);
    }
    const std::vector<curation::SelectionRow> merged = curation::merge_rows(std::move(table), rows);
    std::string error;
    if (!minimise::write_file_atomically(file, [&](std::ostream& out) { out << curation::selection_text(merged); }, error))
        return QString::fromStdString(error) + QStringLiteral("\nThe change is kept in the window only.");
    return QString();
}

}  // namespace analysis_window
