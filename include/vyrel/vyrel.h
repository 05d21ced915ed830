// Umbrella header: every public header of the library.
// Include this, or the family headers one by one.
// Each family header says who owns what and which threads may call it.
#pragma once

#include "vyrel/export.h"
#include "vyrel/platform.h"
#include "vyrel/gdi.h"
#include "vyrel/commonobject.h"
#include "vyrel/geometry.h"
#include "vyrel/model.h"
#include "vyrel/mmtimer.h"
