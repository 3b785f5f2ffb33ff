/*
 * Encodes a generated picture at scale 2 and takes the resulting bytes apart again by fixed
 * offsets. The chunk length read from the file bounds the compressed data, which is unpacked to
 * raw rows so that one pixel can be followed from input to output.
 */
#include "density_core/png_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace density {
namespace {

// The casts to unsigned char keep bytes from 0x80 up from being sign-extended where char is
// signed.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Decodes the stored-block IDAT this writer makes (enough to read pixels back).
std::string inflate_stored(const std::string& z) {
    std::string raw;
    // Skips the two-byte zlib header. Each block then has five bytes before its data: the flag,
    // the length with its low byte first, and the length's complement.
    std::size_t pos = 2;
    for (;;) {
        const bool final = z[pos] & 1;
        const std::size_t len = static_cast<unsigned char>(z[pos + 1]) | (static_cast<unsigned char>(z[pos + 2]) << 8);
        raw += z.substr(pos + 5, len);
        pos += 5 + len;
        if (final) break;
    }
    return raw;
}

TEST(PngWriter, HeaderSizeAndPixelsReadBack) {
    std::vector<PackedPixel> pixels(300 * 250);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<PackedPixel>(i * 2654435761u) & 0xFFFFFFu;
    const std::string png = encode_png(300, 250, pixels.data(), 2);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 600u);
    EXPECT_EQ(be32(png, 20), 500u);
    // The 8-byte signature and the 25-byte IHDR chunk end at offset 33.
    const std::size_t idat_length = be32(png, 33);
    EXPECT_EQ(png.substr(37, 4), "IDAT");
    const std::string raw = inflate_stored(png.substr(41, idat_length));
    ASSERT_EQ(raw.size(), 500u * (1 + 600 * 3));  // several stored blocks
    // Each row starts with one filter byte.
    const std::size_t row = 1 + 600 * 3;
    const PackedPixel p = pixels[7 * 300 + 11];
    const std::size_t at = 15 * row + 1 + 23 * 3;  // pixel (11, 7) scaled twice: (23, 15)
    EXPECT_EQ(static_cast<unsigned char>(raw[at]), (p >> 16) & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(raw[at + 1]), (p >> 8) & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(raw[at + 2]), p & 0xFF);
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    EXPECT_EQ(be32(png, png.size() - 4), 0xAE426082u);  // the CRC every IEND chunk has
}

}  // namespace
}  // namespace density
