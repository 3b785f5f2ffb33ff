/*
 * Keeps one HistogramPlot and repaints it over the whole widget after it is replaced or when Qt
 * asks; layout and drawing are left to the shared plot functions.
 */
#include "histogram_view.h"

#include <QFontMetricsF>
#include <QPainter>

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void HistogramView::set_plot(HistogramPlot plot) {
    plot_ = std::move(plot);
    update();
}

// Worked out afresh from the current size and font, so a resize needs no bookkeeping.
QRectF HistogramView::plot_rect() const { return histogram_plot_rect(QRectF(rect()), QFontMetricsF(font())); }

QSize HistogramView::sizeHint() const { return {460, 260}; }
QSize HistogramView::minimumSizeHint() const { return {230, 150}; }

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    paint_histogram_plot(painter, QRectF(rect()), plot_);
}
