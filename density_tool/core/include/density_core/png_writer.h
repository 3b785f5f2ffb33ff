#pragma once
// A small PNG encoder for packed 0x00RRGGBB images (8-bit RGB, stored deflate blocks), so images
// can be exported without a GUI library.

#include <cstdint>
#include <string>

#include "density_core/map_geometry.h"

namespace density {

// The PNG file's bytes; every source pixel becomes scale x scale pixels.
std::string encode_png(int width, int height, const PackedPixel* pixels, int scale = 1);

// Writes encode_png(...) atomically; false and error naming the file on failure.
bool write_png(const std::string& path, int width, int height, const PackedPixel* pixels, int scale,
               std::string& error);

}  // namespace density
