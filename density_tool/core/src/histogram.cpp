#include "density_core/histogram.h"
