// The motion engine's nodes (a property animation, a timeline) and what tests and benchmarks
// reach of it. Nodes are owned by their handles, their timeline and, while running, the
// engine; everything here is guarded by the animation engine's lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "vyrel/motion.h"

namespace vyrel::motion {

class Engine;

enum class Property { None, Move, Resize, Fade, Scroll, Colour };

struct Node : std::enable_shared_from_this<Node> {
    virtual ~Node() = default;

    enum class State { Ready, Waiting, Running, Ended };

    // Starts a run (reversed: played backwards, for a timeline that alternates).
    virtual void Begin(Engine& engine, bool reversed) = 0;
    // Moves on by dt milliseconds (infinite: to the end). The time left over when it ended
    // within this step, or -1 while it runs on.
    virtual double Advance(Engine& engine, double dt) = 0;
    // Ends this run and every member's run under way; their callbacks are queued.
    virtual void End(Engine& engine, bool completed) = 0;
    // Milliseconds a run lasts, infinite when not known in advance (springs, forever).
    virtual double Length() const = 0;
    virtual void ForEachLeaf(const std::function<void(struct Leaf&)>& visit) = 0;

    bool Active() const { return m_state == State::Waiting || m_state == State::Running; }
    // The start every Advance shares: what it returns when there is nothing to step (dt when
    // ended or never started, -1 when paused or still waiting), else nothing, with `due` true
    // when the delay ran out in this step and dt cut to the time past it.
    std::optional<double> Hold(double& dt, bool& due);

    int m_nDelay = 0;
    int m_nCount = 1;
    bool m_bAlternate = false;
    std::function<void(bool)> m_Done;
    Easing m_Easing = Easing::Named("ease");
    int m_nDuration = 300;

    State m_state = State::Ready;
    bool m_bPaused = false;
    bool m_bReversed = false;
    bool m_bRoot = false; // started by its own Start, so listed by the engine
    double m_fDelayLeft = 0;
    int m_nIteration = 0;
};

struct Leaf : Node {
    void Begin(Engine& engine, bool reversed) override;
    double Advance(Engine& engine, double dt) override;
    void End(Engine& engine, bool completed) override;
    double Length() const override;
    void ForEachLeaf(const std::function<void(Leaf&)>& visit) override { visit(*this); }

    // Takes the property over from the current values, and sets the run's first iteration.
    void Activate(Engine& engine);
    void StartIteration();
    // Values at the iteration's elapsed time.
    void Evaluate();
    void Apply(Engine& engine);
    void ReadCurrent(float* values) const;

    Property m_property = Property::None;
    CWidget* m_pWidget = nullptr;
    std::function<void(float)> m_Apply;
    bool m_bOrphaned = false; // its widget went: it never runs again
    int m_nChannels = 1;
    float m_Target[3] = {0, 0, 0};
    // This run's ends: from (the values when it took the property) and to.
    double m_Start[3] = {0, 0, 0};
    double m_End[3] = {0, 0, 0};
    double m_Value[3] = {0, 0, 0};
    double m_Velocity[3] = {0, 0, 0}; // per second
    double m_StartVelocity[3] = {0, 0, 0};
    double m_fElapsed = 0;
    double m_fLength = 0;
    int m_Applied[3] = {0, 0, 0};
    bool m_bHasApplied = false;
    bool m_bHasRun = false;
    double m_fFrom = 0; // a value animation's start
    bool m_bHoldsProperty = false;
};

struct Group : Node {
    void Begin(Engine& engine, bool reversed) override;
    double Advance(Engine& engine, double dt) override;
    void End(Engine& engine, bool completed) override;
    double Length() const override;
    void ForEachLeaf(const std::function<void(Leaf&)>& visit) override;

    void StartIteration(Engine& engine);
    double AdvanceMembers(Engine& engine, double dt);
    double Inner() const;

    bool m_bSequence = true;
    std::vector<std::shared_ptr<Node>> m_Members;
    bool m_bStretched = false; // a Duration was set
    bool m_bEased = false;     // an Ease was set
    size_t m_nCurrent = 0;
    bool m_bBackwards = false; // this iteration
    double m_fOuter = 0;       // this iteration's time, outside the warp
    double m_fInnerDone = 0;   // the members' time given so far
    double m_fNatural = 0;     // the members' length this iteration
};

// For benchmarks: apply values but paint nothing (the paint's cost is measured apart).
void set_repaint(bool repaint);
// Animations started and not ended yet (tests).
int running_count();

} // namespace vyrel::motion
