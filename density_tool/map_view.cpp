#include "map_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "density_core/map_geometry.h"

MapView::MapView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MapView::set_plot(MapPlot plot) {
    plot_ = std::move(plot);
    update();
}

QRectF MapView::cells_rect() const { return map_plot_layout(QRectF(rect()), QFontMetricsF(font())).cells; }

QRectF MapView::cell_rect(int row, int col) const {
    const QRectF cells = cells_rect();
    const double side = cells.width() / density::kMapSize;
    return QRectF(cells.left() + col * side, cells.top() + row * side, side, side);
}

bool MapView::cell_at(QPointF position, int& row, int& col) const {
    const QRectF cells = cells_rect();
    if (cells.width() <= 0) return false;
    const double side = cells.width() / density::kMapSize;
    // floor, not truncation: a point just left of or above the map must not land in cell 0
    col = static_cast<int>(std::floor((position.x() - cells.left()) / side));
    row = static_cast<int>(std::floor((position.y() - cells.top()) / side));
    return row >= 0 && row < density::kMapSize && col >= 0 && col < density::kMapSize;
}

// Room for two pixels a cell, as the map has always been shown, when the screen allows.
QSize MapView::sizeHint() const { return {560, 500}; }
// At least a pixel a cell with the axes and the colour bar beside it.
QSize MapView::minimumSizeHint() const {
    const QSizeF margins = map_plot_margins(QFontMetricsF(font()));
    return {density::kMapSize + static_cast<int>(std::ceil(margins.width())) + 2,
            density::kMapSize + static_cast<int>(std::ceil(margins.height())) + 2};
}

void MapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    paint_map_plot(painter, QRectF(rect()), plot_);
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
    int row = 0;
    int col = 0;
    if (cell_at(event->position(), row, col))
        emit cell_hovered(row, col);
    else
        emit hover_left();
    QWidget::mouseMoveEvent(event);
}

void MapView::mousePressEvent(QMouseEvent* event) {
    int row = 0;
    int col = 0;
    if (event->button() == Qt::LeftButton && cell_at(event->position(), row, col)) emit cell_clicked(row, col);
    QWidget::mousePressEvent(event);
}

void MapView::leaveEvent(QEvent* event) {
    emit hover_left();
    QWidget::leaveEvent(event);
}
