// Property animations and timelines: how each moves on in time.
#include <algorithm>
#include <cmath>
#include <limits>

#include "src/motion/easing.h"
#include "src/motion/engine.h"
#include "vyrel/widget.h"

namespace vyrel::motion {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A forever-repeating run whose iterations take no time would never give the step back.
constexpr int kMostIterationsPerStep = 100000;

// A value that is not finite becomes 0, and the clamp keeps the result within an int. Halves round
// away from zero: 2.5 gives 3 and -2.5 gives -3.
int rounded(double value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
}

// How close a spring must come to rest, in the units of the property: half a pixel, half an
// alpha step or colour level; half a percent of the way for any other value.
double rest_distance(const Leaf& leaf) {
    if (leaf.m_property != Property::None)
        return 0.5;
    // From 0 to 10 this is 0.05. The floor keeps the distance above zero when start and target are
    // the same.
    return std::max(0.005 * std::fabs(double(leaf.m_Target[0]) - leaf.m_Start[0]), 1e-4);
}

} // namespace

// --- Leaf ------------------------------------------------------------------------------------

void Leaf::ReadCurrent(float* values) const {
    CWidget* w = m_pWidget;
    switch (m_property) {
    case Property::Move:
        values[0] = float(w->m_Rect.x), values[1] = float(w->m_Rect.y);
        break;
    case Property::Resize:
        values[0] = float(w->m_Rect.w), values[1] = float(w->m_Rect.h);
        break;
    case Property::Fade:
        values[0] = float(w->GetAlpha());
        break;
    case Property::Scroll: {
        _WRect view;
        w->GetViewPort(&view);
        values[0] = float(view.x), values[1] = float(view.y);
        break;
    }
    case Property::Colour: {
        const int c = w->m_nBackgroundColor;
        // The lowest byte comes first: 0x302010 reads as 16, 32, 48. Apply packs the channels in
        // the same order.
        values[0] = float(c & 0xFF), values[1] = float((c >> 8) & 0xFF);
        values[2] = float((c >> 16) & 0xFF);
        break;
    }
    case Property::None:
        break;
    }
}

void Leaf::Begin(Engine& engine, bool reversed) {
    // This sets Ended directly, without End, so no callback is queued. Hold then hands the whole
    // step back, which lets a sequence go on past this member.
    if (m_bOrphaned) {
        m_state = State::Ended;
        return;
    }
    m_bReversed = reversed;
    m_nIteration = 0;
    // While a delay runs the property is not claimed and nothing is read from the widget. Both
    // happen in Activate, so the run starts from the values found when the delay is over.
    m_fDelayLeft = m_nDelay;
    m_state = State::Waiting;
    if (m_fDelayLeft <= 0)
        Activate(engine);
}

void Leaf::Activate(Engine& engine) {
    m_state = State::Running;
    m_fElapsed = 0;
    if (m_property == Property::None) {
        // A value animation has its own ends; backwards it runs from its end to its start.
        m_Start[0] = m_bReversed ? m_Target[0] : m_fFrom;
        m_End[0] = m_bReversed ? m_fFrom : m_Target[0];
        m_Value[0] = m_Start[0];
        m_Velocity[0] = m_StartVelocity[0] = 0;
        StartIteration();
        return;
    }
    double start[3], velocity[3] = {0, 0, 0};
    // Copied before the loop below overwrites m_Start, as a backward run needs it for its end.
    // After a run from 0 to 100, the backward run starts at the current 100 and ends at the saved
    // 0. With no earlier run it heads for m_Target.
    const double previousStart[3] = {m_Start[0], m_Start[1], m_Start[2]};
    if (Leaf* previous = engine.Claim(*this)) {
        // Retargeted: on from where the other one is now, as fast as it goes.
        for (int i = 0; i < m_nChannels; ++i) {
            start[i] = previous->m_Value[i];
            velocity[i] = previous->m_Velocity[i];
        }
        // The displaced run ends as not completed. Its callback is only queued here, not called.
        previous->End(engine, false);
    } else {
        // With no other run to take over from, the widget's own values are the start and the
        // velocity stays zero.
        float current[3] = {0, 0, 0};
        ReadCurrent(current);
        for (int i = 0; i < m_nChannels; ++i)
            start[i] = current[i];
    }
    for (int i = 0; i < m_nChannels; ++i) {
        // Backwards, a run goes back to where the forward run came from.
        m_End[i] = m_bReversed && m_bHasRun ? previousStart[i] : m_Target[i];
        m_Start[i] = start[i];
        m_Value[i] = start[i];
        m_Velocity[i] = velocity[i];
        m_StartVelocity[i] = velocity[i];
    }
    // Set only after the loop, which asks whether there was a run before this one.
    m_bHasRun = true;
    StartIteration();
}

