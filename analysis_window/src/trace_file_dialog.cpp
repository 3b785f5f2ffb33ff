#include "analysis_window/trace_file_dialog.h"

#include "trace_io/result_siblings.h"

#include <memory>

namespace analysis_window {

dialog_platform::OpenFilesRequest trace_files_request(const QString& caption) {
    const QStringList filters{kTracesFilter,
                              QStringLiteral("All trace files (*.dat *.txt *.csv *.tsv *.traces *.h5 *.hdf5)"),
                              QStringLiteral("Plain traces: time, donor, acceptor (*.dat *.txt)"),
                              QStringLiteral("Tables with a header (*.txt *.csv *.tsv *.dat)"),
                              QStringLiteral("Many traces per text file (*.txt *.csv *.tsv *.dat)"),
                              QStringLiteral("Binary .traces files (*.traces)"),
                              QStringLiteral("SMD in HDF5 (*.h5 *.hdf5)"),
                              QStringLiteral("All files (*)")};
    dialog_platform::OpenFilesRequest request;
    request.caption = caption;
    request.filter = filters.join(QStringLiteral(";;"));
    request.hide_in_filter = kTracesFilter;
    // The dialog asks for every name it lists: read each folder once.
    auto finder = std::make_shared<trace_io::ResultFileFinder>();
    request.hide = [finder](const QString& path) { return finder->is_result(path.toStdString()); };
    return request;
}

PickedTraces set_aside_results(const QStringList& files) {
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(f.toStdString());
    const trace_io::PickedFiles picked = trace_io::set_aside_results(paths);
    PickedTraces result;
    for (const std::string& f : picked.traces) result.traces << QString::fromStdString(f);
    for (const std::string& f : picked.results) result.results << QString::fromStdString(f);
    return result;
}

}  // namespace analysis_window
