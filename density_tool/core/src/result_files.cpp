#include "density_core/result_files.h"