// Sets how long the coming iteration lasts: the duration for a curve, or the time to come to rest
// for a spring, which depends on the distance and the starting velocity. It therefore needs
// m_Start, m_End, m_StartVelocity and m_nIteration set beforehand.
void Leaf::StartIteration() {
    m_fElapsed = 0;
    if (!m_Easing.IsSpring()) {
        m_fLength = std::max(0, m_nDuration);
        return;
    }
    const bool back = m_bAlternate && (m_nIteration % 2 == 1);
    double x0[3], v0[3];
    for (int i = 0; i < m_nChannels; ++i) {
        const double from = back ? m_End[i] : m_Start[i], to = back ? m_Start[i] : m_End[i];
        // The spring works on the offset from its target: going from 0 to 100 starts at -100 and
        // settles at 0. Evaluate adds the target back.
        x0[i] = from - to;
        // Velocity taken over from another run counts in the first iteration only; later ones
        // start at rest. Evaluate must make the same choice, or the length would not fit the
        // motion.
        v0[i] = m_nIteration == 0 ? m_StartVelocity[i] : 0;
    }
    m_fLength = spring_rest_time(m_Easing.m_a, m_Easing.m_b, m_Easing.m_c, x0, v0, m_nChannels,
                                 rest_distance(*this));
}

void Leaf::Evaluate() {
    const bool back = m_bAlternate && (m_nIteration % 2 == 1);
    for (int i = 0; i < m_nChannels; ++i) {
        const double from = back ? m_End[i] : m_Start[i], to = back ? m_Start[i] : m_End[i];
        if (m_Easing.IsSpring()) {
            const double v0 = m_nIteration == 0 ? m_StartVelocity[i] : 0;
            // Elapsed time is in milliseconds, while the spring takes seconds, in line with
            // velocities per second.
            const SpringState s = spring_at(m_Easing.m_a, m_Easing.m_b, m_Easing.m_c, from - to, v0,
                                            m_fElapsed / 1000);
            m_Value[i] = to + s.x;
            m_Velocity[i] = s.v;
            continue;
        }
        // A run of no length counts as finished, which also avoids dividing by zero.
        const double p = m_fLength > 0 ? std::clamp(m_fElapsed / m_fLength, 0.0, 1.0) : 1.0;
        m_Value[i] = from + (to - from) * m_Easing.At(float(p));
        // The slope of the curve here, for a spring that takes over.
        constexpr double h = 1e-3;
        // At either end the window is cut to the curve's range, so at p = 0 it spans 0 to 0.001.
        // Dividing by the actual width keeps the slope right.
        const double p0 = std::max(0.0, p - h), p1 = std::min(1.0, p + h);
        const double slope =
            p1 > p0 ? (m_Easing.At(float(p1)) - m_Easing.At(float(p0))) / (p1 - p0) : 0;
        // Turns the slope per unit of progress into units per second: a straight line from 0 to
        // 100 in 500 ms has slope 1, giving 100 * 1 * 1000 / 500 = 200.
        m_Velocity[i] = m_fLength > 0 ? (to - from) * slope * 1000 / m_fLength : 0;
    }
}

double Leaf::Length() const {
    if (m_Easing.IsSpring() || m_nCount < 0)
        return kInfinity;
    // The delay counts once, not per iteration: delay 100, duration 300 and count 2 make 700. A
    // count of 0 plays once.
    return m_nDelay + double(std::max(0, m_nDuration)) * std::max(1, m_nCount);
}

