// Rate fits of the Orvik window: the fit of the pair on show, its fields and its curve, and when a
// fit no longer follows its inputs (the exposure, the weighting, the pair's list).

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "orvik_dlg.h"
#include "orvik_dlg_internal.h"

using namespace orvik_internal;

std::optional<OrvikWindow::ShownFit> OrvikWindow::FitOnShow() const {
    if (!histogram_on_show_ || pick_from < 1 || pick_from > density::kMaxStates || pick_to < 1 ||
        pick_to > density::kMaxStates)
        return std::nullopt;
    return shown_fits_[static_cast<std::size_t>(pick_from - 1)][static_cast<std::size_t>(pick_to - 1)];
}

double OrvikWindow::ExposureInForce() const {
    const auto typed = DataExchange::parse_double(ui_.exposure_time->text());
    return typed && *typed > 0.0 ? *typed : exposure_time;
}

QString OrvikWindow::StaleReason(int from, int to) const {
    if (from < 0 || from >= density::kMaxStates || to < 0 || to >= density::kMaxStates) return {};
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    const std::optional<FitInputs>& in = fit_inputs_[f][t];
    if (!in) return {};
    QStringList why;
    const double exposure = ExposureInForce();
    if (exposure != in->exposure)
        why << QStringLiteral("fitted with exposure %1 s, now %2 s (Fit Gaussian again)")
                   .arg(QString::number(in->exposure, 'g', 6), QString::number(exposure, 'g', 6));
    if (lists_[f][t].version != in->list.version)
        why << QStringLiteral("its list was rebuilt since, now from %1 (Fit Gaussian again)")
                   .arg(qs(lists_[f][t].rows_from));
    else if (weight_by_count != in->list.weighted)
        why << QStringLiteral("its list was built with weighting by # transitions %1, now %2 (Lock cutoffs or Set "
                              "Circle rebuilds it)")
                   .arg(in->list.weighted ? QStringLiteral("on") : QStringLiteral("off"),
                        weight_by_count ? QStringLiteral("on") : QStringLiteral("off"));
    return why.join(QStringLiteral("; "));
}

void OrvikWindow::ShowOutputs() {
    // Results with the six significant digits of the files they go to, read from the start.
    auto show = [](QLineEdit* edit, const QString& text) {
        edit->setText(text);
        edit->setCursorPosition(0);
    };
    // The fit fields belong to the pair on show: its last fit since the last Lock, or nothing; a
    // fit whose inputs have changed shows no numbers but says it is stale.
    const std::optional<ShownFit> fit = FitOnShow();
    const QString stale = fit ? StaleReason(pick_from - 1, pick_to - 1) : QString();
    const bool fresh = fit && stale.isEmpty();
    show(ui_.kinetic_rate, fresh ? QString::number(fit->rate, 'g', 6) : QString());
    show(ui_.rate_stdev, fresh ? QString::number(fit->stdev, 'g', 6) : QString());
    show(ui_.gauss_amplitude, fresh ? QString::number(fit->amplitude, 'g', 6) : QString());
    for (QLineEdit* edit : {ui_.kinetic_rate, ui_.rate_stdev, ui_.gauss_amplitude}) {
        edit->setPlaceholderText(stale.isEmpty() ? QString() : QStringLiteral("stale"));
        edit->setToolTip(stale.isEmpty() ? QString()
                                         : QStringLiteral("The fit is stale: %1.").arg(stale));
    }
    if (!stale.isEmpty())
        ui_.status->setText(
            QStringLiteral("The fit of %1->%2 is stale: %3.").arg(pick_from).arg(pick_to).arg(stale));
    show(ui_.histogram_peak, QString::number(histogram_peak, 'g', 6));
    show(ui_.pick_from, QString::number(pick_from));
    show(ui_.pick_to, QString::number(pick_to));
    ShowCircle();
}

bool OrvikWindow::ReadExposureTime() {
    return ReadNumber(ui_.exposure_time, QStringLiteral("Fit Gaussian"),
                      QStringLiteral("Exposure time (s): \"%1\" is not a number."), exposure_time);
}

void OrvikWindow::ReadExposureWhileTyping() {
    const auto typed = DataExchange::parse_double(ui_.exposure_time->text());
    if (!typed) {
        // Told while typing, without a box; Fit Gaussian refuses it (and a value of 0 or less,
        // which "0.05" passes through on its way).
        dialog_platform::Message message;
        message.kind = MessageKind::Warning;
        message.title = QStringLiteral("Exposure time");
        message.text = QStringLiteral("Exposure time (s): \"%1\" is not a number.")
                           .arg(ui_.exposure_time->text());
        message.control = ui_.exposure_time;
        typing_sink_->show(message);
    } else {
        typing_sink_->clear();
    }
    // A fit made with another exposure is stale from now on.
    ShowImages();
    ShowOutputs();
}

void OrvikWindow::FitGaussian() {
    if (busy() || !ReadExposureTime()) return;
    const density::FitOutcome outcome = DensityToolState::FitGaussian();
    if (outcome.ok) {
        const auto f = static_cast<std::size_t>(outcome.from);
        const auto t = static_cast<std::size_t>(outcome.to);
        shown_fits_[f][t] = ShownFit{kinetic_rate, rate_stdev, gauss_amplitude, {fit_area, fit_centre, fit_width}};
        fit_inputs_[f][t] = FitInputs{exposure_time, lists_[f][t]};
        unlogged_[f][t] = true;
        histogram_on_show_ = true;
        // The line no longer says the pair's fit is stale (a message of the fit may replace it).
        ui_.status->setText(QStringLiteral("Fitted %1->%2.").arg(outcome.from + 1).arg(outcome.to + 1));
    }
    Report(outcome, QStringLiteral("Fit Gaussian"));
    ShowImages();
    ShowOutputs();
}
