// Motion: animations of widgets' own properties (place, size, opacity, viewport, colour) and of
// any value, with easing curves, springs, callbacks, sequences and parallel groups.
// Handles share one running animation; the engine keeps it alive while it runs. Widgets stay
// the host's: deleting one cancels its animations. Any thread, never while holding the display
// manager's lock; callbacks run on the timer's thread (or VyAnimateTick's caller).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "vyrel/animate.h"
#include "vyrel/export.h"

class CWidget;
class CContainerWidget;

namespace vyrel {

namespace motion {
struct Node;
}

// How an animation's progress (0 to 1 over its duration) becomes the share of the way covered.
// A spring instead follows a damped oscillator and lasts until it rests.
class VYREL_API Easing {
  public:
    static Easing Linear();
    // x1 and x2 are kept to [0, 1]; y1 and y2 are free, so a curve may overshoot.
    static Easing CubicBezier(float x1, float y1, float x2, float y2);
    // "ease", "ease-in", "ease-out", "ease-in-out"; any other name is linear.
    static Easing Named(const char* name);
    // Stiffness (N/m), damping (N·s/m), mass (kg); a pixel counts as a metre. Rests when within
    // 0.5 of the target and moving slower than 0.5 per second; the duration is ignored.
    static Easing Spring(float stiffness, float damping, float mass);

    // The share of the way covered at progress t (for a spring: 1, it has no fixed curve).
    float At(float t) const;
    bool IsSpring() const { return m_kind == Kind::Spring; }

    enum class Kind { Linear, Bezier, Spring };
    Kind m_kind = Kind::Linear;
    float m_a = 0, m_b = 0, m_c = 1, m_d = 1; // bezier x1 y1 x2 y2, or spring k c m
};

class Animation;
class Timeline;

// One running (or ready) property animation. Copies are handles to the same animation.
// Setters count before Start; later calls are ignored.
class VYREL_API Animation {
  public:
    // Container coordinates of the widget's top-left corner.
    static Animation Move(CWidget& widget, int x, int y);
    static Animation Resize(CWidget& widget, int w, int h);
    // 0 transparent to 255 opaque; a container fades with everything inside it.
    static Animation Fade(CWidget& widget, int alpha);
    // The viewport's top-left corner, its size kept; clamped to what the viewport may show.
    static Animation Scroll(CContainerWidget& container, int x, int y);
    // The background colour, 0x00BBGGRR.
    static Animation Colour(CWidget& widget, int colour);
    // Any value: apply is called with each tick's value, under the same locks.
    static Animation Value(float from, float to, std::function<void(float)> apply);

    Animation Duration(int milliseconds);
    Animation Delay(int milliseconds);
    Animation Ease(const Easing& easing);
    // count plays in all (-1 forever); alternate plays every second one backwards.
    Animation Repeat(int count, bool alternate);
    // Once per run: true when it reached its end (or Finish), false when cancelled, replaced
    // by another animation of the same property, or its widget was deleted.
    Animation OnDone(std::function<void(bool completed)> done);
    Animation Start();

    // The property keeps its current value; the callback gets false.
    void Cancel();
    void Pause();
    void Resume();
    // Jumps to the end (applied and painted), then the callback gets true.
    void Finish();
    // Started and not ended yet (paused counts as running).
    bool IsRunning() const;

    std::shared_ptr<motion::Node> m_pNode;
};

// Animations and timelines run one after another (Sequence) or together (Parallel).
class VYREL_API Timeline {
  public:
    // Either kind of member.
    struct Member {
        Member(const Animation& animation) : m_pNode(animation.m_pNode) {}
        Member(const Timeline& timeline) : m_pNode(timeline.m_pNode) {}
        std::shared_ptr<motion::Node> m_pNode;
    };
    static Timeline Sequence(std::initializer_list<Member> members);
    static Timeline Parallel(std::initializer_list<Member> members);
    static Timeline Sequence(const std::vector<Member>& members);
    static Timeline Parallel(const std::vector<Member>& members);

    // Stretches the whole timeline to this length (none of its members a spring).
    Timeline Duration(int milliseconds);
    Timeline Delay(int milliseconds);
    // Warps the timeline's time (none of its members a spring; never runs time backwards).
    Timeline Ease(const Easing& easing);
    Timeline Repeat(int count, bool alternate);
    Timeline OnDone(std::function<void(bool completed)> done);
    Timeline Start();

    void Cancel();
    void Pause();
    void Resume();
    void Finish();
    bool IsRunning() const;

    std::shared_ptr<motion::Node> m_pNode;
};

} // namespace vyrel

// How many property animations (and timelines) are started and not ended yet, paused ones
// included: a host that paces ticks itself keeps ticking while this or VyAnimateTick's count is
// above 0.
VYREL_C_API int VyCountPropertyAnimations(void);