std::optional<double> Node::Hold(double& dt, bool& due) {
    due = false;
    if (m_state == State::Ended || m_state == State::Ready)
        return dt;
    // Tested before the delay is counted down, so a pause stops the delay too.
    if (m_bPaused)
        return -1;
    if (m_state == State::Waiting) {
        // With 10 ms of delay left and a step of 16, this reaches -6, and the run gets the
        // remaining 6 ms.
        m_fDelayLeft -= dt;
        if (m_fDelayLeft > 0)
            return -1;
        dt = std::isinf(dt) ? dt : -m_fDelayLeft;
        due = true;
    }
    return std::nullopt;
}

double Leaf::Advance(Engine& engine, double dt) {
    bool due = false;
    if (std::optional<double> held = Hold(dt, due))
        return *held;
    if (due) {
        Activate(engine);
        if (m_state != State::Running)
            return dt;
    }
    // Zero plays once; a negative count repeats forever.
    const int count = m_nCount == 0 ? 1 : m_nCount;
    for (int steps = 0;; ++steps) {
        // An infinite dt is left as it is and returned, so the next member of a sequence is run to
        // its end too. An endless run is put on an even iteration, so it stops at m_End even when
        // it alternates.
        if (std::isinf(dt) || steps == kMostIterationsPerStep) {
            // To the end at once: where the last iteration stops.
            if (count > 0)
                m_nIteration = count - 1;
            else
                m_nIteration -= m_nIteration % 2; // forever: a forward iteration
            m_fElapsed = m_fLength;
            break;
        }
        // One step may cross several iterations. With length 100, 90 elapsed and a step of 230,
        // the sum is 320; 220, 120 and then 20 carry over, and the fourth iteration stands at 20.
        // Only the values where the step lands are applied.
        m_fElapsed += dt;
        if (m_fElapsed < m_fLength) {
            Evaluate();
            Apply(engine);
            return -1;
        }
        dt = m_fElapsed - m_fLength;
        if (count > 0 && m_nIteration + 1 >= count) {
            m_fElapsed = m_fLength;
            break;
        }
        ++m_nIteration;
        StartIteration();
    }
    // The exact end is written instead of evaluated, since a spring has only come close to it.
    // Alternating with a count of 2, the last iteration runs back and stops at m_Start.
    const bool back = m_bAlternate && (m_nIteration % 2 == 1);
    for (int i = 0; i < m_nChannels; ++i) {
        m_Value[i] = back ? m_Start[i] : m_End[i];
        m_Velocity[i] = 0;
    }
    Apply(engine);
    End(engine, true);
    return dt;
}

void Leaf::End(Engine& engine, bool completed) {
    // Makes a second End harmless: a run queues its callback once, and a leaf that never began
    // queues none.
    if (!Active())
        return;
    m_state = State::Ended;
    engine.Release(*this);
    engine.Queue(*this, completed);
}

