// The motion engine on the animation engine's ticks, and the handles hosts hold.
#include "src/motion/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/sys/lock_order.h"
#include "src/animation/animate_internal.h"
#include "src/animation/tick_hooks.h"
#include "vyrel/widget.h"

namespace vyrel::motion {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double clock_ms() {
    using namespace std::chrono;
    // The steady clock never runs backwards, so a change of the system time can't disturb a
    // measured step.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The animation engine's lock guards all of motion: a tick already holds it, and hosts follow
// its one rule (never taken while holding the display manager's lock).
struct EngineScope : vyrel::sys::RankedLock<std::recursive_mutex> {
    // The display's lock is handed over only when lock order checking is on; otherwise it is null
    // and surface_lock isn't called.
    EngineScope()
        : RankedLock(ProcessAnimateEngine().GetLock(), vyrel::sys::LockRank::engine,
                     vyrel::sys::kLockOrderCheck ? surface_lock() : nullptr) {}
    static std::recursive_mutex* surface_lock() {
        CDisplayManage* display = vyrel::display::published_display();
        return display ? display->m_pLock : nullptr;
    }
};

void hook_advance(double milliseconds) {
    engine().Advance(milliseconds);
}
void hook_settle() {
    engine().RunCallbacks();
}
void hook_widget_going(void* widget) {
    engine().WidgetGoing(widget);
}
void hook_cancel_all() {
    engine().CancelAll();
}

// Static storage, because the tick side is given only the address of this table.
const vyrel::animation::TickHooks g_hooks{&hook_advance, &hook_settle, &hook_widget_going,
                                          &hook_cancel_all};

// Connects the engine during static initialisation and disconnects it during static destruction,
// through the one object g_installer.
struct HookInstaller {
    HookInstaller() { vyrel::animation::set_tick_hooks(&g_hooks); }
    ~HookInstaller() { vyrel::animation::set_tick_hooks(nullptr); }
} g_installer;

} // namespace

// Never destroyed: ticks and widgets that go during static destruction still reach it.
Engine& engine() {
    static Engine* const instance = new Engine;
    return *instance;
}

void set_repaint(bool repaint) {
    EngineScope lock;
    // Only AddDirty reads this flag: while it is off no new areas are collected, but those already
    // collected are still painted.
    engine().m_bRepaint = repaint;
}

int running_count() {
    EngineScope lock;
    return engine().RunningCount();
}

int Engine::RunningCount() const {
    int n = 0;
    // Counts the nodes in the root list, so a running timeline adds 1 there, not one for each
    // member.
    for (const std::shared_ptr<Node>& root : m_Roots)
        n += root->Active() ? 1 : 0;
    return n;
}

// Lets WidgetGoing find the leaves of a widget. The map holds weak references, so registering
// doesn't keep an animation alive; leaves without a widget have nothing to be told.
void Engine::Register(const std::shared_ptr<Leaf>& leaf) {
    if (!leaf->m_pWidget)
        return;
    // Expired entries are swept only when the map reaches a limit, which is then set to twice what
    // survived, at least 64. With 100 survivors the next sweep comes at 200, so the cost stays
    // small per registration.
    if (m_ByWidget.size() >= m_nPruneAt) {
        std::erase_if(m_ByWidget, [](const auto& entry) { return entry.second.expired(); });
        m_nPruneAt = std::max<size_t>(64, 2 * m_ByWidget.size());
    }
    m_ByWidget.emplace(leaf->m_pWidget, leaf);
}

// Makes the leaf the one holder of its widget and property and returns the leaf it displaced, or
// null when there was none or it already held the place. The displaced leaf keeps its
// m_bHoldsProperty flag; dealing with that leaf is left to the caller.
Leaf* Engine::Claim(Leaf& leaf) {
    Leaf*& holder = m_Holders[PropertyKey{leaf.m_pWidget, leaf.m_property}];
    Leaf* previous = holder == &leaf ? nullptr : holder;
    holder = &leaf;
    leaf.m_bHoldsProperty = true;
    return previous;
}

void Engine::Release(Leaf& leaf) {
    if (!leaf.m_bHoldsProperty)
        return;
    leaf.m_bHoldsProperty = false;
    auto it = m_Holders.find(PropertyKey{leaf.m_pWidget, leaf.m_property});
    // A displaced leaf still has its flag set when it gets here, and must not erase the entry of
    // the leaf that took its place.
    if (it != m_Holders.end() && it->second == &leaf)
        m_Holders.erase(it);
}

void Engine::Queue(Node& node, bool completed) {
    // The entry shares ownership of the node, which therefore lives until its callback has run
    // even if every handle is gone. Nodes without a callback queue nothing, as calling an empty
    // std::function throws.
    if (node.m_Done)
        m_Callbacks.push_back(Callback{node.shared_from_this(), node.m_Done, completed});
}

void Engine::AddDirty(CWidget* widget, const _WRect& area) {
    if (m_bRepaint)
        m_Dirty.push_back(Dirty{widget, area});
}

void Engine::Paint() {
    if (m_Dirty.empty())
        return;
    std::vector<Dirty> dirty;
    // Painting works on a list of its own, so an area added by a repaint goes to m_Dirty and
    // doesn't disturb the loop.
    dirty.swap(m_Dirty);
    // One repaint per widget, however many of its properties moved.
    std::sort(dirty.begin(), dirty.end(),
              [](const Dirty& a, const Dirty& b) { return a.widget < b.widget; });
    // Sorting put equal widgets side by side. With three entries for one widget and one for the
    // next, j runs to 3, the three areas become one, and i continues at 3.
    for (size_t i = 0; i < dirty.size();) {
        _WRect area = dirty[i].area;
        size_t j = i + 1;
        for (; j < dirty.size() && dirty[j].widget == dirty[i].widget; ++j) {
            _WRect both;
            UnionRect(&both, &area, &dirty[j].area);
            area = both;
        }
        if (area.w > 0 && area.h > 0)
            dirty[i].widget->InvalidateScreenArea(&area);
        i = j;
    }
    dirty.clear();
    if (m_Dirty.empty())
        m_Dirty.swap(dirty); // keeps the storage for the next tick
}

// Drops roots that are no longer active. While a step is under way it does nothing, since erasing
// would shift the list under the index in Advance; the callers compact again after the step.
void Engine::Compact() {
    if (m_nStepping > 0)
        return;
    std::erase_if(m_Roots, [](const std::shared_ptr<Node>& root) {
        if (root->Active())
            return false;
        // Cleared so that a later StartRoot puts the node in the list again.
        root->m_bRoot = false;
        return true;
    });
}

// One tick: works out the elapsed time, steps every active root and repaints what moved. Callbacks
// of nodes that end are only queued here; they run from the settle hook or the next call that
// reaches RunCallbacks. A negative argument means the time is measured by the clock.
void Engine::Advance(double milliseconds) {
    const double now = clock_ms();
    double dt = milliseconds;
    if (milliseconds < 0)
        dt = m_fLastClock < 0 ? 0 : std::max(0.0, now - m_fLastClock);
    m_fLastClock = now;
    if (m_Roots.empty())
        return;
    const float scale = vyrel::animation::animation_scale();
    // The scale stretches time: at scale 2 a tick of 16 ms moves animations on by 8, so they take
    // twice as long. Scale 0 gives the same endless step that Finish uses, and avoids a division
    // by zero.
    dt = scale == 0 ? kInfinity : dt / scale;
    vyrel::animation::SurfaceLock lock;
    // Widgets destroyed under the surface lock while this tick waited for it.
    vyrel::animation::settle_going_widgets();
    // While this is above zero, Compact and RunCallbacks return at once, so nothing is erased and
    // no callback runs in the middle of the loop.
    ++m_nStepping;
    // Goes by index and reads the size each time, because a step may start another root and make
    // the vector reallocate. The node pointer stays good, as only the shared pointers move.
    for (size_t i = 0; i < m_Roots.size(); ++i) {
        Node* root = m_Roots[i].get();
        if (root->Active())
            root->Advance(*this, dt);
    }
    Paint();
    --m_nStepping;
    Compact();
}

void Engine::RunCallbacks() {
    // A nested call leaves its entries to the loop already running, so callbacks run one after
    // another and in the order they were queued.
    if (m_nStepping > 0 || m_bRunningCallbacks)
        return;
    m_bRunningCallbacks = true;
    // A callback may queue more (it starts, cancels or deletes): they run in this loop.
    for (size_t i = 0; i < m_Callbacks.size(); ++i) {
        // Moved out first: the callback may queue another entry, and the growing vector would
        // invalidate a reference into it.
        Callback callback = std::move(m_Callbacks[i]);
        callback.done(callback.completed);
    }
    // Emptied only after the loop, since erasing on the way would upset the index.
    m_Callbacks.clear();
    m_bRunningCallbacks = false;
    Compact();
}

// Starting a node that is already active changes nothing. Otherwise the node joins the list,
// begins, and callbacks queued by then run before this returns, unless a step or another callback
// is in progress.
void Engine::StartRoot(const std::shared_ptr<Node>& node) {
    if (node->Active())
        return;
    // With a last reading 10 seconds old, the first measured step would be 10000 ms and a short
    // animation would jump to its end.
    if (RunningCount() == 0)
        m_fLastClock = clock_ms(); // idle time is no animation's
    // A node that ended during a step may still be in the list, as Compact was held off; the flag
    // prevents a second entry, which would advance it twice a tick.
    if (!node->m_bRoot) {
        node->m_bRoot = true;
        m_Roots.push_back(node);
    }
    node->m_bPaused = false;
    node->Begin(*this, false);
    Compact();
    RunCallbacks();
}

void Engine::Cancel(Node& node) {
    node.End(*this, false);
    Compact();
    RunCallbacks();
}

// Takes the node to its end with one endless step, painted like a tick. A node that isn't active
// is left alone, so finishing twice does no harm.
void Engine::Finish(Node& node) {
    if (!node.Active())
        return;
    node.m_bPaused = false;
    {
        // The inner block gives up this hold on the surface lock before compacting and running
        // callbacks.
        vyrel::animation::SurfaceLock lock;
        ++m_nStepping;
        node.Advance(*this, kInfinity);
        Paint();
        --m_nStepping;
    }
    Compact();
    RunCallbacks();
}

void Engine::WidgetGoing(void* widget) {
    auto range = m_ByWidget.equal_range(widget);
    // Strong references are gathered first: End may drop the last other owner of a leaf, and the
    // map entries are erased before the leaves are ended.
    std::vector<std::shared_ptr<Leaf>> leaves;
    for (auto it = range.first; it != range.second; ++it)
        if (std::shared_ptr<Leaf> leaf = it->second.lock())
            leaves.push_back(std::move(leaf));
    m_ByWidget.erase(range.first, range.second);
    for (const std::shared_ptr<Leaf>& leaf : leaves) {
        leaf->m_bOrphaned = true;
        leaf->End(*this, false);
        // Set to null only after End, because Release builds its key from this pointer and
        // couldn't find the entry without it.
        leaf->m_pWidget = nullptr;
    }
    // Otherwise the next Paint would call InvalidateScreenArea on a widget that is gone.
    std::erase_if(m_Dirty, [&](const Dirty& d) { return d.widget == widget; });
    Compact();
    RunCallbacks();
}

void Engine::CancelAll() {
    // Callbacks may start more; past this many rounds the rest end without another chance.
    for (int round = 0; round < 64 && RunningCount() > 0; ++round) {
        // A copy, so that the nodes stay alive and the loop stays valid whatever ending one does
        // to m_Roots.
        std::vector<std::shared_ptr<Node>> roots = m_Roots;
        for (const std::shared_ptr<Node>& root : roots)
            root->End(*this, false);
        Compact();
        RunCallbacks();
    }
    // What a tick ended just before is still queued for that tick's settling, which may come
    // after this returns: told now, so that every callback has run when this returns.
    RunCallbacks();
}

// --- Handles ---------------------------------------------------------------------------------

namespace {

// Builds the node behind a handle; nothing moves until Start. The leaf is registered already here,
// so that a widget destroyed between making and starting the animation still reaches it through
// WidgetGoing.
Animation make_leaf(Property property, CWidget* widget, int channels, float a, float b, float c) {
    auto leaf = std::make_shared<Leaf>();
    leaf->m_property = property;
    leaf->m_pWidget = widget;
    leaf->m_nChannels = channels;
    leaf->m_Target[0] = a, leaf->m_Target[1] = b, leaf->m_Target[2] = c;
    // A widget destroyed while the engine was busy is forgotten at its next entry, by address:
    // forgotten first, so that a new widget made at that address keeps this animation.
    vyrel::animation::settle_going_widgets();
    {
        EngineScope lock;
        engine().Register(leaf);
    }
    Animation handle;
    handle.m_pNode = leaf;
    return handle;
}

// Setters count only before the first start.
template <typename Handle, typename Set> Handle configure(const Handle& handle, Set set) {
    if (handle.m_pNode) {
        EngineScope lock;
        // Tested under the engine's lock, so a start on another thread can't slip in between test
        // and change. Once the node has left Ready, the setter is ignored without notice.
        if (handle.m_pNode->m_state == Node::State::Ready)
            set(*handle.m_pNode);
    }
    // The returned handle shares the same node, which is why setters can be chained and earlier
    // copies see the change.
    return handle;
}

void start(const std::shared_ptr<Node>& node) {
    if (!node)
        return;
    // As in make_leaf, widgets already gone are forgotten before the engine's lock is taken here.
    vyrel::animation::settle_going_widgets();
    EngineScope lock;
    engine().StartRoot(node);
}

// Runs a call on a node under the engine's lock. A handle without a node makes it do nothing.
template <typename Call> void with_engine(const std::shared_ptr<Node>& node, Call call) {
    if (!node)
        return;
    EngineScope lock;
    call(engine(), *node);
}

// What an animation and a timeline handle share: the calls on their node.
void set_repeat(Node& n, int count, bool alternate) {
    // Negative counts are all stored as -1 and 0 becomes 1; a count of 3 stays 3.
    n.m_nCount = count < 0 ? -1 : std::max(1, count);
    n.m_bAlternate = alternate;
}
void cancel(const std::shared_ptr<Node>& node) {
    with_engine(node, [](Engine& e, Node& n) { e.Cancel(n); });
}
void set_paused(const std::shared_ptr<Node>& node, bool paused) {
    // Only sets the flag: no callback is queued and the node stays in the root list. StartRoot and
    // Finish clear it again.
    with_engine(node, [paused](Engine&, Node& n) { n.m_bPaused = paused; });
}
void finish(const std::shared_ptr<Node>& node) {
    with_engine(node, [](Engine& e, Node& n) { e.Finish(n); });
}
bool running(const std::shared_ptr<Node>& node) {
    bool active = false;
    with_engine(node, [&](Engine&, Node& n) { active = n.Active(); });
    return active;
}

// The group shares ownership of its members' nodes, so the handles passed in may go away. Members
// without a node are skipped, and an empty list gives an empty group.
Timeline make_group(bool sequence, const Timeline::Member* first, size_t count) {
    auto group = std::make_shared<Group>();
    group->m_bSequence = sequence;
    group->m_Easing = Easing::Linear();
    for (size_t i = 0; i < count; ++i)
        if (first[i].m_pNode && first[i].m_pNode != group)
            group->m_Members.push_back(first[i].m_pNode);
    Timeline handle;
    handle.m_pNode = group;
    return handle;
}

} // namespace

} // namespace vyrel::motion

