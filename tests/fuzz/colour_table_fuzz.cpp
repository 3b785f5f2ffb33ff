// Any bytes as a colour table: every entry stays a valid colour and every density level maps
// inside the table.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "density_core/colour_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    density::ColourTable table{};
    const int entries = density::read_colour_table(in, table);
    if (entries < 0 || entries > density::kColourEntries) std::abort();
    for (int level : {-1000, -1, 0, 128, 255, 256, 100000}) density::level_colour(table, level);
    return 0;
}
