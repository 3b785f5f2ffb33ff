#include "density_core/density_tool_state.h"
