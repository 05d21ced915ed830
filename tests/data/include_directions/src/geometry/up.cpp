// Geometry knowing the widgets built on it.
#include "vyrel/widget.h"
