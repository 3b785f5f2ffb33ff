/*
 * Prepares the request for a dialog that picks trace files and sorts what comes back from it. The
 * picked paths are split into traces to load, result files to leave out, and traces whose results
 * would overwrite those of another pick. The outcome of that split is then turned into a one-line
 * summary and a full list for the user.
 */
#include "analysis_window/trace_file_dialog.h"

#include "engine/result_files.h"
#include "trace_io/result_siblings.h"

#include <QDir>
#include <QFileInfo>
#include <map>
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
    // The lambda holds its own share of the finder, so the finder outlives this function and
    // copies of the request use the same one.
    request.hide = [finder](const QString& path) { return finder->is_result(path.toStdString()); };
    return request;
}

PickedTraces set_aside_results(const QStringList& files) {
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(f.toStdString());
    const trace_io::PickedFiles picked = trace_io::set_aside_results(paths);
    PickedTraces result;
    // The same file picked twice writes the same files twice, which loses nothing; two files
    // that share the result names would leave only the later one's.
    std::map<QString, QString> writer;  // result file -> the picked file that writes it
    for (const std::string& f : picked.traces) {
        const QString file = QString::fromStdString(f);
        // Made absolute so that a relative and a full path to one report give the same map key.
        const QString report = QFileInfo(QString::fromStdString(engine::output_names(f).report_file)).absoluteFilePath();
        // emplace leaves an existing entry alone, so the first file picked keeps the name. If A, B
        // and C share a report, A stays in traces, and B and C are each listed as clashing with A.
        const auto [at, added] = writer.emplace(report, file);
        if (!added && QFileInfo(at->second).absoluteFilePath() != QFileInfo(file).absoluteFilePath()) {
            result.clashes.push_back({file, at->second});
            continue;
        }
        result.traces << file;
    }
    for (std::size_t k = 0; k < picked.results.size(); ++k) {
        result.results << QString::fromStdString(picked.results[k]);
        // One kind is added per result, so both lists keep the same index even if picked.kinds is
        // shorter.
        result.kinds << QString::fromLatin1(
            trace_io::output_kind_description(k < picked.kinds.size() ? picked.kinds[k] : trace_io::OutputKind::None));
    }
    return result;
}

ListedFiles describe_skipped(const PickedTraces& picked) {
    if (picked.results.isEmpty()) return {};
    constexpr int kNamed = 3;  // names in the summary; the details list them all
    QStringList names;
    for (int k = 0; k < picked.results.size() && k < kNamed; ++k) names << QFileInfo(picked.results[k]).fileName();
    // The count is filled in before the names, so a file name that contains "%1" is left as it is.
    QString summary = QStringLiteral("Skipped %1 file(s) our programs wrote, not traces: %2")
                          .arg(picked.results.size())
                          .arg(names.join(QStringLiteral(", ")));
    // With 5 results, three are named and "and 2 more" follows.
    if (picked.results.size() > kNamed) summary += QStringLiteral(" and %1 more").arg(picked.results.size() - kNamed);
    QStringList lines;
    for (int k = 0; k < picked.results.size(); ++k)
        lines << QDir::toNativeSeparators(picked.results[k]) + QStringLiteral(" (") + picked.kinds.value(k) +
                     QStringLiteral(")");
    return {summary, lines.join(QLatin1Char('\n'))};
}

}  // namespace analysis_window
