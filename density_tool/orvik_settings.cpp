// What the Orvik window remembers between runs: the fields, the folders, the recent loads and its
// place on the screen.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <cmath>

#include "orvik_dlg.h"
#include "orvik_dlg_internal.h"

using namespace orvik_internal;

namespace {

// "folder/first.dat" or "folder/first.dat and 39 more", for a recent load.
QString describe_load(const QStringList& paths) {
    // value(0) gives an empty string for an empty list, where indexing would not be allowed.
    const QFileInfo first(paths.value(0));
    QString text = QDir(first.absolutePath()).dirName() + QLatin1Char('/') + first.fileName();
    if (paths.size() > 1) text += QStringLiteral(" and %1 more").arg(paths.size() - 1);
    return text;
}

}  // namespace

// Each number is checked before it replaces a member, so a missing or unreadable setting leaves
// the built-in value in force.
void COrvikDlg::RestoreSettings() {
    bool ok = false;
    const double exposure = settings_->value(kExposureKey).toDouble(&ok);
    if (ok && exposure > 0 && std::isfinite(exposure)) exposure_time = exposure;
    const int peaks = settings_->value(kPeaksKey).toInt(&ok);
    if (ok && density::check_load_request(peaks, 1).empty()) peaks_in_report = peaks;
    weight_by_count = settings_->value(kWeightKey, weight_by_count).toBool();
    use_circles = settings_->value(kCirclesKey, use_circles).toBool();
    const int states = settings_->value(kStatesKey).toInt(&ok);
    // The count must be set before the cutoffs, which are stored per state. A saved list of
    // another length is ignored as a whole, while a single entry that is not a finite number is
    // just skipped.
    if (ok && density::is_valid_state_count(states) && DensityToolState::SetStateCount(states).ok) {
        const QVariantList saved = settings_->value(kCutoffsKey).toList();
        if (saved.size() == states) {
            for (int k = 0; k < states; ++k) {
                const double c = saved[k].toDouble(&ok);
                if (ok && std::isfinite(c)) cutoffs[static_cast<std::size_t>(k)] = c;
            }
        }
        // cutoff_value is a copy of the selected cutoff and has to follow it after the list was
        // overwritten.
        if (selected_cutoff >= 0) cutoff_value = cutoffs[static_cast<std::size_t>(selected_cutoff)];
    }
}

void COrvikDlg::SaveSettings() {
    // A field's value as the user left it, when it holds one; otherwise the last one in use.
    const auto exposure = DataExchange::parse_double(ui_.exposure_time->text());
    // A field holding "abc" or "0" must not replace a usable exposure time, so the last good one
    // is saved instead.
    settings_->setValue(kExposureKey, exposure && *exposure > 0 ? *exposure : exposure_time);
    settings_->setValue(kPeaksKey, peaks_in_report);
    settings_->setValue(kWeightKey, ui_.weight_by_count->isChecked());
    settings_->setValue(kCirclesKey, ui_.use_circles->isChecked());
    if (density::is_valid_state_count(state_count)) {
        settings_->setValue(kStatesKey, state_count);
        QVariantList values;
        // The numbers are saved in full, not with the six digits on screen, and one per state, as
        // RestoreSettings expects.
        for (int k = 0; k < state_count; ++k) values << cutoffs[static_cast<std::size_t>(k)];
        settings_->setValue(kCutoffsKey, values);
    }
    settings_->setValue(kGeometryKey, saveGeometry());
    settings_->sync();
}

// Restores the remembered size and place, then shrinks and shifts the window until it fits the
// screen, which may be smaller than the one it was saved on.
void COrvikDlg::PlaceOnScreen() {
    const QByteArray geometry = settings_->value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(kDefaultSize);
    QScreen* screen = this->screen();
    if (!screen) return;
    // Whatever was remembered, the window opens whole on the screen it is on now; room is left
    // for a title bar the window manager adds.
    const QRect available = screen->availableGeometry();
    // Before the window is first shown its frame may not be known, and both heights are then
    // equal; 32 pixels are assumed for the title bar. With 1040 available that leaves 1040 - 32 -
    // 8 = 1000.
    const int frame = frameGeometry().height() > height() ? frameGeometry().height() - height() : 32;
    // A few pixels spare: scaled sizes are rounded to whole device pixels.
    const QSize room(available.width() - 8, available.height() - frame - 8);
    // The minimum size is itself limited to the room, so on a very small screen fitting wins over
    // the layout's wishes.
    const QSize size = this->size().boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room));
    resize(size);
    QPoint at = pos();
    // QRect::right() is the last pixel inside, hence the + 1: on a screen 1920 wide from 0, a
    // window of 1240 may start at 0 to 680. The max keeps the upper limit from falling below the
    // lower one, which std::clamp does not allow.
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height() - frame)));
    move(at);
}

QList<QStringList> COrvikDlg::RecentLoads() const {
    QList<QStringList> loads;
    for (const QVariant& load : settings_->value(kRecentKey).toList()) {
        const QStringList paths = load.toStringList();
        if (!paths.isEmpty()) loads << paths;
    }
    return loads;
}

// Puts a load at the top of the recent list and cuts the list to its limit. paths must not be
// empty, as its first entry gives the folder for the next file dialog.
void COrvikDlg::RememberLoad(const QStringList& paths) {
    QList<QStringList> loads = RecentLoads();
    // Loading the same files again moves their entry up instead of listing it twice. Lists match
    // only with the same paths in the same order.
    loads.removeAll(paths);
    loads.prepend(paths);
    QVariantList saved;
    for (int i = 0; i < std::min<qsizetype>(loads.size(), kRecentLoads); ++i) saved << loads[i];
    settings_->setValue(kRecentKey, saved);
    settings_->setValue(kLoadFolderKey, QFileInfo(paths.first()).absolutePath());
    ShowRecentLoads();
}

void COrvikDlg::ShowRecentLoads() {
    ui_.recent_menu->clear();
    const QList<QStringList> loads = RecentLoads();
    for (int i = 0; i < loads.size(); ++i) {
        const QStringList paths = loads[i];
        // The ampersand makes the number the entry's shortcut key in the menu. The action keeps
        // its own copy of paths because loads is gone when this method returns.
        QAction* entry = ui_.recent_menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(describe_load(paths)),
                                                    this, [this, paths] { LoadReportFiles(paths); });
        entry->setToolTip(paths.join(QLatin1Char('\n')));
    }
    ui_.recent_menu->setEnabled(!loads.isEmpty());
}
