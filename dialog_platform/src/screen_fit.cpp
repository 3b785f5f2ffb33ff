/*
 * Chooses a window's size and position from its saved geometry or a preferred size, limited by the
 * screen's available area. Saved geometry is restored first, because it can decide which screen
 * the window is on.
 */
#include "dialog_platform/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace dialog_platform {

QSize size_within(QSize wanted, QSize minimum, QRect available) {
    const int width = std::min(wanted.width(), available.width() - kFrameAllowanceWidth);
    const int height = std::min(wanted.height(), available.height() - kFrameAllowanceHeight);
    // On an available area of 1280 x 720, a wanted 1600 x 1000 becomes 1264 x 672. The minimum is
    // applied last and so wins.
    return {std::max(width, minimum.width()), std::max(height, minimum.height())};
}

void place_window(QWidget* window, QSize preferred, const QByteArray& saved) {
    if (!saved.isEmpty()) window->restoreGeometry(saved);
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        if (saved.isEmpty()) window->resize(preferred);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QSize size = size_within(saved.isEmpty() ? preferred : window->size(), minimum, available);
    window->resize(size);
    if (saved.isEmpty() || !available.contains(window->geometry())) {
        QRect frame(QPoint(), size);
        frame.moveCenter(available.center());
        // Centring a window larger than the area would put its corner off screen; the lower bounds
        // keep the top left visible.
        window->move(std::max(frame.left(), available.left()), std::max(frame.top(), available.top()));
    }
}

}  // namespace dialog_platform
