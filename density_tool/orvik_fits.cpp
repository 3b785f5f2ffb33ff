// Rate fits of the Orvik window: the fit of the pair on show, its fields and its curve.

#include <QLineEdit>

#include "orvik_dlg.h"
#include "orvik_dlg_internal.h"

using namespace orvik_internal;

std::optional<COrvikDlg::ShownFit> COrvikDlg::FitOnShow() const {
    if (!histogram_on_show_ || pick_from < 1 || pick_from > density::kMaxStates || pick_to < 1 ||
        pick_to > density::kMaxStates)
        return std::nullopt;
    return shown_fits_[static_cast<std::size_t>(pick_from - 1)][static_cast<std::size_t>(pick_to - 1)];
}

void COrvikDlg::ShowOutputs() {
    // Results with the six significant digits of the files they go to, read from the start.
    auto show = [](QLineEdit* edit, const QString& text) {
        edit->setText(text);
        edit->setCursorPosition(0);
    };
    // The fit fields belong to the pair on show: its last fit since the last Lock, or nothing.
    const std::optional<ShownFit> fit = FitOnShow();
    show(ui_.kinetic_rate, fit ? QString::number(fit->rate, 'g', 6) : QString());
    show(ui_.rate_stdev, fit ? QString::number(fit->stdev, 'g', 6) : QString());
    show(ui_.gauss_amplitude, fit ? QString::number(fit->amplitude, 'g', 6) : QString());
    show(ui_.histogram_peak, QString::number(histogram_peak, 'g', 6));
    show(ui_.pick_from, QString::number(pick_from));
    show(ui_.pick_to, QString::number(pick_to));
}

bool COrvikDlg::ReadExposureTime() {
    return ReadNumber(ui_.exposure_time, QStringLiteral("Fit Gaussian"),
                      QStringLiteral("Exposure time (s): \"%1\" is not a number."), exposure_time);
}

void COrvikDlg::FitGaussian() {
    if (busy() || !ReadExposureTime()) return;
    const density::FitOutcome outcome = DensityToolState::FitGaussian();
    if (outcome.ok) {
        const auto f = static_cast<std::size_t>(outcome.from);
        const auto t = static_cast<std::size_t>(outcome.to);
        shown_fits_[f][t] = ShownFit{kinetic_rate, rate_stdev, gauss_amplitude, {fit_area, fit_centre, fit_width}};
        unlogged_[f][t] = true;
        histogram_on_show_ = true;
    }
    Report(outcome, QStringLiteral("Fit Gaussian"));
    ShowImages();
    ShowOutputs();
}