namespace vyrel {

using motion::Node;
using motion::Property;

Animation Animation::Move(CWidget& widget, int x, int y) {
    return motion::make_leaf(Property::Move, &widget, 2, float(x), float(y), 0);
}
Animation Animation::Resize(CWidget& widget, int w, int h) {
    return motion::make_leaf(Property::Resize, &widget, 2, float(w), float(h), 0);
}
Animation Animation::Fade(CWidget& widget, int alpha) {
    // An alpha of 300 is animated to 255 and one of -5 to 0.
    return motion::make_leaf(Property::Fade, &widget, 1, float(std::clamp(alpha, 0, 255)), 0, 0);
}
Animation Animation::Scroll(CContainerWidget& container, int x, int y) {
    return motion::make_leaf(Property::Scroll, &container, 2, float(x), float(y), 0);
}
Animation Animation::Colour(CWidget& widget, int colour) {
    // One channel per byte, lowest byte first: 0x112233 gives the targets 51, 34 and 17, so each
    // component moves on its own.
    return motion::make_leaf(Property::Colour, &widget, 3, float(colour & 0xFF),
                             float((colour >> 8) & 0xFF), float((colour >> 16) & 0xFF));
}
// Has no widget, so Register passes it over and no WidgetGoing ever ends it: whatever apply
// captures must outlive the animation, or the caller must cancel it first.
Animation Animation::Value(float from, float to, std::function<void(float)> apply) {
    Animation handle = motion::make_leaf(Property::None, nullptr, 1, to, 0, 0);
    auto* leaf = static_cast<motion::Leaf*>(handle.m_pNode.get());
    leaf->m_fFrom = std::isfinite(from) ? from : 0;
    // Replaces the target given to make_leaf, which may be NaN or infinite. No lock is needed,
    // since the handle hasn't left this function and the engine kept no reference to the leaf.
    leaf->m_Target[0] = std::isfinite(to) ? to : 0;
    leaf->m_Apply = std::move(apply);
    return handle;
}

Animation Animation::Duration(int milliseconds) {
    return motion::configure(*this, [&](Node& n) { n.m_nDuration = std::max(0, milliseconds); });
}
Animation Animation::Delay(int milliseconds) {
    return motion::configure(*this, [&](Node& n) { n.m_nDelay = std::max(0, milliseconds); });
}
Animation Animation::Ease(const Easing& easing) {
    return motion::configure(*this, [&](Node& n) { n.m_Easing = easing; });
}
Animation Animation::Repeat(int count, bool alternate) {
    return motion::configure(*this, [&](Node& n) { motion::set_repeat(n, count, alternate); });
}
Animation Animation::OnDone(std::function<void(bool)> done) {
    // The callback is moved in only if the node is still Ready, and replaces one set before.
    return motion::configure(*this, [&](Node& n) { n.m_Done = std::move(done); });
}
Animation Animation::Start() {
    motion::start(m_pNode);
    return *this;
}
void Animation::Cancel() {
    motion::cancel(m_pNode);
}
void Animation::Pause() {
    motion::set_paused(m_pNode, true);
}
void Animation::Resume() {
    motion::set_paused(m_pNode, false);
}
void Animation::Finish() {
    motion::finish(m_pNode);
}
bool Animation::IsRunning() const {
    return motion::running(m_pNode);
}

Timeline Timeline::Sequence(std::initializer_list<Member> members) {
    return motion::make_group(true, members.begin(), members.size());
}
Timeline Timeline::Parallel(std::initializer_list<Member> members) {
    return motion::make_group(false, members.begin(), members.size());
}
Timeline Timeline::Sequence(const std::vector<Member>& members) {
    return motion::make_group(true, members.data(), members.size());
}
Timeline Timeline::Parallel(const std::vector<Member>& members) {
    return motion::make_group(false, members.data(), members.size());
}

Timeline Timeline::Duration(int milliseconds) {
    return motion::configure(*this, [&](Node& n) {
        n.m_nDuration = std::max(0, milliseconds);
        // Records that a length was set explicitly, even one of 0. The cast relies on make_group
        // having put a Group in the handle.
        static_cast<motion::Group&>(n).m_bStretched = true;
    });
}
Timeline Timeline::Delay(int milliseconds) {
    return motion::configure(*this, [&](Node& n) { n.m_nDelay = std::max(0, milliseconds); });
}
Timeline Timeline::Ease(const Easing& easing) {
    return motion::configure(*this, [&](Node& n) {
        n.m_Easing = easing;
        // A spring is stored but not applied as easing: At gives 1 for any time between the ends,
        // so the whole timeline would jump to its finish.
        static_cast<motion::Group&>(n).m_bEased = !easing.IsSpring();
    });
}
Timeline Timeline::Repeat(int count, bool alternate) {
    return motion::configure(*this, [&](Node& n) { motion::set_repeat(n, count, alternate); });
}
Timeline Timeline::OnDone(std::function<void(bool)> done) {
    return motion::configure(*this, [&](Node& n) { n.m_Done = std::move(done); });
}
Timeline Timeline::Start() {
    motion::start(m_pNode);
    return *this;
}
void Timeline::Cancel() {
    motion::cancel(m_pNode);
}
void Timeline::Pause() {
    motion::set_paused(m_pNode, true);
}
void Timeline::Resume() {
    motion::set_paused(m_pNode, false);
}
void Timeline::Finish() {
    motion::finish(m_pNode);
}
bool Timeline::IsRunning() const {
    return motion::running(m_pNode);
}

} // namespace vyrel

int VyCountPropertyAnimations(void) {
    // Waits for the engine's lock, so the count is never taken halfway through a change made under
    // it.
    return vyrel::motion::running_count();
}
