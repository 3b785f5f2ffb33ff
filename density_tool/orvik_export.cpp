// Saving the map or the histogram panel as PNG or SVG, as shown on screen.

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QSvgGenerator>

#include "orvik_dlg.h"
#include "histogram_view.h"
#include "map_view.h"
#include "orvik_dlg_internal.h"
#include "plot_painting.h"

using namespace orvik_internal;

// Saves a plot by painting it afresh at its on-screen size rather than by grabbing the window.
// ExportMap and ExportPanel copy the plot from their view and pass in a paint function; ExportPlot
// asks for a file name, then runs that function on an SVG generator or on an image. An empty name
// ends the command with nothing changed, a failed write ends in an error message, and only a
// success updates the remembered folder.
void COrvikDlg::ExportPlot(const QString& caption, const QString& suggested, QWidget* view,
                           const std::function<void(QPainter&, const QRectF&)>& paint) {
    QString folder = settings_->value(kExportFolderKey).toString();
    if (folder.isEmpty() && !output_dir.empty()) folder = qs(output_dir);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    QString path = save_chooser_(this, caption, QStringLiteral("PNG images (*.png);;SVG images (*.svg)"),
                                 folder + suggested);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
    const bool svg = QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;

    // The plot as on screen: its size, its font, its colours.
    const QSize size = view->size();
    const QRectF area(QPointF(0, 0), QSizeF(size));
    auto draw = [&](QPainter& painter) {
        painter.setFont(view->font());
        // A new QImage holds undefined pixels, so the background has to be filled before the plot
        // is painted.
        painter.fillRect(area, view->palette().window());
        painter.setPen(view->palette().color(QPalette::WindowText));
        paint(painter, area);
    };
    bool written = false;
    if (svg) {
        QSvgGenerator generator;
        generator.setFileName(path);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(caption);
        QPainter painter;
        if (painter.begin(&generator)) {
            draw(painter);
            // end() has to come first, because it finishes the file whose size is then checked.
            written = painter.end() && QFileInfo(path).size() > 0;
        }
    } else {
        const qreal ratio = view->devicePixelRatioF();
        // A 600 x 400 view at ratio 2 gives an image of 1200 x 800 pixels; the ratio set on it
        // lets the painter keep working in 600 x 400.
        QImage image(size * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        written = image.save(path, "PNG");
    }
    if (!written) {
        Tell(MessageKind::Error, caption, QStringLiteral("Could not write %1.").arg(path));
        return;
    }
    settings_->setValue(kExportFolderKey, QFileInfo(path).absolutePath());
    ui_.status->setText(QStringLiteral("Saved %1").arg(path));
}

void COrvikDlg::ExportMap() {
    // The copy is taken before the file dialog opens, and the lambda can hold a reference to it
    // because ExportPlot does its painting before it returns.
    const MapPlot plot = ui_.map->plot();
    ExportPlot(QStringLiteral("Export Map"), QStringLiteral("map.png"), ui_.map,
               [&plot](QPainter& painter, const QRectF& area) { paint_map_plot(painter, area, plot); });
}

void COrvikDlg::ExportPanel() {
    const HistogramPlot plot = ui_.panel->plot();
    ExportPlot(QStringLiteral("Export Panel"), QStringLiteral("histogram.png"), ui_.panel,
               [&plot](QPainter& painter, const QRectF& area) { paint_histogram_plot(painter, area, plot); });
}
