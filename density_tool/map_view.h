#pragma once
// The transition density map on screen as a labelled plot: the 201 x 201 cells in a square that
// grows with the window (whole pixels per cell when there is room), the axes "FRET before" and
// "FRET after", the colour bar of the table in use and the outline of the pair on show. It reports
// the cell under the mouse so the window can show the values it stands for.

#include <QWidget>

#include "plot_painting.h"

class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);

    void set_plot(MapPlot plot);
    const MapPlot& plot() const { return plot_; }

    // Where the cells lie in this widget, and one cell's square.
    QRectF cells_rect() const;
    QRectF cell_rect(int row, int col) const;
    // The cell under a point of this widget: row (value before) and column (value after);
    // false when the point lies off the map.
    bool cell_at(QPointF position, int& row, int& col) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void cell_hovered(int row, int col);
    void hover_left();
    void cell_clicked(int row, int col);  // a left click on the map

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MapPlot plot_;
};
