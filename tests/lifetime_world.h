// Random sequences of what hosts do, in any order: build windows, widgets and lists, animate
// pictures of widgets, drag and remove rows, delete anything at any moment, stop and restart the
// engine. The test keeps a model of what it has made and deleted, so it never touches what it
// deleted itself; whatever the library still reads of it is a finding of the sanitizers.
//
// Replay one seed with a log of every operation:
//   VYREL_LIFETIME_SEED=<seed> VYREL_LIFETIME_LOG=1 ./lifetime_random_test
// VYREL_LIFETIME_OPS=<n> cuts the sequence short (to find the shortest failing prefix), and
// VYREL_LIFETIME_PENDING=all (or a list of fault numbers, "8,10") lets the runner walk into the
// situations of kPendingFaults as well.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vyrel/animate.h"
#include "widget_scene.h"

namespace lifetime {

using widget_test::ColourContainer;
using widget_test::ColourWidget;
using widget_test::Rect;

// Situations that still reach a known fault of the library. While a fault is open the runner
// steers clear of its situation; the number is the fault's in the list of lifetime faults.
enum class Risk {
    DisplayGoesWhileThreadsAreListed,
    ListenerDeletesWhatIsAnimating,
    TwoThreadsOnOnePicture,
    DeleteWidgetWithPictureInFlight,
    TreeOutlivesItsDisplay,
    DeleteDraggedRow,
    DeleteHoveredRow,
    RootGoesBeforeItsDisplay,
    DisplayMadeWhileTheTimerRuns,
    ListCallsUnderTheSurfaceLock,
    WindowGoesWhileTheTimerRuns,
};

struct PendingFault {
    Risk risk;
    const char*
        fault; // its number among the known lifetime faults, or a name for one not filed yet
    const char* what;
};

// Empty while every situation is safe; a fault found later is listed here until it is fixed.
inline constexpr std::array<PendingFault, 0> kPendingFaults{};

inline bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

// Whether the runner keeps away from the risk: its fault is listed and not let in by
// VYREL_LIFETIME_PENDING.
inline bool avoided(Risk risk) {
    const char* let = std::getenv("VYREL_LIFETIME_PENDING");
    for (const PendingFault& p : kPendingFaults) {
        if (p.risk != risk)
            continue;
        if (!let)
            return true;
        if (std::strcmp(let, "all") == 0)
            return false;
        const std::string list = std::string(",") + let + ",";
        return list.find(std::string(",") + p.fault + ",") == std::string::npos;
    }
    return false;
}

// The seeds the cases run: VYREL_LIFETIME_SEED picks one.
inline std::vector<unsigned> seeds(std::vector<unsigned> defaults) {
    if (const char* s = std::getenv("VYREL_LIFETIME_SEED"))
        return {unsigned(std::strtoul(s, nullptr, 10))};
    return defaults;
}

inline int operation_count(int fallback) {
    const char* s = std::getenv("VYREL_LIFETIME_OPS");
    return s ? std::atoi(s) : fallback;
}

enum class Kind { Root, Box, List, Leaf };

// One widget the test made; the test owns it until it deletes it.
struct Node {
    Kind kind;
    int scene;
    int parent = -1; // the node it was inserted in; -1 when loose (or a root)
    std::unique_ptr<CWidget> widget;
};

// One window with its display manager and root; each goes on its own.
struct SceneState {
    HWND window = nullptr;
    CDisplayManage* display = nullptr;
    int root = -1;
    bool pressed = false; // the mouse button is down over this scene
    int pointerX = 0, pointerY = 0;
};

class World;
using Operation = bool (*)(World&);

struct OperationEntry {
    const char* name;
    int weight;
    Operation run;
};

// Threads the test started, by address, with the widget whose picture they move. Shared with
// the code-5 listener, which runs on the timer's thread in the threaded runs.
struct InFlight {
    std::mutex mutex;
    std::map<CAnimateThread*, int> threads;                   // thread -> node id
    std::map<CAnimateThread*, CMemoryFrameSurface*> pictures; // thread -> the picture it moves
    long started = 0, ended = 0;
};

class World {
  public:
    static constexpr int kWidth = 160, kHeight = 120;

    World(unsigned seed, bool threaded)
        : m_random(seed), m_threaded(threaded), m_bLog(env_flag("VYREL_LIFETIME_LOG")) {
        current() = this;
    }
    ~World() { current() = nullptr; }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world a listener reports to; one at a time.
    static World*& current() {
        static World* world = nullptr;
        return world;
    }

