#pragma once
// What the batch asks of the file dialog (a filter per trace layout, "Traces" first, which leaves
// out every file our programs write) and how it sorts what was picked: such files are left out,
// and so is a file whose result files another picked file would write too.

#include "dialog_platform/file_picker.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace analysis_window {

inline const QString kTracesFilter = QStringLiteral("Traces (*.dat *.txt *.csv *.tsv *.traces *.h5 *.hdf5)");

// The request for picking traces: the filters joined by ";;" and the hiding of result files.
dialog_platform::OpenFilesRequest trace_files_request(const QString& caption);

struct PickedTraces {
    QStringList traces;   // to fit, in picked order
    QStringList results;  // files our programs wrote, left out
    QStringList kinds;    // what each of results is, in words
    // Files whose result names (the name cut at its first dot, in the same folder) an earlier
    // pick already has, such as l1.traces after l1.hdf5: fitting both would write one set of
    // result files over the other. Each with the earlier file; neither is in traces twice.
    struct Clash {
        QString file, earlier;
    };
    std::vector<Clash> clashes;
};
PickedTraces set_aside_results(const QStringList& files);

// "Skipped 3 file(s) our programs wrote: 3dgrid.dat, log.dat, kinetics.txt" with at most a few
// names, and every file with what it is, one a line, for the details.
struct ListedFiles {
    QString summary, details;
};
ListedFiles describe_skipped(const PickedTraces& picked);

}  // namespace analysis_window
