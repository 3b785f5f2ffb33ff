// Dump Log: the fitted rates into log.dat.

#include <QLabel>

#include "orvik_dlg.h"
#include "orvik_dlg_internal.h"

using namespace orvik_internal;

void COrvikDlg::DumpLog() {
    if (busy() || !ReadStateCountForCommand()) return;
    const density::CommandResult result = DensityToolState::DumpLog();
    Report(result, QStringLiteral("Dump Log"));
    if (result.ok && result.message.empty()) {
        // The log holds the pairs inside N x N; fits outside it are still unwritten.
        for (int f = 0; f < state_count; ++f)
            for (int t = 0; t < state_count; ++t) unlogged_[static_cast<std::size_t>(f)][static_cast<std::size_t>(t)] = false;
        ui_.status->setText(QStringLiteral("Log written to %1").arg(qs(density::log_file_name(output_dir))));
    }
}

int COrvikDlg::UnloggedFits() const {
    int n = 0;
    for (const auto& row : unlogged_)
        for (bool pending : row) n += pending;
    return n;
}
