/*
 * Encodes packed pixels as an uncompressed RGB PNG without an image library. encode_png expands
 * the pixels into filter-prefixed rows, zlib_stored wraps those in a valid but uncompressed
 * stream, and put_chunk frames the pieces with lengths and checksums. write_png passes the
 * finished bytes to the atomic writer.
 */
#include "density_core/png_writer.h"

#include <algorithm>
#include <array>
#include <ostream>

#include "minimise/atomic_file.h"

namespace density {

namespace {

constexpr std::size_t kStoredBlockMax = 65535;  // largest stored deflate block

std::uint32_t crc32(const std::string& bytes, std::size_t first, std::size_t count) {
    // The table is built once, on the first call, and shared by later ones.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = first; i < first + count; ++i)
        c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::string& bytes) {
    std::uint32_t a = 1, b = 0;
    for (const char ch : bytes) {
        // Reducing at every byte keeps both sums under 65521, so each fits its 16-bit half of the
        // result. The single byte 97 gives a = b = 98.
        a = (a + static_cast<unsigned char>(ch)) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFFu));
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, whereas the checksum also covers the four type bytes;
    // start is therefore taken after the length is written.
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    put_be32(out, crc32(out, start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& raw) {
    std::string z = {'\x78', '\x01'};
    std::size_t pos = 0;
    // A do loop, so that empty input still yields the one final block the stream needs. 70000
    // bytes become blocks of 65535 and 4465.
    do {
        const std::size_t len = std::min(kStoredBlockMax, raw.size() - pos);
        const bool final = pos + len == raw.size();
        z.push_back(final ? '\x01' : '\x00');
        // Length and its complement go low byte first, unlike the other numbers here: 300 is
        // written 2C 01 D3 FE.
        z.push_back(static_cast<char>(len & 0xFFu));
        z.push_back(static_cast<char>(len >> 8));
        z.push_back(static_cast<char>(~len & 0xFFu));
        z.push_back(static_cast<char>((~len >> 8) & 0xFFu));
        z.append(raw, pos, len);
        pos += len;
    } while (pos < raw.size());
    // The checksum covers the raw bytes, not the block headers.
    put_be32(z, adler32(raw));
    return z;
}

}  // namespace

std::string encode_png(int width, int height, const PackedPixel* pixels, int scale) {
    // A scale of zero or less would break the divisions below, so it is treated as 1.
    if (scale < 1) scale = 1;
    const int out_width = width * scale;
    const int out_height = height * scale;
    std::string raw;
    raw.reserve(static_cast<std::size_t>(out_height) * (1 + 3 * static_cast<std::size_t>(out_width)));
    for (int y = 0; y < out_height; ++y) {
        raw.push_back('\0');  // filter type: none
        // Integer division repeats source pixels: at scale 2, output rows 0 and 1 both read source
        // row 0.
        const PackedPixel* row = pixels + static_cast<std::size_t>(y / scale) * width;
        for (int x = 0; x < out_width; ++x) {
            const PackedPixel p = row[x / scale];
            raw.push_back(static_cast<char>((p >> 16) & 0xFFu));
            raw.push_back(static_cast<char>((p >> 8) & 0xFFu));
            raw.push_back(static_cast<char>(p & 0xFFu));
        }
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_be32(header, static_cast<std::uint32_t>(out_width));
    put_be32(header, static_cast<std::uint32_t>(out_height));
    // Built from a character list because the zero bytes would end a C string early.
    header += std::string{'\x08', '\x02', '\x00', '\x00', '\x00'};  // 8-bit RGB, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", std::string());
    return png;
}

bool write_png(const std::string& path, int width, int height, const PackedPixel* pixels, int scale,
               std::string& error) {
    const std::string bytes = encode_png(width, height, pixels, scale);
    // Written by explicit size, as the bytes contain zeros.
    return minimise::write_file_atomically(
        path, [&](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }, error);
}

}  // namespace density
