#include "density_core/density_grid.h"
