// What an animation tick calls in the layer above (the property animations), which installs
// it: the engine knows no widget. Also the process-wide animation scale both layers read.
// Nothing here owns anything; the hooks stay valid while installed and are called with the
// tick lock held, advance and widget_going with the engine lock held too.
#pragma once

namespace vyrel::animation {

struct TickHooks {
    // Advances by that many milliseconds (negative: measured from the monotonic clock),
    // applying and repainting what changed.
    void (*advance)(double milliseconds);
    // After the tick's flush: the callbacks of what ended.
    void (*settle)();
    // A widget is going: its animations end at once.
    void (*widget_going)(void* widget);
    // Every animation ends at once (VyCancelAllAnimations), engine lock held.
    void (*cancel_all)();
};
// Null uninstalls.
void set_tick_hooks(const TickHooks* hooks);
const TickHooks* tick_hooks();

// Durations are multiplied by it; 0 means every animation ends at its next tick.
float animation_scale();
// Milliseconds VyAnimateTick advances by: the timer's period, or 16 before it first started.
int engine_period();

} // namespace vyrel::animation
