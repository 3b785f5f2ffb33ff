#pragma once
// Opens a main window at a size that fits the screen it is on, or where the user left it. A window
// laid out for a large monitor must still fit a laptop at 150 % scaling, and a size remembered on
// a big screen must not carry the window off a smaller one.

#include <QByteArray>
#include <QRect>
#include <QSize>

class QWidget;

namespace dialog_platform {

// Room left around a window for its frame and title bar, in logical pixels.
inline constexpr int kFrameAllowanceWidth = 16;
inline constexpr int kFrameAllowanceHeight = 48;

// `wanted`, shrunk where needed to fit `available` less the frame allowance; never below
// `minimum` (a window whose minimum is larger than the screen cannot fit, and keeps its minimum).
QSize size_within(QSize wanted, QSize minimum, QRect available);

// Restores `saved` (from QWidget::saveGeometry) when it is not empty, else gives the window the
// `preferred` size centred on its screen; either way the result fits the screen's available area.
void place_window(QWidget* window, QSize preferred, const QByteArray& saved);

}  // namespace dialog_platform
