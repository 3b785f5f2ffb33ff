#pragma once
// Places controls by dialog units, so a window laid out on a fixed grid keeps its proportions
// with any font: one horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its line height.

#include <QFont>
#include <QRect>

namespace dialog_platform {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int x(int units) const;
    int y(int units) const;
    QRect rect(int x, int y, int width, int height) const;
    QSize size(int width, int height) const;

private:
    double char_width_ = 6.0;   // average character width in pixels
    double char_height_ = 13.0; // line height in pixels
};

}  // namespace dialog_platform
