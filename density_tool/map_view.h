#pragma once
// The transition density map on screen: the 201 x 201 packed image stretched to 402 x 402, so
// every cell is a 2 x 2 block. It reports the cell under the mouse so the window can show the
// values it stands for.

#include "dialog_platform/packed_image.h"

class MapView : public dialog_platform::PackedImageView {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);

    // The cell under a point of this widget: row (value before) and column (value after);
    // false when the point lies off the map.
    bool cell_at(QPointF position, int& row, int& col) const;

signals:
    void cell_hovered(int row, int col);
    void hover_left();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
