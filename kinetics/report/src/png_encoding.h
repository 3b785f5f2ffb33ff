#pragma once
// The PNG of a drawn figure, encoded for speed: cairo's own writer (libpng's defaults: every row
// filter tried, zlib level 6) took a fifth of a typical kinetics command. Figures are mostly flat
// colour, so each row is stored as the difference from the pixel to its left and compressed at
// zlib's fastest level: several times faster, files about a quarter larger.

#include <string>

#include <cairo.h>

namespace kinetics::figure {

// Appends the PNG (8-bit RGB) of an image surface of format CAIRO_FORMAT_RGB24 to `out`. Throws
// std::runtime_error naming `name` when zlib fails.
void append_png(cairo_surface_t* image, const std::string& name, std::string& out);

}  // namespace kinetics::figure
