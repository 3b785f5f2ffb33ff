// Loading report files and rebuilding the map, both on the worker thread, and what the window says
// about them.

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <algorithm>

#include "orvik_dlg.h"
#include "background_task.h"
#include "map_jobs.h"
#include "orvik_dlg_internal.h"
#include "trace_io/result_siblings.h"

using namespace orvik_internal;

// A failed load gives one warning and leaves the status line alone. A successful one sets the
// status line first and may then give two messages: a warning for problems in the reports and an
// error for files that could not be handled.
void OrvikWindow::ReportLoadOutcome(const density::LoadOutcome& outcome) {
    if (!outcome.ok) {
        Tell(MessageKind::Warning, QStringLiteral("Load Files"), qs(outcome.message));
        return;
    }
    QString summary = QStringLiteral("Loaded %1 files, %2 rows.").arg(outcome.files).arg(outcome.rows);
    if (!outcome.problems.empty())
        summary += QStringLiteral(" %1 files with problems.").arg(outcome.problems.size());
    ui_.status->setText(summary);
    if (!outcome.problems.empty()) {
        // The message is a heading and one line per problem; a long list is cut for the box.
        const QStringList lines = qs(outcome.message).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const int problems = static_cast<int>(outcome.problems.size());
        const int listed = std::min(problems, kListedProblems);
        // The 1 keeps the heading line. If the limit were 10, then 25 problems would give the
        // heading, 10 lines and "... and 15 more."
        QStringList shown = lines.mid(0, 1 + listed);
        if (problems > listed) shown << QStringLiteral("... and %1 more.").arg(problems - listed);
        Tell(MessageKind::Warning, QStringLiteral("Load Files"), shown.join(QLatin1Char('\n')));
    }
    if (!outcome.file_errors.empty()) {
        QStringList errors;
        for (const std::string& error : outcome.file_errors) errors << qs(error);
        Tell(MessageKind::Error, QStringLiteral("Load Files"), errors.join(QLatin1Char('\n')));
    }
}

// Takes the peak count from the field just before a command needs it, and explains a bad one with
// a message tied to the field. On failure peaks_in_report keeps its old value and the caller must
// stop.
bool OrvikWindow::ReadPeaksForCommand() {
    const auto value = DataExchange::parse_int(ui_.peaks_in_report->text());
    // One file is assumed because just the peak count is being judged here; LoadReportFiles
    // repeats the check with the real number of files.
    const std::string problem = value ? density::check_load_request(*value, 1) : std::string();
    if (!value || !problem.empty()) {
        Tell(MessageKind::Warning, QStringLiteral("Peaks in report"),
             value ? qs(problem)
                   : QStringLiteral("Peaks in report: \"%1\" is not a whole number.")
                         .arg(ui_.peaks_in_report->text()),
             ui_.peaks_in_report);
        return false;
    }
    peaks_in_report = *value;
    return true;
}

void OrvikWindow::LoadFiles() {
    // The field is read before the file dialog opens, so a bad peak count is reported before the
    // user has gone to the trouble of picking files.
    if (busy() || !ReadPeaksForCommand()) return;
    dialog_platform::OpenFilesRequest request;
    request.caption = QStringLiteral("Load Files");
    // Reports first: the traces and other result files beside them are not for this tool.
    request.filter = QStringLiteral("Reports (*report.dat);;DAT Files (*.dat);;All files (*)");
    // RememberLoad stores this folder after each successful load.
    request.directory = settings_->value(kLoadFolderKey).toString();
    const QStringList picked = picker_->pick_open_files(this, request);
    if (picked.isEmpty()) return;  // cancelled: nothing changes
    LoadReportFiles(picked);
}

