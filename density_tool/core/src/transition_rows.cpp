#include "density_core/transition_rows.h"
