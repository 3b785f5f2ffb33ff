/*
 * Encodes a drawn cairo image as a complete PNG in memory. The pixels are first rewritten as
 * filtered RGB rows, then compressed by zlib in one call, and last wrapped in the signature and
 * the IHDR, IDAT and IEND chunks. Nothing is appended to the caller's string until compression has
 * succeeded, so an encoding error leaves it as it was.
 */
#include "png_encoding.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace kinetics::figure {
namespace {

// PNG integers are big-endian, so the bytes are shifted out highest first whatever the machine's
// own order: 1500 becomes 00 00 05 DC.
void put_u32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

// A chunk: length, type, data, CRC-32 of type and data.
void put_chunk(std::string& out, const char* type, const unsigned char* data, std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.append(type, 4);
    if (size > 0) out.append(reinterpret_cast<const char*>(data), size);
    // Taken only after the appends above, since growing the string can move its buffer. It starts
    // at the type because the CRC leaves out the length.
    const auto* typed = reinterpret_cast<const Bytef*>(out.data() + start);
    put_u32(out, static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), typed, static_cast<uInt>(4 + size))));
}

}  // namespace

void append_png(cairo_surface_t* image, const std::string& name, std::string& out) {
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    if (!pixels || cairo_image_surface_get_format(image) != CAIRO_FORMAT_RGB24 || width <= 0 || height <= 0)
        throw std::runtime_error("cannot encode " + name + ".png: not a drawn RGB image");

    // Rows of filter byte 1 (Sub) then R, G, B minus the pixel to the left. Cairo's RGB24 is a native
    // 32-bit word per pixel, 0x00RRGGBB.
    const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(width);
    std::vector<unsigned char> raw(row_bytes * height);
    for (int y = 0; y < height; ++y) {
        // Cairo may pad rows, so they are found by stride and not by 4 * width.
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
        unsigned char* line = raw.data() + y * row_bytes;
        line[0] = 1;
        // Starts again at zero on each row, as the Sub filter takes the pixel before the first one
        // to be zero.
        std::uint32_t left = 0;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            // The cast keeps the low byte, so differences wrap modulo 256 as the filter requires:
            // 5 after 250 is stored as 11, and a reader gets 250 + 11 = 261, which is 5 again.
            line[1 + 3 * x] = static_cast<unsigned char>((p >> 16) - (left >> 16));
            line[2 + 3 * x] = static_cast<unsigned char>((p >> 8) - (left >> 8));
            line[3 + 3 * x] = static_cast<unsigned char>(p - left);
            left = p;
        }
    }

    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot encode " + name + ".png: zlib would not start");
    // deflateBound needs the initialised stream. It gives the worst-case size, so the single
    // Z_FINISH call below has room to end the stream.
    std::vector<unsigned char> packed(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&z, Z_FINISH);
    const std::size_t packed_size = z.total_out;
    // Frees zlib's state before the status is tested, so the throw below does not leak it.
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("cannot encode " + name + ".png: zlib failed");

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.append(reinterpret_cast<const char*>(kSignature), 8);
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height));
    header += std::string{'\x08', '\x02', '\x00', '\x00', '\x00'};  // 8 bits, RGB, deflate, adaptive filters, no interlace
    put_chunk(out, "IHDR", reinterpret_cast<const unsigned char*>(header.data()), header.size());
    put_chunk(out, "IDAT", packed.data(), packed_size);
    put_chunk(out, "IEND", nullptr, 0);
}

}  // namespace kinetics::figure
