#include "density_core/cutoffs.h"
