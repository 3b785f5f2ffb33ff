/*
 * Renders the density map as a labelled PNG figure held in memory. map_figure_png paints a white
 * page, scales the cells up onto it, then adds the frame, ticks, axis titles and a colour bar, and
 * finally has cairo encode the page through append into a string. Later drawing covers earlier
 * drawing, so the frames come after the areas they enclose. Cairo failures surface as
 * std::runtime_error.
 */
#include "density_core/map_figure.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace density {
namespace {

constexpr int kScale = 2;                      // pixels per cell side
constexpr double kSide = kMapSize * kScale;    // the cells, pixels
constexpr double kLeft = 86, kTop = 24;        // room for the left axis and above
constexpr double kBarGap = 22, kBarWidth = 18;
constexpr int kWidth = static_cast<int>(kLeft + kSide + kBarGap + kBarWidth + 110);
constexpr int kHeight = static_cast<int>(kTop + kSide + 70);

// Align is the share of the text's advance placed left of x: 0 starts at x, 0.5 centres, 1 ends
// there. Cairo draws from the baseline, so y is lowered by 5.4 pixels to centre the glyphs roughly
// on it.
void text(cairo_t* cr, double x, double y, const char* s, double align) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    cairo_move_to(cr, x - align * e.x_advance, y + 0.36 * 15);
    cairo_show_text(cr, s);
}

void rotated_text(cairo_t* cr, double x, double y, const char* s) {
    cairo_save(cr);
    // Translating before rotating makes (x, y) the pivot; the negative quarter turn makes the text
    // read upwards.
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, s, 0.5);
    cairo_restore(cr);
}

// Cairo delivers the PNG in pieces, so this must append rather than assign. The closure is the
// std::string passed to the write call.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string map_figure_png(const MapImage& map, const ColourTable& table) {
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
    Surface page(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight), cairo_surface_destroy);
    // Declared after page, so the context is destroyed before the surface it draws on.
    Context owner(cairo_create(page.get()), cairo_destroy);
    cairo_t* cr = owner.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    // The cells: packed 0x00RRGGBB is cairo's RGB24 on every machine we build for.
    std::vector<PackedPixel> cells(map.pixels.begin(), map.pixels.end());
    Surface image(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(cells.data()), CAIRO_FORMAT_RGB24,
                                                      kMapSize, kMapSize, kMapSize * 4),
                  cairo_surface_destroy);
    cairo_save(cr);
    // Translate first, so that the margins are not scaled along with the cells.
    cairo_translate(cr, kLeft, kTop);
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    // Nearest keeps each cell a sharp 2 by 2 block; a smoothing filter would blend neighbouring
    // cells.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, kMapSize, kMapSize);
    cairo_fill(cr);
    cairo_restore(cr);

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_line_width(cr, 1.0);
    // The half-pixel offset puts the one-pixel line on whole pixels just outside the cells, so it
    // hides none of them.
    cairo_rectangle(cr, kLeft - 0.5, kTop - 0.5, kSide + 1, kSide + 1);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 15);
    char label[16];
    for (int k = 0; k <= 5; ++k) {
        const double v = 0.2 * k;
        // Value 0 gives 1 pixel, the middle of the first two-pixel cell, and value 1 gives kSide -
        // 1. The same offset serves both axes, so "before" grows downwards.
        const double at = (v * (kMapSize - 1) + 0.5) * kScale;  // the centre of the value's cell
        std::snprintf(label, sizeof label, "%.1f", v);
        cairo_move_to(cr, kLeft + at, kTop + kSide);
        cairo_line_to(cr, kLeft + at, kTop + kSide + 5);
        cairo_move_to(cr, kLeft - 5, kTop + at);
        cairo_line_to(cr, kLeft, kTop + at);
        cairo_stroke(cr);
        text(cr, kLeft + at, kTop + kSide + 17, label, 0.5);
        text(cr, kLeft - 8, kTop + at, label, 1.0);
    }
    cairo_set_font_size(cr, 16);
    text(cr, kLeft + kSide / 2, kTop + kSide + 46, "FRET after", 0.5);
    rotated_text(cr, kLeft - 58, kTop + kSide / 2, "FRET before");

    // The scale: level 0 (no density) at the bottom, 255 (the map's highest cell) on top.
    const double bar = kLeft + kSide + kBarGap;
    for (int k = 0; k < kColourEntries; ++k) {
        const PackedPixel c = level_colour(table, k);
        cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
        // Strips stack upwards from the bottom. The extra 0.5 of height reaches down over the
        // strip already drawn and hides the seam; below level 0 the bar's frame covers it.
        const double y = kTop + kSide - (k + 1) * kSide / kColourEntries;
        cairo_rectangle(cr, bar, y, kBarWidth, kSide / kColourEntries + 0.5);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_rectangle(cr, bar - 0.5, kTop - 0.5, kBarWidth + 1, kSide + 1);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 15);
    for (int k = 0; k <= 2; ++k) {
        const double y = kTop + kSide - 0.5 * k * kSide;
        std::snprintf(label, sizeof label, "%.1f", 0.5 * k);
        cairo_move_to(cr, bar + kBarWidth, y);
        cairo_line_to(cr, bar + kBarWidth + 5, y);
        cairo_stroke(cr);
        text(cr, bar + kBarWidth + 8, y, label, 0.0);
    }
    cairo_set_font_size(cr, 16);
    rotated_text(cr, bar + kBarWidth + 62, kTop + kSide / 2, "density / highest");

    cairo_surface_flush(page.get());
    // A cairo context keeps its first error and ignores later calls, so one check here covers the
    // drawing above.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cannot draw the map: ") + cairo_status_to_string(cairo_status(cr)));
    std::string png;
    const cairo_status_t written = cairo_surface_write_to_png_stream(page.get(), append, &png);
    if (written != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cannot encode the map: ") + cairo_status_to_string(written));
    return png;
}

}  // namespace density
