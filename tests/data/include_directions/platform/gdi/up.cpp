// The platform knowing a part of the library above it.
#include "src/display/region.h"