    bool threaded() const { return m_threaded; }
    int pick(int n) { return n <= 0 ? 0 : int(m_random() % unsigned(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    void log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!m_bLog)
            return;
        va_list args;
        va_start(args, format);
        std::fprintf(stderr, "  #%d %s: ", m_nStep.load(), m_pOperation.load());
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
        va_end(args);
    }

    // --- The model ------------------------------------------------------------------------

    std::vector<SceneState> scenes;
    std::map<int, Node> nodes;
    InFlight inFlight;
    bool engineStarted = false;
    // What the next code-5 listener call does, once (stepped runs only).
    enum class Doom { None, DeleteAnimated, DeleteList, TakeThread } doom = Doom::None;

    Node* node(int id) {
        auto it = nodes.find(id);
        return it == nodes.end() ? nullptr : &it->second;
    }
    template <typename W> W* as(int id) { return static_cast<W*>(node(id)->widget.get()); }

    // The scene with a live display manager (one at a time: the engine draws through the last
    // one made), or -1.
    int live_scene() {
        for (size_t i = 0; i < scenes.size(); ++i)
            if (scenes[i].display)
                return int(i);
        return -1;
    }

    // Whether the node hangs, through its parents, from its scene's live root with a live display.
    bool in_live_tree(int id) {
        for (int at = id; at != -1;) {
            Node* n = node(at);
            if (!n)
                return false;
            if (n->kind == Kind::Root)
                return scenes[size_t(n->scene)].root == at && scenes[size_t(n->scene)].display;
            at = n->parent;
        }
        return false;
    }

    // Whether the node's widget may still hold the pointer of a display manager that is gone:
    // it was in a tree whose display was deleted and has not been inserted anywhere since.
    bool display_gone(int id) {
        Node* n = node(id);
        return n && !scenes[size_t(n->scene)].display;
    }

    // A random node of the kind for which test(id) holds, or -1.
    template <typename Test> int any(Kind kind, Test test) {
        std::vector<int> found;
        for (auto& [id, n] : nodes)
            if (n.kind == kind && test(id))
                found.push_back(id);
        return found.empty() ? -1 : found[size_t(pick(int(found.size())))];
    }
    int any(Kind kind) {
        return any(kind, [](int) { return true; });
    }
    std::vector<int> children(int id) {
        std::vector<int> out;
        for (auto& [cid, n] : nodes)
            if (n.parent == id)
                out.push_back(cid);
        return out;
    }

    int add_node(Kind kind, int scene, int parent, std::unique_ptr<CWidget> widget) {
        const int id = m_nNextId++;
        nodes.emplace(id, Node{kind, scene, parent, std::move(widget)});
        return id;
    }

    // Threads still moving a picture of the node (its own, or its list's for a row).
    bool picture_in_flight(int id) {
        {
            std::lock_guard<std::mutex> guard(inFlight.mutex);
            for (auto& [thread, owner] : inFlight.threads)
                if (owner == id)
                    return true;
        }
        Node* n = node(id);
        if (n && n->parent != -1 && node(n->parent)->kind == Kind::List)
            return as<CListWidget>(n->parent)->GetRunningAnimationCount() > 0;
        if (n && n->kind == Kind::List)
            return as<CListWidget>(id)->GetRunningAnimationCount() > 0;
        return false;
    }
    // The node or anything under it has a picture in flight.
    bool subtree_in_flight(int id) {
        if (picture_in_flight(id))
            return true;
        for (int c : children(id))
            if (subtree_in_flight(c))
                return true;
        return false;
    }

    // Deletes the node's widget; its children are then loose, as the library releases them.
    void delete_node(int id) {
        Node* n = node(id);
        log("delete %s %d", kind_name(n->kind), id);
        std::unique_ptr<CWidget> widget = std::move(n->widget);
        for (auto& [cid, c] : nodes)
            if (c.parent == id)
                c.parent = -1;
        if (n->kind == Kind::Root)
            scenes[size_t(n->scene)].root = -1;
        nodes.erase(id);
        {
            std::lock_guard<std::mutex> guard(inFlight.mutex);
            for (auto& [thread, owner] : inFlight.threads)
                if (owner == id)
                    owner = -1;
        }
        widget.reset();
    }

    static const char* kind_name(Kind k) {
        switch (k) {
        case Kind::Root:
            return "root";
        case Kind::Box:
            return "box";
        case Kind::List:
            return "list";
        case Kind::Leaf:
            return "leaf";
        }
        return "?";
    }

    // --- Locks, as the guide gives them to hosts ------------------------------------------

    // The surface lock of the node's display around a tree change, in the threaded runs.
    class Hold {
      public:
        Hold(World& world, int scene) {
            if (world.threaded() && scene >= 0 && world.scenes[size_t(scene)].display)
                m_lock = std::unique_lock<std::recursive_mutex>(
                    world.scenes[size_t(scene)].display->GetSurfaceLock());
        }

      private:
        std::unique_lock<std::recursive_mutex> m_lock;
    };
    // The same around list calls, unless those may not be made under it yet.
    class HoldForList : public Hold {
      public:
        HoldForList(World& world, int scene)
            : Hold(world, avoided(Risk::ListCallsUnderTheSurfaceLock) ? -1 : scene) {}
    };

    // --- The listener ---------------------------------------------------------------------

    static ModelListener& listener() {
        static ModelListener l = [] {
            ModelListener made{};
            made.callback = &World::on_event;
            made.enabled = 1;
            return made;
        }();
        return l;
    }

    void started(CAnimateThread* thread, int id, CMemoryFrameSurface* picture) {
        std::lock_guard<std::mutex> guard(inFlight.mutex);
        inFlight.threads[thread] = id;
        inFlight.pictures[thread] = picture;
        ++inFlight.started;
    }

    // --- The runner -----------------------------------------------------------------------

    // Runs operations drawn by weight until count have been applied (or the deadline passes
    // in the threaded runs).
    template <size_t N> void run(const OperationEntry (&table)[N], int count, double seconds = 0) {
        int total = 0;
        for (const OperationEntry& e : table)
            total += e.weight;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration<double>(seconds > 0 ? seconds : 1e9);
        for (m_nStep = 0; m_nStep < count && std::chrono::steady_clock::now() < deadline;) {
            int draw = pick(total);
            const OperationEntry* e = table;
            while (draw >= e->weight)
                draw -= e++->weight;
            m_pOperation = e->name;
            if (e->run(*this)) {
                ++m_nStep;
                ++m_Applied[e->name];
            }
            if (::testing::Test::HasFatalFailure())
                return;
        }
        m_pOperation = "teardown";
        if (m_bLog)
            for (auto& [name, n] : m_Applied)
                std::fprintf(stderr, "%6d %s\n", n, name.c_str());
    }

    // Read by the threaded runs' watchdog too.
    std::atomic<const char*> m_pOperation{"setup"};
    std::atomic<int> m_nStep{0};

  private:
    static void on_event(void*, ModelEvent* e);

    std::mt19937 m_random;
    bool m_threaded;
    bool m_bLog;
    int m_nNextId = 1;
    std::map<std::string, int> m_Applied;
};

// Whether a list names the widget as its floating, pushed-aside or hovered row.
inline bool named_by_a_list(World& w, CWidget* widget, bool hover) {
    for (auto& [id, n] : w.nodes)
        if (n.kind == Kind::List) {
            auto* list = static_cast<CListWidget*>(n.widget.get());
            World::Hold peek(w, w.display_gone(id) ? -1 : n.scene);
            if (hover ? list->m_Mask.GetTarget() == widget
                      : list->m_pFloatingItem == widget || list->m_pDisplacedItem == widget)
                return true;
        }
    return false;
}

// Whether deleting the node walks into a situation of a pending fault.
inline bool risky_to_delete(World& w, int id) {
    if (avoided(Risk::DeleteWidgetWithPictureInFlight) && w.subtree_in_flight(id))
        return true;
    if (avoided(Risk::TreeOutlivesItsDisplay) && w.display_gone(id) &&
        w.node(id)->kind == Kind::List)
        return true;
    if (avoided(Risk::RootGoesBeforeItsDisplay) && w.node(id)->kind == Kind::Root &&
        !w.display_gone(id))
        return true;
    if (avoided(Risk::DeleteDraggedRow) && named_by_a_list(w, w.as<CWidget>(id), false))
        return true;
    if (avoided(Risk::DeleteHoveredRow) && named_by_a_list(w, w.as<CWidget>(id), true))
        return true;
    return false;
}

// Every thread end: the bookkeeping, then (stepped runs) what a host's listener does: show the
// widget where its picture ended, or delete something when armed to.
inline void World::on_event(void*, ModelEvent* e) {
    World* w = current();
    if (!w || e->code != ANIMATE_EVENT_THREAD_FINISHED)
        return;
    auto* record = *reinterpret_cast<ANIMATE_PARAM_T_struct**>(e->data);
    CAnimateThread* thread = record->thread;
    int owner = -2;
    // Whether another thread still moving the picture keeps it when this one is taken.
    bool shared = false;
    {
        std::lock_guard<std::mutex> guard(w->inFlight.mutex);
        auto it = w->inFlight.threads.find(thread);
        if (it != w->inFlight.threads.end()) {
            owner = it->second;
            w->inFlight.threads.erase(it);
            w->inFlight.pictures.erase(thread);
            ++w->inFlight.ended;
            for (auto& [other, picture] : w->inFlight.pictures)
                shared = shared || picture == record->surface;
        }
    }
    if (w->threaded())
        return;
    if (owner >= 0 && w->in_live_tree(owner)) {
        CWidget* widget = w->as<CWidget>(owner);
        widget->SetVisible(true);
        widget->InvalidateContent(nullptr);
    }
    const Doom doom = w->doom;
    w->doom = Doom::None;
    switch (doom) {
    case Doom::None:
        break;
    case Doom::DeleteAnimated: {
        // The ended picture is still composed by this tick's flush: its widget counts as in
        // flight until then, so while that is avoided another leaf goes.
        int victim = owner;
        if (owner < 0 || !w->node(owner) || avoided(Risk::DeleteWidgetWithPictureInFlight))
            victim =
                w->any(Kind::Leaf, [&](int id) { return id != owner && !risky_to_delete(*w, id); });
        else if (risky_to_delete(*w, owner))
            victim = -1;
        if (victim >= 0)
            w->delete_node(victim);
        break;
    }
    case Doom::DeleteList:
        if (const int list = w->any(Kind::List); list >= 0)
            w->delete_node(list);
        break;
    case Doom::TakeThread: {
        // The host takes one of its ended threads out of the engine and deletes it, with the
        // picture the engine no longer destroys (unless another thread still moves it).
        CMemoryFrameSurface* picture = record->surface;
        const int scene = w->live_scene();
        if (owner == -2 || !ProcessAnimateEngine().RemoveAnimateThread(thread))
            break;
        w->log("take thread %p%s", static_cast<void*>(thread), shared ? "" : " and its picture");
        delete thread;
        if (picture && !shared) {
            if (scene >= 0)
                w->scenes[size_t(scene)].display->RemoveFrameSurface(picture);
            delete picture;
        }
        break;
    }
    }
}

// The guide's closing order, whatever the sequence left: the ticks stop, every animation ends,
// the widgets go, then each display manager and its window.
inline void teardown(World& w) {
    w.m_pOperation = "teardown";
    w.doom = World::Doom::None;
    if (w.engineStarted) {
        VyStopAnimateEngine();
        w.engineStarted = false;
    }
    for (size_t i = 0; i < w.scenes.size(); ++i)
        if (w.scenes[i].pressed && w.scenes[i].display && w.scenes[i].root >= 0) {
            w.scenes[i].pressed = false;
            _WPoint p{w.scenes[i].pointerX, w.scenes[i].pointerY};
            w.as<CWidget>(w.scenes[i].root)
                ->HandleEvent(WEVENT_MOUSE_UP, reinterpret_cast<intptr_t>(&p), 0);
        }
    CAnimateEngine& engine = ProcessAnimateEngine();
    int ticks = 0;
    for (; engine.GetThreadCount() > 0 && ticks < 5000; ++ticks)
        VyAnimateTick();
    EXPECT_EQ(engine.GetThreadCount(), 0) << "animations still listed after " << ticks << " ticks";
    for (Kind kind : {Kind::Leaf, Kind::List, Kind::Box, Kind::Root})
        while (true) {
            const int id = w.any(kind);
            if (id < 0)
                break;
            w.delete_node(id);
        }
    for (SceneState& s : w.scenes) {
        delete s.display;
        if (s.window)
            VyDestroyWindowSurface(s.window);
        s = SceneState{};
    }
    std::lock_guard<std::mutex> guard(w.inFlight.mutex);
    EXPECT_TRUE(w.inFlight.threads.empty())
        << w.inFlight.threads.size() << " started threads never reported their end";
}

// Aborts the process, naming the seed and the operation under way, when a run is not over in
// time: a deadlock then fails as a finding instead of a timeout without a word.
class Watchdog {
  public:
    Watchdog(World& world, unsigned seed, double seconds)
        : m_thread([this, &world, seed, seconds] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_done.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [this] { return m_bOver; }))
                  return;
              std::fprintf(stderr, "seed %u hangs at operation %d (%s)\n", seed,
                           world.m_nStep.load(), world.m_pOperation.load());
              std::abort();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bOver = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bOver = false;
    std::thread m_thread;
};

// --- Operations ------------------------------------------------------------------------------
// Each returns false when the world offers it nothing to act on; the runner then draws again.

namespace ops {

inline _WRect screen_rect(CWidget* w) {
    _WRect r;
    w->GetRectAsScreen(&r);
    return r;
}

// Trees stay small enough that a paint is cheap.
inline bool crowded(World& w) {
    return w.nodes.size() > 60;
}

inline bool new_scene(World& w) {
    if (w.live_scene() != -1 || w.scenes.size() > 40)
        return false;
    if (w.threaded() && w.engineStarted && avoided(Risk::DisplayMadeWhileTheTimerRuns)) {
        VyStopAnimateEngine();
        w.engineStarted = false;
    }
    SceneState s;
    s.window = VyCreateWindowSurface(World::kWidth, World::kHeight);
    s.display = new CDisplayManage(s.window, World::kWidth, World::kHeight);
    const int scene = int(w.scenes.size());
    auto root = std::make_unique<ColourContainer>(RGB(255, 255, 255),
                                                  Rect(0, 0, World::kWidth, World::kHeight));
    root->SetDisplayManage(s.display);
    s.display->RegisterRootContainer(root.get());
    w.scenes.push_back(s);
    w.scenes.back().root = w.add_node(Kind::Root, scene, -1, std::move(root));
    w.log("scene %d, root %d", scene, w.scenes.back().root);
    return true;
}

// A container or list of the live scene's root, or an item of one.
inline int live_container(World& w, Kind kind) {
    return w.any(kind, [&](int id) { return w.in_live_tree(id); });
}

inline bool add_box(World& w) {
    if (crowded(w))
        return false;
    const int scene = w.live_scene();
    if (scene < 0 || w.scenes[size_t(scene)].root < 0)
        return false;
    const int root = w.scenes[size_t(scene)].root;
    const _WRect r = Rect(w.pick(100), w.pick(80), 30 + w.pick(60), 20 + w.pick(50));
    auto box = std::make_unique<ColourContainer>(RGB(200, 210, 220), r);
    World::Hold hold(w, scene);
    w.as<CContainerWidget>(root)->InsertWidget(-1, box.get());
    const int id = w.add_node(Kind::Box, scene, root, std::move(box));
    w.log("box %d {%d,%d,%d,%d}", id, r.x, r.y, r.w, r.h);
    return true;
}

inline bool add_list(World& w) {
    if (crowded(w))
        return false;
    const int scene = w.live_scene();
    if (scene < 0 || w.scenes[size_t(scene)].root < 0)
        return false;
    const int root = w.scenes[size_t(scene)].root;
    _WRect r = Rect(w.pick(90), w.pick(50), 50 + w.pick(60), 40 + w.pick(60));
    auto list = std::make_unique<CListWidget>();
    list->SetBackgroundColor(int(RGB(235, 235, 235)));
    list->m_bAnimatedMoves = !w.chance(20);
    list->SetRect(&r, true); // in no tree yet: nothing else sees it
    World::Hold hold(w, scene);
    w.as<CContainerWidget>(root)->InsertWidget(-1, list.get());
    const int id = w.add_node(Kind::List, scene, root, std::move(list));
    w.log("list %d {%d,%d,%d,%d}", id, r.x, r.y, r.w, r.h);
    return true;
}

inline COLORREF colour(World& w) {
    return RGB(40 + w.pick(200), 40 + w.pick(200), 40 + w.pick(200));
}

inline bool add_leaf(World& w) {
    if (crowded(w))
        return false;
    const int box = live_container(w, Kind::Box);
    if (box < 0)
        return false;
    _WRect area;
    w.as<CWidget>(box)->GetRect(&area);
    const _WRect r = Rect(w.pick(area.w), w.pick(area.h), 6 + w.pick(24), 6 + w.pick(20));
    auto leaf = std::make_unique<ColourWidget>(colour(w), r);
    World::Hold hold(w, w.node(box)->scene);
    w.as<CContainerWidget>(box)->InsertWidget(-1, leaf.get());
    const int id = w.add_node(Kind::Leaf, w.node(box)->scene, box, std::move(leaf));
    w.log("leaf %d in box %d", id, box);
    return true;
}

inline bool add_row(World& w) {
    if (crowded(w))
        return false;
    const int list = live_container(w, Kind::List);
    if (list < 0)
        return false;
    auto row = std::make_unique<ColourWidget>(colour(w), Rect(0, 0, 0, 10 + w.pick(15)));
    const int rows = w.as<CListWidget>(list)->m_ItemContainer.m_nChildCount;
    const int index = w.chance(60) ? -1 : w.pick(rows + 1);
    World::HoldForList hold(w, w.node(list)->scene);
    if (w.as<CListWidget>(list)->AddItem(row.get(), index) != 1)
        return false;
    const int id = w.add_node(Kind::Leaf, w.node(list)->scene, list, std::move(row));
    w.log("row %d in list %d at %d", id, list, index);
    return true;
}

// A loose widget put back into a container or a list of the live scene.
inline bool adopt(World& w) {
    const int leaf = w.any(Kind::Leaf, [&](int id) { return w.node(id)->parent == -1; });
    if (leaf < 0)
        return false;
    const bool toList = w.chance(50);
    const int into = live_container(w, toList ? Kind::List : Kind::Box);
    if (into < 0)
        return false;
    CWidget* widget = w.as<CWidget>(leaf);
    const int scene = w.node(into)->scene;
    if (toList) {
        World::HoldForList hold(w, scene);
        if (w.as<CListWidget>(into)->AddItem(widget, -1) != 1)
            return false;
    } else {
        World::Hold hold(w, scene);
        if (!w.as<CContainerWidget>(into)->InsertWidget(-1, widget))
            return false;
    }
    w.node(leaf)->parent = into;
    w.node(leaf)->scene = scene;
    w.log("leaf %d into %s %d", leaf, toList ? "list" : "box", into);
    return true;
}

// --- Deleting ---

inline bool delete_kind(World& w, Kind kind) {
    const int id = w.any(kind, [&](int n) { return !risky_to_delete(w, n); });
    if (id < 0)
        return false;
    const int scene = w.display_gone(id) ? -1 : w.node(id)->scene;
    if (kind == Kind::List) {
        // As the guide says: a list is destroyed outside the surface lock, where its own
        // destructor takes the engine's lock and then the surface lock to end its animations.
        w.delete_node(id);
    } else {
        World::Hold hold(w, scene);
        w.delete_node(id);
    }
    return true;
}

inline bool delete_leaf(World& w) {
    return delete_kind(w, Kind::Leaf);
}
inline bool delete_box(World& w) {
    return delete_kind(w, Kind::Box);
}
inline bool delete_list(World& w) {
    return delete_kind(w, Kind::List);
}
inline bool delete_root(World& w) {
    return delete_kind(w, Kind::Root);
}

inline bool delete_display(World& w) {
    const int scene = w.live_scene();
    if (scene < 0)
        return false;
    if (w.threaded() && w.engineStarted) {
        // The guide's order: the ticks stop before a display manager goes.
        VyStopAnimateEngine();
        w.engineStarted = false;
    }
    if (avoided(Risk::DisplayGoesWhileThreadsAreListed)) {
        for (int i = 0; i < 2000 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
            VyAnimateTick();
        if (ProcessAnimateEngine().GetThreadCount() > 0)
            return false;
    }
    if (avoided(Risk::TreeOutlivesItsDisplay))
        // Lists cannot outlive their display yet: they go first, as a careful host closes.
        while (true) {
            const int list = w.any(Kind::List, [&](int id) { return w.node(id)->scene == scene; });
            if (list < 0)
                break;
            if (risky_to_delete(w, list))
                return false;
            World::HoldForList hold(w, scene);
            w.delete_node(list);
        }
    SceneState& s = w.scenes[size_t(scene)];
    w.log("display of scene %d", scene);
    delete s.display;
    s.display = nullptr;
    s.pressed = false;
    return true;
}

inline bool destroy_window(World& w) {
    std::vector<int> found;
    for (size_t i = 0; i < w.scenes.size(); ++i)
        if (w.scenes[i].window && (!w.scenes[i].display || !w.threaded() ||
                                   !avoided(Risk::WindowGoesWhileTheTimerRuns) || !w.engineStarted))
            found.push_back(int(i));
    if (found.empty())
        return false;
    SceneState& s = w.scenes[size_t(found[size_t(w.pick(int(found.size())))])];
    w.log("window %p", static_cast<void*>(s.window));
    VyDestroyWindowSurface(s.window);
    s.window = nullptr;
    return true;
}

// --- Pictures in flight ---

// A leaf of the live tree, pictured and hidden as the guide shows; nullptr when none.
inline CMemoryFrameSurface* lift(World& w, int& leaf, _WRect& from) {
    leaf = w.any(Kind::Leaf, [&](int id) { return w.in_live_tree(id); });
    if (leaf < 0)
        return nullptr;
    CWidget* widget = w.as<CWidget>(leaf);
    World::Hold hold(w, w.node(leaf)->scene);
    CMemoryFrameSurface* picture = widget->CreateMemoryFrameSurface(nullptr);
    from = screen_rect(widget);
    if (picture && !w.threaded() && w.chance(70)) {
        widget->SetVisible(false);
        if (CContainerWidget* c = widget->GetContainer())
            c->InvalidateContent(nullptr);
    }
    return picture;
}

template <typename R>
R* record(CAnimateThread* thread, CMemoryFrameSurface* picture, CWidget* widget, float speed,
          float acceleration) {
    auto* r = static_cast<R*>(std::calloc(1, sizeof(R)));
    r->thread = thread;
    r->surface = picture;
    r->widget = widget;
    r->speed = speed;
    r->acceleration = acceleration;
    return r;
}

// Appends one frame of the kind to the thread, with fields any host could pick.
inline const char* add_frame(World& w, int kind, CAnimateThread* t, CMemoryFrameSurface* picture,
                             CWidget* widget, const _WRect& from) {
    switch (kind) {
    case 0: {
        auto* move = record<ANIMATE_MOVE_PARAM_T>(t, picture, widget, float(2 + w.pick(7)),
                                                  float(w.pick(2)));
        const int d = (w.chance(50) ? 1 : -1) * (10 + w.pick(60));
        const bool across = w.chance(50);
        move->startX = from.x, move->startY = from.y;
        move->endX = from.x + (across ? d : 0), move->endY = from.y + (across ? 0 : d);
        AddMoveFrame(move);
        return "move";
    }
    case 1: {
        auto* slip = record<ANIMATE_SLIP_PARAM_T>(t, picture, widget, float(1 + w.pick(5)), 0);
        slip->distance = 5 + w.pick(40);
        slip->direction = w.pick(2);
        AddSlipFrame(slip);
        return "slip";
    }
    case 2: {
        auto* flip = record<ANIMATE_FLIP_PARAM_T>(t, picture, widget, float(10 + w.pick(30)), 0);
        flip->startAngle = 0;
        flip->endAngle = float(w.chance(50) ? 180 : 360);
        flip->viewDistance = float(300 + w.pick(300));
        AddFlipFrame(flip);
        return "flip";
    }
    case 3: {
        auto* zoom = record<ANIMATE_ZOOM_PARAM_T>(t, picture, widget, 0.25f, 0);
        zoom->zoomIn = uint8_t(w.pick(2));
        zoom->factor = zoom->zoomIn ? 0.5f : 1.5f;
        zoom->endScale = 1 + w.pick(2);
        AddZoomFrame(zoom);
        return "zoom";
    }
    default: {
        auto* wait = record<ANIMATE_TICK_TICK_T>(t, nullptr, widget, 0, 0);
        wait->ticks = 1 + w.pick(6);
        AddTickTickFrame(wait);
        return "wait";
    }
    }
}

// One thread of one to three frames on a fresh picture of a leaf.
inline bool animate(World& w) {
    int leaf = -1;
    _WRect from;
    CMemoryFrameSurface* picture = lift(w, leaf, from);
    if (!picture)
        return false;
    CWidget* widget = w.as<CWidget>(leaf);
    CAnimateThread* t = CreateNewAnimateThread(&World::listener());
    std::string kinds;
    for (int frames = 1 + (w.chance(25) ? w.pick(3) : 0); frames > 0; --frames)
        kinds +=
            std::string(add_frame(w, w.pick(frames > 1 ? 5 : 4), t, picture, widget, from)) + " ";
    w.started(t, leaf, picture);
    StartThread(t);
    w.log("%sof leaf %d, thread %p", kinds.c_str(), leaf, static_cast<void*>(t));
    return true;
}

// Two threads on one picture.
inline bool animate_shared(World& w) {
    if (avoided(Risk::TwoThreadsOnOnePicture))
        return false;
    int leaf = -1;
    _WRect from;
    CMemoryFrameSurface* picture = lift(w, leaf, from);
    if (!picture)
        return false;
    CWidget* widget = w.as<CWidget>(leaf);
    for (int i = 0; i < 2; ++i) {
        CAnimateThread* t = CreateNewAnimateThread(&World::listener());
        add_frame(w, w.pick(4), t, picture, widget, from);
        w.started(t, leaf, picture);
        StartThread(t);
    }
    w.log("two threads on a picture of leaf %d", leaf);
    return true;
}

// --- Lists ---

inline int list_with_rows(World& w) {
    return w.any(Kind::List, [&](int id) {
        if (!w.in_live_tree(id))
            return false;
        World::Hold peek(w, w.node(id)->scene);
        return w.as<CListWidget>(id)->m_ItemContainer.m_nChildCount > 0;
    });
}

inline bool remove_row(World& w) {
    const int list = list_with_rows(w);
    if (list < 0)
        return false;
    auto* l = w.as<CListWidget>(list);
    int index;
    CWidget* item;
    {
        World::Hold peek(w, w.node(list)->scene);
        index = w.pick(l->m_ItemContainer.m_nChildCount);
        item = l->m_ItemContainer.GetWidget(index);
    }
    World::HoldForList hold(w, w.node(list)->scene);
    const int done = w.chance(50) ? l->RemoveItem(index) : l->RemoveItem(item);
    if (done != 1)
        return false;
    for (auto& [id, n] : w.nodes)
        if (n.widget.get() == item)
            n.parent = -1;
    w.log("row %d of list %d", index, list);
    return true;
}

inline bool scroll_list(World& w) {
    const int list = list_with_rows(w);
    if (list < 0)
        return false;
    World::HoldForList hold(w, w.node(list)->scene);
    w.as<CListWidget>(list)->Scroll(0, w.chance(50) ? 8 : -8);
    w.log("list %d", list);
    return true;
}

// Input reaches lists, which cannot take it under the surface lock yet, and plain widgets, which
// cannot take it without: while that holds, the threaded runs send input only between ticks.
inline bool input_allowed(World& w) {
    return !(w.threaded() && w.engineStarted && avoided(Risk::ListCallsUnderTheSurfaceLock));
}

inline void mouse(World& w, int scene, int code) {
    SceneState& s = w.scenes[size_t(scene)];
    _WPoint p{s.pointerX, s.pointerY};
    World::HoldForList hold(w, scene);
    w.as<CWidget>(s.root)->HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
}

// The mouse goes down on a row of a list of the live scene.
inline bool press(World& w) {
    if (!input_allowed(w))
        return false;
    const int list = list_with_rows(w);
    if (list < 0)
        return false;
    const int scene = w.node(list)->scene;
    SceneState& s = w.scenes[size_t(scene)];
    if (s.pressed)
        return false;
    auto* l = w.as<CListWidget>(list);
    _WRect row;
    {
        World::Hold peek(w, scene);
        row = screen_rect(l->m_ItemContainer.GetWidget(w.pick(l->m_ItemContainer.m_nChildCount)));
    }
    s.pointerX = row.x + row.w / 2;
    s.pointerY = row.y + row.h / 2;
    s.pressed = true;
    w.log("at (%d,%d)", s.pointerX, s.pointerY);
    mouse(w, scene, WEVENT_MOUSE_DOWN);
    return true;
}

// The pointer moves a little, the button held or not.
inline bool pointer_move(World& w) {
    if (!input_allowed(w))
        return false;
    const int scene = w.live_scene();
    if (scene < 0 || w.scenes[size_t(scene)].root < 0)
        return false;
    SceneState& s = w.scenes[size_t(scene)];
    s.pointerX = std::clamp(s.pointerX + w.pick(9) - 4, 0, World::kWidth - 1);
    s.pointerY = std::clamp(s.pointerY + w.pick(25) - 12, 0, World::kHeight - 1);
    w.log("to (%d,%d)%s", s.pointerX, s.pointerY, s.pressed ? " pressed" : "");
    mouse(w, scene, WEVENT_MOUSE_MOVE);
    return true;
}

inline bool release(World& w) {
    if (!input_allowed(w))
        return false;
    const int scene = w.live_scene();
    if (scene < 0 || w.scenes[size_t(scene)].root < 0 || !w.scenes[size_t(scene)].pressed)
        return false;
    w.scenes[size_t(scene)].pressed = false;
    w.log("at (%d,%d)", w.scenes[size_t(scene)].pointerX, w.scenes[size_t(scene)].pointerY);
    mouse(w, scene, WEVENT_MOUSE_UP);
    return true;
}

// --- The engine and the paint cycle ---

inline bool paint(World& w) {
    const int scene = w.live_scene();
    if (scene < 0 || w.scenes[size_t(scene)].root < 0)
        return false;
    World::Hold hold(w, scene);
    w.as<CWidget>(w.scenes[size_t(scene)].root)->InvalidateContent(nullptr);
    return true;
}

// What a host does when its window needs showing again: the display manager asks the root.
inline bool refresh_display(World& w) {
    const int scene = w.live_scene();
    if (scene < 0)
        return false;
    _WRect all = Rect(0, 0, World::kWidth, World::kHeight);
    World::Hold hold(w, scene);
    w.scenes[size_t(scene)].display->InvalidateScreenRectFromDisplay(&all, false);
    return true;
}

// Stepped runs tick by hand; in the threaded ones the timer ticks while the host waits, and the
// host ticks itself only while the timer is stopped.
inline bool tick(World& w) {
    const int n = 1 + w.pick(4);
    if (w.threaded() && w.engineStarted)
        std::this_thread::sleep_for(std::chrono::milliseconds(n));
    else
        for (int i = 0; i < n; ++i)
            VyAnimateTick();
    return true;
}

// The period of the stepped runs is long enough that the timer never fires during a test.
inline int period(World& w) {
    return w.threaded() ? 10 : 1000000;
}

inline bool start_engine(World& w) {
    if (w.engineStarted)
        return false;
    StartAnimateEngine(period(w));
    w.engineStarted = true;
    return true;
}

inline bool stop_engine(World& w) {
    if (!w.engineStarted)
        return false;
    VyStopAnimateEngine();
    w.engineStarted = false;
    return true;
}

// The next thread end makes the listener delete something.
inline bool arm_listener(World& w) {
    if (w.threaded() || w.doom != World::Doom::None)
        return false;
    const bool risky = avoided(Risk::ListenerDeletesWhatIsAnimating);
    switch (w.pick(3)) {
    case 0:
        if (risky)
            return false;
        w.doom = World::Doom::DeleteList;
        break;
    case 1:
        if (risky)
            return false;
        w.doom = World::Doom::TakeThread;
        break;
    default:
        w.doom = World::Doom::DeleteAnimated;
        break;
    }
    w.log("doom %d", int(w.doom));
    return true;
}

} // namespace ops

inline constexpr OperationEntry kOperations[] = {
    {"new scene", 3, ops::new_scene},
    {"add box", 6, ops::add_box},
    {"add list", 4, ops::add_list},
    {"add leaf", 14, ops::add_leaf},
    {"add row", 14, ops::add_row},
    {"adopt", 4, ops::adopt},
    {"animate", 16, ops::animate},
    {"animate shared", 2, ops::animate_shared},
    {"remove row", 8, ops::remove_row},
    {"scroll", 3, ops::scroll_list},
    {"press", 5, ops::press},
    {"pointer move", 10, ops::pointer_move},
    {"release", 4, ops::release},
    {"paint", 4, ops::paint},
    {"refresh display", 2, ops::refresh_display},
    {"tick", 30, ops::tick},
    {"delete leaf", 8, ops::delete_leaf},
    {"delete box", 2, ops::delete_box},
    {"delete list", 2, ops::delete_list},
    {"delete root", 1, ops::delete_root},
    {"delete display", 1, ops::delete_display},
    {"destroy window", 1, ops::destroy_window},
    {"start engine", 2, ops::start_engine},
    {"stop engine", 2, ops::stop_engine},
    {"arm listener", 2, ops::arm_listener},
};

} // namespace lifetime
