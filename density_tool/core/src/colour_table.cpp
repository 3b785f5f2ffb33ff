/*
 * Finds, reads and applies the table that turns a density level into a packed pixel. A search
 * record names the folders to look in, the candidates are built from it in order of preference,
 * and the first one that opens is read. The result also carries a sentence saying which file was
 * used and whether it was short.
 */
#include "density_core/colour_table.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace density {

PackedPixel packed_colour(const ColourEntry& entry) {
    return entry.red * 65536u + entry.green * 256u + entry.blue;
}

PackedPixel level_colour(const ColourTable& table, int level) {
    // Levels outside the table take its first or last entry, so callers may pass a computed level
    // unchecked.
    if (level < 0) level = 0;
    if (level > kColourEntries - 1) level = kColourEntries - 1;
    return packed_colour(table[static_cast<std::size_t>(level)]);
}

int read_colour_table(std::istream& in, ColourTable& table) {
    // Filling first gives the entries after a short or damaged file a defined colour. A triple
    // that breaks off halfway is dropped whole and not counted.
    table.fill(ColourEntry{});
    int read = 0;
    while (read < kColourEntries) {
        unsigned red = 0, green = 0, blue = 0;
        if (!(in >> red >> green >> blue)) break;  // end of file or an item that is not a number
        table[static_cast<std::size_t>(read)] = ColourEntry{red, green, blue};
        ++read;
    }
    return read;
}

#ifndef SORVAN_INSTALLED_COLOUR_TABLE
#define SORVAN_INSTALLED_COLOUR_TABLE ""
#endif

ColourTableSearch default_colour_table_search() {
    ColourTableSearch search;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read the folder stays empty, and both candidates derived from it drop
    // out.
    if (!ec) search.executable_folder = exe.parent_path().string();
    search.installed_table = SORVAN_INSTALLED_COLOUR_TABLE;
    return search;
}

std::vector<std::string> colour_table_candidates(const ColourTableSearch& search) {
    std::vector<std::string> candidates;
    // The working folder must stay at index 0: load_colour_table words its description by that
    // index.
    if (search.working_folder.empty() || search.working_folder == ".")
        candidates.emplace_back(kColourTableName);
    else
        candidates.push_back((std::filesystem::path(search.working_folder) / kColourTableName).string());
    if (!search.executable_folder.empty()) {
        const std::filesystem::path bin(search.executable_folder);
        candidates.push_back((bin / kColourTableName).string());
        // An installed tree moved to another prefix keeps bin/ and share/sorvan/ side by side.
        candidates.push_back((bin.parent_path() / "share" / "sorvan" / kColourTableName).lexically_normal().string());
    }
    if (!search.installed_table.empty()) candidates.push_back(search.installed_table);
    return candidates;
}

LoadedColourTable load_colour_table(const ColourTableSearch& search) {
    LoadedColourTable loaded;
    loaded.table.fill(ColourEntry{});
    const auto candidates = colour_table_candidates(search);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidates[i], ec)) continue;
        std::ifstream in(candidates[i]);
        // Only a missing or unopenable file passes the search on. One that opens ends it, even
        // when it holds fewer than 256 colours.
        if (!in) continue;
        loaded.path = candidates[i];
        loaded.entries_read = read_colour_table(in, loaded.table);
        loaded.description = "Colour table: " + loaded.path +
                             (i == 0 ? " (working folder)" : " (shipped with the program)");
        if (loaded.entries_read < kColourEntries)
            loaded.description += "; it holds " + std::to_string(loaded.entries_read) +
                                  " of 256 colours, the rest are white";
        return loaded;
    }
    loaded.description = std::string("No colour table \"") + kColourTableName +
                         "\" in the working folder or shipped with the program; every colour is white";
    return loaded;
}

}  // namespace density
