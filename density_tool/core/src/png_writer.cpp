#include "density_core/png_writer.h"
