#include "density_core/gaussian_fit.h"
