#include "density_core/map_geometry.h"