void Leaf::Apply(Engine& engine) {
    int v[3];
    for (int i = 0; i < m_nChannels; ++i)
        v[i] = rounded(m_Value[i]);
    if (m_property == Property::None) {
        // A value animation gets the unrounded value, on each step, changed or not.
        if (m_Apply)
            m_Apply(float(m_Value[0]));
        return;
    }
    CWidget* w = m_pWidget;
    if (!w)
        return;
    _WRect before;
    // Taken before the widget changes, so that the area it leaves is repainted as well.
    w->GetRectAsScreen(&before);
    switch (m_property) {
    case Property::Move:
    case Property::Resize: {
        _WRect r = w->m_Rect;
        if (m_property == Property::Move) {
            if (r.x == v[0] && r.y == v[1])
                return;
            r.x = v[0], r.y = v[1];
        } else {
            // A spring can overshoot below zero, which is no valid size.
            v[0] = std::max(0, v[0]), v[1] = std::max(0, v[1]);
            if (r.w == v[0] && r.h == v[1])
                return;
            r.w = v[0], r.h = v[1];
        }
        w->SetRect(&r, true);
        if (!m_pWidget)
            return; // a listener of the rectangle deleted it
        _WRect after;
        w->GetRectAsScreen(&after);
        _WRect both;
        UnionRect(&both, &before, &after);
        engine.AddDirty(w, both);
        break;
    }
    case Property::Fade: {
        const int alpha = std::clamp(v[0], 0, 255);
        if (alpha == w->GetAlpha())
            return;
        w->SetAlpha(alpha);
        engine.AddDirty(w, before);
        break;
    }
    case Property::Scroll: {
        _WRect view;
        w->GetViewPort(&view);
        // Content 500 wide in a view of 200 scrolls to 300 at most. The inner max keeps the upper
        // bound from falling below the lower one when the content is smaller than the view.
        const int x = std::clamp(v[0], 0, std::max(0, w->m_Rect.w - view.w));
        const int y = std::clamp(v[1], 0, std::max(0, w->m_Rect.h - view.h));
        if (x == view.x && y == view.y)
            return;
        view.x = x, view.y = y;
        w->SetViewPort(&view);
        engine.AddDirty(w, _WRect{before.x, before.y, view.w, view.h});
        break;
    }
    case Property::Colour: {
        // Each channel is clamped before packing, as an overshoot past 255 would spill into its
        // neighbour.
        const int colour = std::clamp(v[0], 0, 255) | std::clamp(v[1], 0, 255) << 8 |
                           std::clamp(v[2], 0, 255) << 16;
        if (colour == w->m_nBackgroundColor)
            return;
        w->SetBackgroundColor(colour);
        w->m_bContentDirty = true;
        engine.AddDirty(w, before);
        break;
    }
    case Property::None:
        break;
    }
    // Reached only when the widget was given a new value; the early returns above skip it.
    m_bHasApplied = true;
}

// --- Group -----------------------------------------------------------------------------------

void Group::ForEachLeaf(const std::function<void(Leaf&)>& visit) {
    for (const std::shared_ptr<Node>& m : m_Members)
        m->ForEachLeaf(visit);
}

double Group::Length() const {
    if (m_nCount < 0)
        return kInfinity;
    double natural = 0;
    // Members of 300 and 200 last 500 in sequence and 300 together. One infinite member makes the
    // whole infinite, and a set duration then has no effect.
    for (const std::shared_ptr<Node>& m : m_Members)
        natural = m_bSequence ? natural + m->Length() : std::max(natural, m->Length());
    const double one = m_bStretched && std::isfinite(natural) ? double(m_nDuration) : natural;
    return m_nDelay + one * std::max(1, m_nCount);
}

void Group::Begin(Engine& engine, bool reversed) {
    m_bReversed = reversed;
    m_nIteration = 0;
    m_fDelayLeft = m_nDelay;
    m_state = State::Waiting;
    if (m_fDelayLeft <= 0) {
        m_state = State::Running;
        StartIteration(engine);
    }
}

void Group::StartIteration(Engine& engine) {
    // Two reversals cancel out: the odd iteration of an alternating group that is itself played
    // backwards runs forwards.
    m_bBackwards = m_bReversed != (m_bAlternate && m_nIteration % 2 == 1);
    m_fOuter = 0;
    m_fInnerDone = 0;
    m_fNatural = 0;
    for (const std::shared_ptr<Node>& m : m_Members)
        m_fNatural = m_bSequence ? m_fNatural + m->Length() : std::max(m_fNatural, m->Length());
    m_nCurrent = 0;
    if (m_Members.empty())
        return;
    // A sequence begins only its first member, or its last when backwards. AdvanceMembers begins
    // each other one when its turn comes, so that it starts from the values its predecessor left.
    if (m_bSequence)
        m_Members[m_bBackwards ? m_Members.size() - 1 : 0]->Begin(engine, m_bBackwards);
    else
        for (const std::shared_ptr<Node>& m : m_Members)
            m->Begin(engine, m_bBackwards);
}

