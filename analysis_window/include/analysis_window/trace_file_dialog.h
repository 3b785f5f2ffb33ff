#pragma once
// What the batch asks of the file dialog (a filter per trace layout, "Traces" first, which leaves
// out our own result files) and how it leaves result files out of what was picked.

#include "dialog_platform/file_picker.h"

#include <QString>
#include <QStringList>

namespace analysis_window {

inline const QString kTracesFilter = QStringLiteral("Traces (*.dat *.txt *.csv *.tsv *.traces *.h5 *.hdf5)");

// The request for picking traces: the filters joined by ";;" and the hiding of result files.
dialog_platform::OpenFilesRequest trace_files_request(const QString& caption);

struct PickedTraces {
    QStringList traces;   // to fit, in picked order
    QStringList results;  // results of a trace beside them, left out
};
PickedTraces set_aside_results(const QStringList& files);

}  // namespace analysis_window
