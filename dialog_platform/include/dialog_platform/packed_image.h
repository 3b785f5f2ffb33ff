#pragma once
// Shows an array of packed 0x00RRGGBB pixels (row by row, top row first) as an image stretched
// onto a widget, as a plain copy without smoothing, so every cell stays a sharp block.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <span>

class QPainter;

namespace dialog_platform {

// Deep copy of width x height packed pixels into a QImage::Format_RGB32 image.
QImage image_from_packed_rgb(std::span<const std::uint32_t> pixels, int width, int height);

// Draws image stretched onto target, nearest-neighbour.
void draw_stretched(QPainter& painter, const QImage& image, const QRect& target);

// Where a point of the widget falls in the image drawn stretched onto target (fractional pixels).
QPointF widget_to_image(QPointF widget_pos, const QRect& target, QSize image_size);

// A widget that shows one image stretched over its whole area. Subclass and override
// paint_overlay() to draw lines or marks over the image.
class PackedImageView : public QWidget {
    Q_OBJECT
public:
    explicit PackedImageView(QWidget* parent = nullptr);
    void set_image(QImage image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paint_overlay(QPainter&) {}

private:
    QImage image_;
};

}  // namespace dialog_platform