double Group::Inner() const {
    // The warp needs the members' length: with a spring or a forever member inside, time runs
    // straight through.
    if (!(m_bStretched || m_bEased) || !std::isfinite(m_fNatural))
        return m_fOuter;
    const double length = m_bStretched ? std::max(0, m_nDuration) : m_fNatural;
    if (length <= 0)
        return m_fNatural;
    // Members lasting 400 in a duration of 800 stand at 100 after 200 ms without an easing: p is
    // 0.25. From p = 1 on the full length is returned, whatever the curve gives there.
    const double p = std::min(1.0, m_fOuter / length);
    const double eased = m_bEased && !m_Easing.IsSpring() ? m_Easing.At(float(p)) : p;
    return m_fNatural * (p >= 1 ? 1.0 : eased);
}

double Group::AdvanceMembers(Engine& engine, double dt) {
    if (m_bSequence) {
        const size_t n = m_Members.size();
        while (m_nCurrent < n) {
            Node& m = *m_Members[m_bBackwards ? n - 1 - m_nCurrent : m_nCurrent];
            const double left = m.Advance(engine, dt);
            if (left < 0)
                return -1;
            // Time a member did not use goes to the next: with a step of 50 and 20 to go, the next
            // one gets 30 in the same step.
            dt = left;
            if (++m_nCurrent < n)
                m_Members[m_bBackwards ? n - 1 - m_nCurrent : m_nCurrent]->Begin(engine,
                                                                                 m_bBackwards);
        }
        return dt;
    }
    double least = dt;
    bool all = true;
    for (size_t i = 0; i < m_Members.size(); ++i) {
        Node& m = *m_Members[i];
        // Members that ended in an earlier step have no say in the time left over. Of those ending
        // now the longest decides: leftovers of 10 and 4 give 4.
        if (!m.Active())
            continue;
        const double left = m.Advance(engine, dt);
        if (left < 0)
            all = false;
        else
            least = std::min(least, left);
    }
    return all ? least : -1;
}

double Group::Advance(Engine& engine, double dt) {
    bool due = false;
    if (std::optional<double> held = Hold(dt, due))
        return *held;
    if (due) {
        m_state = State::Running;
        StartIteration(engine);
    }
    const int count = m_nCount == 0 ? 1 : m_nCount;
    for (int steps = 0;; ++steps) {
        double left;
        const bool warped = (m_bStretched || m_bEased) && std::isfinite(m_fNatural);
        if (std::isinf(dt)) {
            left = AdvanceMembers(engine, dt);
        } else if (warped) {
            m_fOuter += dt;
            const double inner = Inner();
            // Members take time steps, not positions, so they get the growth since the last step.
            // A curve that dips back gives 0, and they wait until it passes its highest point so
            // far.
            const double given = std::max(0.0, inner - m_fInnerDone);
            m_fInnerDone = std::max(m_fInnerDone, inner);
            left = AdvanceMembers(engine, given);
            const double length = m_bStretched ? std::max(0, m_nDuration) : m_fNatural;
            // The members end as the warped time reaches its end: what is left is outside time.
            if (left < 0 && m_fOuter >= length)
                left = AdvanceMembers(engine, kInfinity); // rounding left them a hair short
            if (left >= 0)
                left = std::max(0.0, m_fOuter - length);
        } else {
            left = AdvanceMembers(engine, dt);
        }
        if (left < 0)
            return -1;
        // Noted before dt is overwritten: an endless group told to run to its end stops after the
        // current iteration instead of looping.
        const bool infinite = std::isinf(dt);
        dt = left;
        if ((count > 0 && m_nIteration + 1 >= count) || (count < 0 && infinite) ||
            steps == kMostIterationsPerStep) {
            m_state = State::Running; // End below acts on running runs only
            End(engine, true);
            return dt;
        }
        ++m_nIteration;
        StartIteration(engine);
    }
}

void Group::End(Engine& engine, bool completed) {
    if (!Active())
        return;
    m_state = State::Ended;
    // Members end first, so their callbacks are queued ahead of the group's own. Those that have
    // ended or not yet begun ignore the call.
    for (const std::shared_ptr<Node>& m : m_Members)
        m->End(engine, completed);
    engine.Queue(*this, completed);
}

} // namespace vyrel::motion