// Shared by the file dialog and the recent loads menu, so it makes its own busy and peak count
// checks. It sets aside files that are not reports, then loads the rest on the worker; the
// window's data is replaced only in the finishing step, which is why a cancelled load changes
// nothing.
void OrvikWindow::LoadReportFiles(const QStringList& picked) {
    if (busy() || picked.isEmpty() || !ReadPeaksForCommand()) return;
    // Only reports: a density grid, a log or a trace among them would be read as rows of numbers.
    std::vector<std::string> names;
    for (const QString& path : picked) names.push_back(local_path(path));
    const trace_io::PickedFiles sorted = trace_io::set_aside_non_reports(names);
    QStringList paths;
    // Going through picked rather than sorted.traces keeps the order and the spelling of the
    // user's paths, which RememberLoad later stores. The comparison uses local_path because that
    // is the form the names were sorted in.
    for (const QString& path : picked)
        if (std::find(sorted.traces.begin(), sorted.traces.end(), local_path(path)) != sorted.traces.end()) paths << path;
    if (!sorted.results.empty()) {
        QStringList lines{QStringLiteral("Skipped %1 file(s) that are not reports of a trace fit:")
                              .arg(sorted.results.size())};
        // results and kinds run in parallel: kinds[k] says what results[k] was recognised as, and
        // None means that no known kind fitted.
        for (std::size_t k = 0; k < sorted.results.size() && int(k) < kListedProblems; ++k)
            lines << QStringLiteral("%1 (%2)").arg(QFileInfo(QFile::decodeName(sorted.results[k].c_str())).fileName(),
                                                   sorted.kinds[k] == trace_io::OutputKind::None
                                                       ? QStringLiteral("not a report")
                                                       : qs(trace_io::output_kind_description(sorted.kinds[k])));
        if (int(sorted.results.size()) > kListedProblems)
            lines << QStringLiteral("... and %1 more.").arg(int(sorted.results.size()) - kListedProblems);
        Tell(MessageKind::Warning, QStringLiteral("Load Files"), lines.join(QLatin1Char('\n')));
    }
    // When every file was set aside, the message above is all that happens and the data on show
    // stays.
    if (paths.isEmpty()) return;
    const std::string refused = density::check_load_request(peaks_in_report, paths.size());
    if (!refused.empty()) {
        Tell(MessageKind::Warning, QStringLiteral("Load Files"), qs(refused));
        return;
    }
    std::vector<std::string> files;
    files.reserve(paths.size());
    for (const QString& path : paths) files.push_back(local_path(path));

    // Both steps below hold this result: the worker fills it and the finishing step reads it, so
    // it lives until the last of them is gone.
    auto result = std::make_shared<LoadJobResult>();
    // The settings are copied so that the worker never reads the window's members, which the user
    // interface may change meanwhile.
    const int peaks = peaks_in_report;
    const bool weight = weight_by_count;
    const density::ColourTable table = colour_table;
    SetBusy(true, QStringLiteral("Loading %1 files...").arg(paths.size()));
    task_->start(
        [result, files = std::move(files), peaks, weight, table](const TaskControl& control) {
            *result = run_load_job(files, peaks, weight, table, [&control](int done, int total) {
                // Progress goes out and the cancel request comes back through the same callback;
                // returning false tells the job to stop.
                control.report(done, total);
                return !control.cancelled();
            });
        },
        [this, result, paths] {
            SetBusy(false, QString());
            if (result->cancelled) {
                ui_.status->setText(QStringLiteral("Loading cancelled: nothing changed."));
                return;
            }
            // The load and the map built from it are moved into the window together, so result
            // holds nothing useful after this line. The cancelled case has to return before it.
            const density::LoadOutcome outcome = AdoptLoad(std::move(result->load), std::move(result->build));
            if (outcome.ok) {
                // Other data: no histogram or fit of the old one stays on show.
                DrawEmptyPanel();
                histogram_peak = 0.0;
                histogram_on_show_ = false;
                // These tables are kept per pair of states and describe lists of the old rows.
                // Clearing unlogged_ as well means UnloggedFits no longer counts fits of the
                // replaced data.
                for (auto& row : shown_fits_) row.fill(std::nullopt);
                for (auto& row : fit_inputs_) row.fill(std::nullopt);
                for (auto& row : unlogged_) row.fill(false);
                RememberLoad(paths);
            }
            ShowImages();
            ShowOutputs();
            // Reported last, so that the window already shows the new state behind any message.
            ReportLoadOutcome(outcome);
        });
}

// Rebuilds the map from the rows already in memory, without reading the reports again. The flag
// changes at once, while the map follows when the worker is done.
void OrvikWindow::RecomputeWeighting() {
    if (busy()) return;
    weight_by_count = ui_.weight_by_count->isChecked();
    // Fits made from lists of the other weighting are stale from now on.
    ShowImages();
    ShowOutputs();
    // The cast picks out just the rows part of this window, and the worker gets its own copy of
    // it.
    auto rows = std::make_shared<density::TransitionRows>(static_cast<const density::TransitionRows&>(*this));
    auto build = std::make_shared<density::DensityMapBuild>();
    const bool weight = weight_by_count;
    const density::ColourTable table = colour_table;
    const std::string folder = output_dir;
    SetBusy(true, QStringLiteral("Rebuilding the map..."));
    // This job ignores its TaskControl: it neither reports progress nor reacts to a cancel
    // request.
    task_->start(
        [rows, build, weight, table, folder](const TaskControl&) {
            *build = build_density_map_on_cores(*rows, weight, table, folder, map_build_threads());
        },
        [this, build, weight] {
            SetBusy(false, QString());
            // RedrawMap draws from base_image, so the new one must be in place first.
            base_image = build->base_image;
            RedrawMap();
            // The busy message goes as soon as the new map is on screen and in its file.
            const QString mode = weight ? QStringLiteral("weighted by # transitions")
                                        : QStringLiteral("one count per report row");
            if (build->file_written)
                ui_.status->setText(QStringLiteral("Map rebuilt (%1) and written to %2")
                                        .arg(mode, qs(build->grid_path)));
            else
                ui_.status->setText(QStringLiteral("Map rebuilt (%1); 3dgrid.dat could not be written.").arg(mode));
            // A map that could not be written is still adopted and shown; only the file error is
            // passed on to Report.
            density::CommandResult result;
            if (!build->file_written) result.file_errors.push_back(build->file_error);
            Report(result, QStringLiteral("Weight by # transitions"));
            ShowOutputs();  // and says so when the fit on show was made with the other weighting
        });
}

// The counterpart of ReadPeaksForCommand for use during typing: it reports through typing_sink_,
// and a good value clears the earlier message. Until the text is valid, peaks_in_report keeps the
// last good number.
void OrvikWindow::ReadPeaksInReport() {
    const auto value = DataExchange::parse_int(ui_.peaks_in_report->text());
    const std::string problem = value ? density::check_load_request(*value, 1) : std::string();
    if (!value || !problem.empty()) {
        dialog_platform::Message message;
        message.kind = MessageKind::Warning;
        message.title = QStringLiteral("Peaks in report");
        message.text = value ? qs(problem) : QStringLiteral("Peaks in report must be a whole number of 1 or more.");
        message.control = ui_.peaks_in_report;
        typing_sink_->show(message);
        return;
    }
    typing_sink_->clear();
    peaks_in_report = *value;
}
