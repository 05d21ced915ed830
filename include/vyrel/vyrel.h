// Umbrella header: every public header of the library.
// Include this, or the family headers one by one.
// Each family header says who owns what and which threads may call it.
#pragma once

#include "vyrel/export.h"
#include "vyrel/platform.h"
#include "vyrel/gdi.h"
#include "vyrel/keys.h"
#include "vyrel/commonobject.h"
#include "vyrel/geometry.h"
#include "vyrel/model.h"
#include "vyrel/mmtimer.h"
#include "vyrel/animate.h"
#include "vyrel/winsocket.h"
#include "vyrel/drawhtml.h"
#include "vyrel/widget.h"
#include "vyrel/displaymanage.h"
#include "vyrel/memdc.h"
#include "vyrel/vybitmap.h"
#include "vyrel/constraint.h"
#include "vyrel/gridmenu.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/cmaskwidget.h"
#include "vyrel/motion.h"
#include "vyrel/focus.h"
#include "vyrel/style.h"
#include "vyrel/signal.h"
#include "vyrel/button.h"
