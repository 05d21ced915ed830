// The process-wide motion engine: the running animations, which one holds each widget
// property, and the callbacks waiting for the paint. Guarded by the animation engine's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "src/motion/motion_internal.h"
#include "vyrel/geometry.h"

namespace vyrel::motion {

struct PropertyKey {
    CWidget* widget;
    Property property;
    bool operator==(const PropertyKey&) const = default;
};

struct PropertyKeyHash {
    size_t operator()(const PropertyKey& key) const {
        return std::hash<const void*>()(key.widget) * 31 + static_cast<size_t>(key.property);
    }
};

class Engine {
  public:
    void StartRoot(const std::shared_ptr<Node>& node);
    void Cancel(Node& node);
    void Finish(Node& node);
    void Resume(Node& node);

    // The tick: advances every root, applies, repaints.
    void Advance(double milliseconds);
    // Runs the queued callbacks unless a step is under way (it runs them after its paint).
    void RunCallbacks();
    void WidgetGoing(void* widget);
    void CancelAll();

    // For leaves: the property they take over, and what they leave.
    Leaf* Claim(Leaf& leaf);
    void Release(Leaf& leaf);
    void Queue(Node& node, bool completed);
    void AddDirty(CWidget* widget, const _WRect& area);

    int RunningCount() const;
    void Register(const std::shared_ptr<Leaf>& leaf);
    bool m_bRepaint = true;

  private:
    struct Callback {
        std::shared_ptr<Node> node; // kept alive until its callback has run
        std::function<void(bool)> done;
        bool completed;
    };
    struct Dirty {
        CWidget* widget;
        _WRect area;
    };
    void Compact();
    void Paint();

    std::vector<std::shared_ptr<Node>> m_Roots;
    std::unordered_map<PropertyKey, Leaf*, PropertyKeyHash> m_Holders;
    // Every leaf naming a widget, started or not, so that a widget that goes orphans them all;
    // leaves that went are pruned as the table grows.
    std::unordered_multimap<const void*, std::weak_ptr<Leaf>> m_ByWidget;
    size_t m_nPruneAt = 64;
    std::vector<Callback> m_Callbacks;
    std::vector<Dirty> m_Dirty;
    int m_nStepping = 0; // steps under way: callbacks wait for their paint
    bool m_bRunningCallbacks = false;
    double m_fLastClock = -1;
};

Engine& engine();

} // namespace vyrel::motion
