/*
 * Draws the application icon in code: a dark blue rounded tile with a thick stepped line and a
 * thin jagged one over it. The drawing is repeated at three pixel sizes, not scaled from one, and
 * the results go into a single QIcon.
 */
#include "analysis_window/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace analysis_window {

namespace {

QPixmap draw_icon(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined pixels; without this fill the corners outside the rounded tile
    // would show them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 60, 130));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    // Coordinates are written for a 32-pixel tile: at size 16, s is 0.5 and the step at 12 lands
    // on pixel 6.
    const double s = size / 32.0;
    // Idealised path: low, high, low.
    painter.setPen(QPen(QColor(255, 120, 90), 2.5 * s));
    const QPointF steps[] = {{4 * s, 23 * s}, {12 * s, 23 * s}, {12 * s, 9 * s},
                             {21 * s, 9 * s}, {21 * s, 23 * s}, {28 * s, 23 * s}};
    painter.drawPolyline(steps, 6);
    // The noisy ratio around it.
    painter.setPen(QPen(QColor(200, 220, 255), 1.0 * s));
    const QPointF trace[] = {{4 * s, 21 * s}, {6 * s, 25 * s}, {8 * s, 22 * s}, {10 * s, 24 * s},
                             {12 * s, 11 * s}, {14 * s, 7 * s}, {16 * s, 10 * s}, {18 * s, 8 * s},
                             {20 * s, 11 * s}, {22 * s, 21 * s}, {24 * s, 25 * s}, {26 * s, 22 * s},
                             {28 * s, 24 * s}};
    painter.drawPolyline(trace, 13);
    return pixmap;
}

}  // namespace

QIcon sorvan_gui_icon() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addPixmap(draw_icon(size));
    return icon;
}

}  // namespace analysis_window
