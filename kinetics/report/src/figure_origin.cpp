/*
 * Inserts text into the bytes of a finished PNG or SVG and returns a new string; the picture data
 * is copied unchanged. For a PNG, each pair becomes a chunk built from a big-endian length, the
 * body and its CRC, which put_u32 and crc32 supply. Input without the expected header comes back
 * as it was.
 */
#include "figure_origin.h"

#include <array>
#include <cstdint>

namespace kinetics::figure {
namespace {

// The CRC-32 that PNG uses, one table lookup per byte; the table is built on the first call and
// then shared. The bytes 123456789 give 0xCBF43926.
std::uint32_t crc32(const std::string& bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::string xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string png_with_text(const std::string& png, const std::vector<std::pair<std::string, std::string>>& text) {
    // The signature (8 bytes) and the IHDR chunk (4 + 4 + 13 + 4) come first; text may follow.
    constexpr std::size_t kAfterHeader = 8 + 25;
    if (png.size() < kAfterHeader || png.compare(12, 4, "IHDR") != 0) return png;
    std::string chunks;
    for (const auto& [key, value] : text) {
        // iTXt: uncompressed UTF-8 (paths in a command line need not be Latin-1), no language.
        std::string body = "iTXt" + key + std::string(5, '\0') + value;
        for (char& c : body)
            if (c == '\n') c = ' ';
        // The length leaves out the four type bytes, while the CRC covers them: a key of 8 bytes
        // and a value of 10 give 8 + 5 + 10 = 23.
        put_u32(chunks, static_cast<std::uint32_t>(body.size() - 4));
        chunks += body;
        put_u32(chunks, crc32(body));
    }
    return png.substr(0, kAfterHeader) + chunks + png.substr(kAfterHeader);
}

std::string svg_with_description(const std::string& svg, const std::string& description) {
    const std::size_t open = svg.find("<svg");
    const std::size_t end = open == std::string::npos ? open : svg.find('>', open);
    if (end == std::string::npos) return svg;
    // Placed straight after the opening tag, so the description is the root's first child.
    return svg.substr(0, end + 1) + "\n<desc>" + xml_escaped(description) + "</desc>" + svg.substr(end + 1);
}

}  // namespace kinetics::figure
