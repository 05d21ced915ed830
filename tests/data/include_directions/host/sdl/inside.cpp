// Host code reaching into the library's internals.
#include "vyrel/widget.h"
#include "src/widgets/widget_internal.h"
