#include "density_core/colour_table.h"
