#pragma once
// The transition density map as a figure for the command line (drawn with cairo, no Qt): the
// cells with their cutoff lines at 2 x 2 pixels, FRET before down the left (0.0 at the top, as the
// window shows it), FRET after along the bottom, and the colour table as a scale of density
// relative to the map's highest cell, as the window's exported map has them.

#include <string>

#include "density_core/colour_table.h"
#include "density_core/map_geometry.h"

namespace density {

// The PNG bytes; throws std::runtime_error when cairo cannot draw or encode it.
std::string map_figure_png(const MapImage& map, const ColourTable& table);

}  // namespace density
