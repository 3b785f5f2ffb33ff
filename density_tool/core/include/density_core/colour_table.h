#pragma once
// The colour table that turns the 256 density levels into colours; entry 255 also colours every
// line drawn over the map (cutoffs, circle outlines).

#include <array>
#include <istream>
#include <string>
#include <vector>

#include "density_core/map_geometry.h"

namespace density {

inline constexpr int kColourEntries = 256;
inline constexpr const char* kColourTableName = "shrcol.tbl";

struct ColourEntry {
    unsigned red = 255;
    unsigned green = 255;
    unsigned blue = 255;
};

using ColourTable = std::array<ColourEntry, kColourEntries>;

// red * 65536 + green * 256 + blue, added after shifting and not masked, as stored tables expect.
PackedPixel packed_colour(const ColourEntry& entry);

// The colour of density level k; levels outside 0..255 (negative counts can give them) take entry 0
// below and entry 255 above, so the table is never addressed outside its range.
PackedPixel level_colour(const ColourTable& table, int level);

// Reads whitespace-separated unsigned triples into entries 0, 1, ...; an entry counts only when all
// three numbers were read. Stops at the end, at the first item that is not a number, or after
// entry 255. Every entry not read completely is white. Returns the number of complete entries.
int read_colour_table(std::istream& in, ColourTable& table);

// Where the table comes from: "shrcol.tbl" in the working folder first, then the table shipped
// beside the executable, then share/sorvan/ next to the executable's folder (an install moved to
// another prefix), then the one in the data folder this build was configured with.
struct ColourTableSearch {
    std::string working_folder = ".";   // folder searched first
    std::string executable_folder;      // folder of the running program; empty skips this place
    std::string installed_table;        // full path of the installed table; empty skips it
};

// The default search: the current working folder, the folder of /proc/self/exe and the data path
// this build was configured with.
ColourTableSearch default_colour_table_search();

// The candidate paths of a search, in the order they are tried.
std::vector<std::string> colour_table_candidates(const ColourTableSearch& search);

struct LoadedColourTable {
    ColourTable table{};      // all white when no file was found
    std::string path;         // the file in use; empty when none was found
    int entries_read = 0;     // complete entries read from it
    std::string description;  // one line for the user: which table is in use, or that none was found
};

// Reads the first candidate that can be opened (a present but short or broken file still counts:
// its missing entries are white).
LoadedColourTable load_colour_table(const ColourTableSearch& search);

}  // namespace density
