// The parameter records cross the interface: their layout is fixed, and checked here.
#include <cstddef>
#include <cstdint>

#include "vyrel/animate.h"

// The kind records extend the common part by inheritance, which offsetof accepts with a warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

#define VY_FIELD_AT(record, field, offset)                                                         \
    static_assert(offsetof(record, field) == (offset), #record "::" #field " moved")

// Each assertion pins one member's byte offset, so a reordered, inserted or resized member stops
// the build rather than shifting data under a caller. The common part comes first, then the
// members each kind record adds behind it. These four sit at the same offsets whatever the pointer
// size.
VY_FIELD_AT(ANIMATE_PARAM_T_struct, type, 0);
VY_FIELD_AT(ANIMATE_PARAM_T_struct, speed, 4);
VY_FIELD_AT(ANIMATE_PARAM_T_struct, acceleration, 8);
VY_FIELD_AT(ANIMATE_PARAM_T_struct, reserved, 12);
#if UINTPTR_MAX > 0xFFFFFFFFu
VY_FIELD_AT(ANIMATE_PARAM_T_struct, thread, 16);
VY_FIELD_AT(ANIMATE_PARAM_T_struct, surface, 24);
VY_FIELD_AT(ANIMATE_PARAM_T_struct, widget, 32);
static_assert(sizeof(ANIMATE_PARAM_T_struct) == 40);
// The members of every kind record are measured from the end of the common part. Three 8-byte
// members from offset 16 end at 16 + 24 = 40.
constexpr size_t kKind = 40;
#else
VY_FIELD_AT(ANIMATE_PARAM_T_struct, thread, 16);
VY_FIELD_AT(ANIMATE_PARAM_T_struct, surface, 20);
VY_FIELD_AT(ANIMATE_PARAM_T_struct, widget, 24);
static_assert(sizeof(ANIMATE_PARAM_T_struct) == 28);
// With 4-byte members the same sum is 16 + 12 = 28.
constexpr size_t kKind = 28;
#endif

// For example, endX is at 48 with 64-bit pointers and at 36 with 32-bit ones.
VY_FIELD_AT(ANIMATE_MOVE_PARAM_T, startX, kKind);
VY_FIELD_AT(ANIMATE_MOVE_PARAM_T, startY, kKind + 4);
VY_FIELD_AT(ANIMATE_MOVE_PARAM_T, endX, kKind + 8);
VY_FIELD_AT(ANIMATE_MOVE_PARAM_T, endY, kKind + 12);
VY_FIELD_AT(ANIMATE_SLIP_PARAM_T, reserved, kKind);
VY_FIELD_AT(ANIMATE_SLIP_PARAM_T, distance, kKind + 4);
VY_FIELD_AT(ANIMATE_SLIP_PARAM_T, direction, kKind + 8);
VY_FIELD_AT(ANIMATE_TICK_TICK_T, ticks, kKind);
VY_FIELD_AT(ANIMATE_FLIP_PARAM_T, startAngle, kKind);
VY_FIELD_AT(ANIMATE_FLIP_PARAM_T, endAngle, kKind + 4);
VY_FIELD_AT(ANIMATE_FLIP_PARAM_T, viewDistance, kKind + 8);
VY_FIELD_AT(ANIMATE_ZOOM_PARAM_T, endScale, kKind);
VY_FIELD_AT(ANIMATE_ZOOM_PARAM_T, zoomIn, kKind + 4);
VY_FIELD_AT(ANIMATE_ZOOM_PARAM_T, factor, kKind + 8);

#undef VY_FIELD_AT
#pragma GCC diagnostic pop
