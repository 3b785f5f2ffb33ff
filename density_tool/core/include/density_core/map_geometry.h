#pragma once
// The fixed geometry of the transition density map and of the histogram panel, and the packed
// images both are drawn into.
//
// Cell (r, c) of the map stands for value before r * 0.005 (row 0 at the top) and value after
// c * 0.005 (column 0 at the left). Images hold packed pixels 0x00RRGGBB, rows top to bottom, so a
// window only has to blit them (for Qt: QImage::Format_RGB32 over data(), stride width() * 4).

#include <array>
#include <cstdint>

namespace density {

inline constexpr int kMapSize = 201;           // cells per side of the map
inline constexpr int kMapCells = kMapSize * kMapSize;
inline constexpr int kMaxStates = 10;          // per-pair tables are 10 x 10
inline constexpr int kMaxCutoffs = 11;         // c[0..N-1], N <= 10, plus one spare as in the tables
inline constexpr int kPanelWidth = 400;        // histogram panel, pixels
inline constexpr int kPanelHeight = 200;

using PackedPixel = std::uint32_t;  // 0x00RRGGBB

// Truncation toward zero as every double-to-int conversion of the tool does; a value that is not
// finite converts to 0, and values beyond the int range saturate (they only ever mean "off the map").
int truncate_to_int(double value);

// A value's map index: value * 200 truncated toward zero (may lie outside 0..200).
int map_index(double value);

// A width x height packed image addressed as at(x, y) = pixel in column x of row y.
template <int Width, int Height>
struct PackedImage {
    std::array<PackedPixel, static_cast<std::size_t>(Width) * Height> pixels{};

    static constexpr int width() { return Width; }
    static constexpr int height() { return Height; }
    PackedPixel& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * Width + x]; }
    PackedPixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * Width + x]; }
    static constexpr bool contains(int x, int y) { return x >= 0 && x < Width && y >= 0 && y < Height; }
    PackedPixel* data() { return pixels.data(); }
    const PackedPixel* data() const { return pixels.data(); }
    void fill(PackedPixel colour) { pixels.fill(colour); }
};

// The map: at(column, row); cell(row, col) says it the map's way round.
struct MapImage : PackedImage<kMapSize, kMapSize> {
    PackedPixel& cell(int row, int col) { return at(col, row); }
    PackedPixel cell(int row, int col) const { return at(col, row); }
};

// The histogram panel under the map: at(x, y), x 0..399 to the right, y 0..199 downwards.
using PanelImage = PackedImage<kPanelWidth, kPanelHeight>;

inline constexpr PackedPixel pack_rgb(unsigned red, unsigned green, unsigned blue) {
    return (red << 16) + (green << 8) + blue;
}

}  // namespace density
