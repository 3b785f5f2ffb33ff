/*
 * Turns packed pixels into an image, paints it stretched and maps widget points back to image
 * coordinates. PackedImageView keeps the image, repaints when it is replaced, and calls
 * paint_overlay last so that marks lie on top.
 */
#include "dialog_platform/packed_image.h"

#include <QPainter>
#include <cstring>
#include <stdexcept>

namespace dialog_platform {

QImage image_from_packed_rgb(std::span<const std::uint32_t> pixels, int width, int height) {
    // Negative sizes are tested first because the casts would turn them into huge numbers. Surplus
    // pixels are accepted and ignored.
    if (width < 0 || height < 0 || pixels.size() < std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("image_from_packed_rgb: fewer pixels than width x height");
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const std::uint32_t* source = pixels.data() + std::size_t(y) * std::size_t(width);
        // RGB32 expects the top byte set; the packed format leaves it 0.
        for (int x = 0; x < width; ++x) row[x] = 0xff000000u | (source[x] & 0x00ffffffu);
    }
    return image;
}

void draw_stretched(QPainter& painter, const QImage& image, const QRect& target) {
    // The hint is put back afterwards, so the caller's painter keeps its own setting.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

QPointF widget_to_image(QPointF widget_pos, const QRect& target, QSize image_size) {
    if (target.width() <= 0 || target.height() <= 0) return {};
    // With a target 200 wide starting at 10 and an image 50 wide, x = 110 gives 25. Nothing is
    // clamped: points outside the target fall outside the image.
    return {(widget_pos.x() - target.x()) * image_size.width() / target.width(),
            (widget_pos.y() - target.y()) * image_size.height() / target.height()};
}

PackedImageView::PackedImageView(QWidget* parent) : QWidget(parent) {
    // Qt then does not erase the background, so paintEvent must cover the whole widget, even
    // without an image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PackedImageView::set_image(QImage image) {
    image_ = std::move(image);
    update();
}

void PackedImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        draw_stretched(painter, image_, rect());
    paint_overlay(painter);
}

}  // namespace dialog_platform
