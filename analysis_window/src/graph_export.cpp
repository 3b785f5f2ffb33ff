/*
 * Writes the graph to a picture file, as SVG when the path ends in svg and as PNG otherwise. Both
 * branches let the graph paint itself at its widget size, and one QSaveFile takes the bytes and
 * puts the file in place on commit.
 */
#include "analysis_window/graph_export.h"

#include "analysis_window/trace_graph.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace analysis_window {

bool export_graph(const TraceGraph& graph, const QString& path, QString* error) {
    const QSize size = graph.size();
    // Written whole or not at all: an interrupted export never leaves half a picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(), size));
        svg.setTitle(graph.title());
        QPainter painter(&svg);
        graph.render_graph(painter, size);
    } else {
        // An 800 by 400 graph at ratio 2 gives 1600 by 800 pixels, while the painter still works
        // in 800 by 400 units.
        const qreal ratio = graph.devicePixelRatioF();
        QImage image(size * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        {
            // The inner scope ends the painter before the image is encoded.
            QPainter painter(&image);
            graph.render_graph(painter, size);
        }
        QImageWriter writer(&file, "png");
        if (!writer.write(image)) {
            file.cancelWriting();
            if (error) *error = QStringLiteral("%1: cannot write the image: %2").arg(path, writer.errorString());
            return false;
        }
    }
    if (!file.commit()) {
        if (error) *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace analysis_window
