#include "density_core/circles.h"
