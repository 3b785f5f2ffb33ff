// Dump Log: the fitted rates into log.dat, and what they were fitted from into log_settings.txt
// beside it. A log that would lose pairs of an existing one, or hold fits whose inputs have
// changed, is written only when the user says so.

#include <QLabel>

#include "density_core/log_settings.h"
#include "orvik_dlg.h"
#include "orvik_dlg_internal.h"

using namespace orvik_internal;

void OrvikWindow::DumpLog() {
    if (busy() || !ReadStateCountForCommand()) return;
    std::vector<density::LoggedFitInputs> logged;
    QStringList stale;
    for (int f = 0; f < state_count; ++f) {
        for (int t = 0; t < state_count; ++t) {
            const auto fi = static_cast<std::size_t>(f);
            const auto ti = static_cast<std::size_t>(t);
            if (!fit_results[fi][ti].fitted) continue;
            density::LoggedFitInputs entry;
            entry.from = f;
            entry.to = t;
            if (const std::optional<FitInputs>& in = fit_inputs_[fi][ti]) {
                entry.exposure = in->exposure;
                entry.weighted = in->list.weighted;
                entry.rows_from = in->list.rows_from;
            }
            entry.stale = StaleReason(f, t).toStdString();
            if (!entry.stale.empty())
                stale << QStringLiteral("%1->%2: %3").arg(f + 1).arg(t + 1).arg(qs(entry.stale));
            logged.push_back(entry);
        }
    }
    const std::string log_path = density::log_file_name(output_dir);
    const int existing = density::count_logged_pairs(log_path);
    QStringList questions;
    if (existing > static_cast<int>(logged.size()))
        questions << QStringLiteral("%1 holds %2 fitted pairs; this log has %3. Replace it?")
                         .arg(qs(log_path))
                         .arg(existing)
                         .arg(logged.size());
    if (!stale.isEmpty())
        questions << QStringLiteral("%1 of the fits no longer follow the inputs in force:\n%2\n"
                                    "They are marked stale in log_settings.txt. Write the log anyway?")
                         .arg(stale.size())
                         .arg(stale.join(QLatin1Char('\n')));
    if (!questions.isEmpty() && !close_confirmer_(this, questions.join(QStringLiteral("\n\n")))) {
        ui_.status->setText(QStringLiteral("Dump Log cancelled: nothing written."));
        return;
    }

    const density::CommandResult result = DensityToolState::DumpLog();
    Report(result, QStringLiteral("Dump Log"));
    if (!result.ok || !result.message.empty()) return;
    // The log holds the pairs inside N x N; fits outside it are still unwritten.
    for (int f = 0; f < state_count; ++f)
        for (int t = 0; t < state_count; ++t) unlogged_[static_cast<std::size_t>(f)][static_cast<std::size_t>(t)] = false;
    density::LogSettingsNow now;
    now.state_count = state_count;
    now.exposure = ExposureInForce();
    now.weighted = weight_by_count;
    for (int k = 0; k + 1 < state_count; ++k) now.cutoffs.push_back(cutoffs[static_cast<std::size_t>(k)]);
    std::string error;
    if (!density::write_log_settings(output_dir, now, logged, error)) {
        Tell(MessageKind::Error, QStringLiteral("Dump Log"), qs(error));
        return;
    }
    ui_.status->setText(QStringLiteral("Log written to %1, its settings to %2")
                            .arg(qs(log_path), qs(density::log_settings_file_name(output_dir))));
}

int OrvikWindow::UnloggedFits() const {
    int n = 0;
    for (const auto& row : unlogged_)
        for (bool pending : row) n += pending;
    return n;
}
