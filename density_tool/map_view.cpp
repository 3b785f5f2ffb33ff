#include "map_view.h"

#include <QMouseEvent>
#include <cmath>

#include "density_core/map_geometry.h"

MapView::MapView(QWidget* parent) : PackedImageView(parent) { setMouseTracking(true); }

bool MapView::cell_at(QPointF position, int& row, int& col) const {
    const QPointF cell = dialog_platform::widget_to_image(position, rect(),
                                                          QSize(density::kMapSize, density::kMapSize));
    // floor, not truncation: a point just left of or above the map must not land in cell 0
    col = static_cast<int>(std::floor(cell.x()));
    row = static_cast<int>(std::floor(cell.y()));
    return row >= 0 && row < density::kMapSize && col >= 0 && col < density::kMapSize;
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
    int row = 0;
    int col = 0;
    if (cell_at(event->position(), row, col))
        emit cell_hovered(row, col);
    else
        emit hover_left();
    PackedImageView::mouseMoveEvent(event);
}

void MapView::leaveEvent(QEvent* event) {
    emit hover_left();
    PackedImageView::leaveEvent(event);
}
