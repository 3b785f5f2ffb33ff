#pragma once
// The histogram of ln p of the pair on show as a labelled plot ("ln p", "count") with a legend
// for the data and the pair's fitted Gaussian. It grows with the window.

#include <QWidget>

#include "plot_painting.h"

class HistogramView : public QWidget {
    Q_OBJECT
public:
    explicit HistogramView(QWidget* parent = nullptr);

    void set_plot(HistogramPlot plot);
    const HistogramPlot& plot() const { return plot_; }
    QRectF plot_rect() const;  // the area inside the axes

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HistogramPlot plot_;
};
