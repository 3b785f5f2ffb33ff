/*
 * Measures the font once, at construction, and converts units to whole pixels from then on; a
 * later font change needs a new object.
 */
#include "dialog_platform/dialog_units.h"

#include <QFontMetricsF>
#include <cmath>

namespace dialog_platform {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The average over the Latin alphabet, as dialog templates are measured.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    char_width_ = metrics.horizontalAdvance(letters) / letters.size();
    char_height_ = metrics.height();
}

// With a character width of 6, 10 units are 15 pixels; with a line height of 13, 14 vertical units
// are 22.75, rounded to 23.
int DialogUnits::x(int units) const { return int(std::lround(units * char_width_ / 4.0)); }
int DialogUnits::y(int units) const { return int(std::lround(units * char_height_ / 8.0)); }

// Position and extent are rounded separately, so a right edge can differ by a pixel from x(left +
// width).
QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return QRect(x(left), y(top), x(width), y(height));
}

QSize DialogUnits::size(int width, int height) const { return QSize(x(width), y(height)); }

}  // namespace dialog_platform
