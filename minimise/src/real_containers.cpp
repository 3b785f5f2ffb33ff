// The containers are header-only; this unit keeps the library's file list in one shape.
#include "minimise/real_containers.h"
