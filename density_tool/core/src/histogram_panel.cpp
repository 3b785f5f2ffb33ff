#include "density_core/histogram_panel.h"
