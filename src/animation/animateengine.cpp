// The animation engine, its threads and frames, and the host's free functions.
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/sys/deferred.h"
#include "platform/sys/lock_order.h"
#include "platform/sys/trace.h"
#include "src/animation/animate_internal.h"
#include "src/animation/mmtimer_internal.h"
#include "src/animation/tick_hooks.h"
#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"

using vyrel::animation::SurfaceLock;
using vyrel::display::link_last;
using vyrel::display::unlink;

namespace {
// The engine lock, told to the lock-order check; a host holding the surface lock by hand counts.
struct EngineLock : vyrel::sys::RankedLock<std::recursive_mutex> {
    explicit EngineLock(std::recursive_mutex& m)
        : RankedLock(m, vyrel::sys::LockRank::engine,
                     vyrel::sys::kLockOrderCheck ? surface_lock() : nullptr) {}
    static std::recursive_mutex* surface_lock() {
        CDisplayManage* display = vyrel::display::published_display();
        return display ? display->m_pLock : nullptr;
    }
};
} // namespace

void vyrel::animation::with_engine_lock(const std::function<void()>& f) {
    EngineLock guard(ProcessAnimateEngine().GetLock());
    f();
}

// --- Frame ------------------------------------------------------------------------------------

CAnimateFrame::CAnimateFrame(CMemoryFrameSurface* surface, ANIMATE_PARAM_T_struct* record)
    : m_pSurface(surface), m_pParam(record) {}

// Copies the surface pointer alone. The destructor deletes the controller and frees the record, so
// sharing either would release it twice.
CAnimateFrame::CAnimateFrame(const CAnimateFrame& other) : m_pSurface(other.m_pSurface) {}

// Keeps this frame's own controller, record and list links, for the same reason of ownership.
CAnimateFrame& CAnimateFrame::operator=(const CAnimateFrame& other) {
    m_pSurface = other.m_pSurface;
    return *this;
}

// The record is released with std::free, so it must come from malloc or its kin. The surface is
// not owned and is left alone.
CAnimateFrame::~CAnimateFrame() {
    delete m_pController;
    std::free(m_pParam);
}

void CAnimateFrame::Start() {
    if (m_pController)
        m_pController->Start();
}

void CAnimateFrame::Update(void*) {
    if (m_pController)
        m_pController->Update();
}

void CAnimateFrame::AddListener(ModelListener* listener) {
    if (m_pController)
        m_pController->AddListener(listener);
}

// --- Thread ---------------------------------------------------------------------------------

CAnimateThread::CAnimateThread() {
    m_Listener.callback = &CAnimateThread::HandleAnimateInteractionEvent;
    m_Listener.context = this;
    m_Listener.enabled = 1;
}

// Builds a fresh, empty thread. Copying members would leave two threads owning the same frames,
// and a listener whose context is the other thread.
CAnimateThread::CAnimateThread(const CAnimateThread&) : CAnimateThread() {}

CAnimateThread& CAnimateThread::operator=(const CAnimateThread&) {
    return *this;
}

CAnimateThread::~CAnimateThread() {
    if (CAnimateEngine* engine = vyrel::animation::live_engine()) {
        EngineLock guard(engine->m_Lock);
        // A host that deletes a thread it never removed would leave the list on freed memory.
        if (engine->HasThread(this))
            engine->Unlink(this);
        // Deleted from inside its own update or end (a listener removed and deleted it): the
        // controller still on the stack must outlive this call.
        if (engine->IsBusy(this))
            engine->KeepFrames(this);
    }
    for (CAnimateFrame* f = m_pFirstFrame; f;) {
        CAnimateFrame* following = f->next;
        delete f;
        f = following;
    }
    m_pFirstFrame = m_pLastFrame = m_pCurrentFrame = nullptr;
    m_nFrameCount = 0;
}

namespace {

constexpr const char* kFile = "src/animation/animateengine";

// Null means either an unknown type or a failed allocation; AddNewAnimateFrame treats both alike
// and frees the record.
CAnimateController* controller_for(uint8_t type) {
    switch (type) {
    case ANIMATE_TYPE_MOVE:
        return new (std::nothrow) CAnimateMoveController;
    case ANIMATE_TYPE_SLIP:
        return new (std::nothrow) CAnimateSlipController;
    case ANIMATE_TYPE_TICK_TICK:
        return new (std::nothrow) CAnimateTickTick;
    case ANIMATE_TYPE_FLIP:
        return new (std::nothrow) CAnimateFlipController;
    case ANIMATE_TYPE_ZOOM:
        return new (std::nothrow) CAnimateZoomController;
    default:
        return nullptr;
    }
}

bool finite(float value) {
    return std::isfinite(value);
}

// Why a record could never finish (or never be drawn), or null. The controllers keep every step
// at least their least step (vyrel::animation::kLeast...), so what is left is input no step can
// reach an end from.
const char* refusal_of(ANIMATE_PARAM_T_struct* record, CMemoryFrameSurface* surface) {
    if (record->type == ANIMATE_TYPE_TICK_TICK || !surface)
        return nullptr; // without a picture a transition ends at its first update
    if (!finite(record->speed) || !finite(record->acceleration))
        return "its speed or acceleration is not a number";
    switch (record->type) {
    case ANIMATE_TYPE_FLIP: {
        auto* flip = static_cast<ANIMATE_FLIP_PARAM_T*>(record);
        if (!finite(flip->startAngle) || !finite(flip->endAngle))
            return "its start or end angle is not a number";
        _WRect r;
        surface->GetRect(&r);
        // At a distance of half the picture's width its near edge reaches the eye: the
        // projection has no bounded size.
        if (!(flip->viewDistance > float(r.w / 2 + 1)))
            return "its view distance is not more than half the picture's width";
        return nullptr;
    }
    case ANIMATE_TYPE_ZOOM: {
        auto* zoom = static_cast<ANIMATE_ZOOM_PARAM_T*>(record);
        if (!finite(zoom->factor) || !(zoom->factor > 0))
            return "its factor is not a positive number";
        return nullptr;
    }
    default:
        return nullptr;
    }
}

} // namespace

void CAnimateThread::AddNewAnimateFrame(CMemoryFrameSurface* surface,
                                        ANIMATE_PARAM_T_struct* record) {
    if (!record)
        return;
    CAnimateController* controller = controller_for(record->type);
    if (!controller) {
        // No transition of that kind: the record is ours to free, and nothing else happens.
        VY_TRACE("vyrel: an animation record of kind %d was refused (kinds are 3 to 7); it is "
                 "freed and its picture stays yours\n",
                 record->type);
        std::free(record);
        return;
    }
    if (const char* why = refusal_of(record, surface)) {
        VY_TRACE("vyrel: an animation record of kind %d was refused: %s, so it could never end; "
                 "it is freed without a frame and its picture stays yours\n",
                 record->type, why);
        delete controller;
        std::free(record);
        return;
    }
    auto* frame = new CAnimateFrame(surface, record);
    frame->m_pController = controller;
    controller->SetSurface(surface);
    if (surface && (record->type == ANIMATE_TYPE_SLIP || record->type == ANIMATE_TYPE_FLIP)) {
        SurfaceLock lock;
        surface->SetUpdated(false);
    }
    link_last(m_pFirstFrame, m_pLastFrame, frame);
    ++m_nFrameCount;
    frame->AddListener(&m_Listener);
    controller->SetParam(record);
}

// Unlinks the frame without deleting it, so the caller owns it after a result of 1. A result of 0
// means null or not in this thread.
int CAnimateThread::RemoveAnimateFrame(CAnimateFrame* frame) {
    if (!frame)
        return 0;
    for (CAnimateFrame* f = m_pFirstFrame; f; f = f->next) {
        if (f != frame)
            continue;
        unlink(m_pFirstFrame, m_pLastFrame, f);
        --m_nFrameCount;
        return 1;
    }
    return 0;
}

// Searches by controller because that is what the end event carries. The last frame and an unknown
// controller both give null, which the event handler takes as the end of the thread.
CAnimateFrame* CAnimateThread::GetNextFrame(CAnimateController* controller) {
    for (CAnimateFrame* f = m_pFirstFrame; f; f = f->next)
        if (f->m_pController == controller)
            return f->next;
    return nullptr;
}

// The frame that has ended stays in the list and is deleted only with the thread, so its
// controller, still on the call stack at this point, remains valid.
void CAnimateThread::SetNextFrame(CAnimateFrame* frame) {
    m_pCurrentFrame = frame;
    if (frame)
        frame->Start();
}

void CAnimateThread::Start() {
    // An empty thread is left as it was, with its stopped flag unchanged.
    if (!m_pFirstFrame)
        return;
    m_bStopped = false;
    m_pFirstFrame->Start();
    m_pCurrentFrame = m_pFirstFrame;
}

void CAnimateThread::Update(void* timer) {
    // Only the current frame is stepped, which makes the frames of one thread run one after
    // another; separate threads run side by side.
    if (m_pCurrentFrame)
        m_pCurrentFrame->Update(timer);
}

void CAnimateThread::Finish(ANIMATE_PARAM_T_struct* record) {
    Stop();
    DeleteMe();
    // Nothing of this thread is read after this: a listener may have removed and deleted it.
    ProcessAnimateEngine().EndThread(this, record);
}

// Moves the thread on when a frame ends: the next frame starts at once, or the thread finishes if
// there is none. Its first Update comes with the following tick.
void CAnimateThread::HandleAnimateInteractionEvent(void* context, ModelEvent* event) {
    auto* thread = static_cast<CAnimateThread*>(context);
    if (!thread || !event || event->code != ANIMATE_EVENT_FINISHED || !event->data)
        return;
    auto* pair = reinterpret_cast<ANIMATE_END_PAIR_T*>(event->data);
    if (CAnimateFrame* next = thread->GetNextFrame(pair->controller))
        thread->SetNextFrame(next);
    else
        thread->Finish(pair->record);
}

// --- Engine -----------------------------------------------------------------------------------

CAnimateEngine::CAnimateEngine() {
    // Filled at once as well as by Init, so hosts stepping ticks themselves hear of thread ends.
    m_Listener.callback = &CAnimateEngine::HandleAnimateInteractionEvent;
    m_Listener.context = this;
    m_Listener.enabled = 1;
}

// Copies no threads, which each engine deletes itself, and points the listener at the new engine.
CAnimateEngine::CAnimateEngine(const CAnimateEngine&) : CAnimateEngine() {}

CAnimateEngine& CAnimateEngine::operator=(const CAnimateEngine&) {
    return *this;
}

CAnimateEngine::~CAnimateEngine() {
    EngineLock guard(m_Lock);
    while (CAnimateThread* t = m_pFirstThread)
        Discard(t);
    m_nThreadCount = 0;
    FreeKeptFrames();
}

void CAnimateEngine::Init(int period) {
    {
        EngineLock guard(m_Lock);
        m_Listener.callback = &CAnimateEngine::HandleAnimateInteractionEvent;
        m_Listener.context = this;
        m_Listener.enabled = 1;
    }
    // Once, however often the engine is started: a second attachment would run every tick
    // twice. Detaching first makes the attachment unique whatever happened before.
    DetachMMTimerListener(this);
    AttachMMTimerListener(this);
    StartMMTimer(period);
}

void CAnimateEngine::Update(void* timer) {
    UpdateBy(timer, -1);
}

void CAnimateEngine::UpdateBy(void* timer, int milliseconds) {
    // What the tick raises for the host (a list's row told removed) runs after the tick, when
    // no walk of the engine's or of a model's still holds the objects a slot may destroy.
    vyrel::sys::DeferScope deferred;
    std::lock_guard<std::recursive_mutex> tick(m_TickLock);
    RunThreads(timer);
    const vyrel::animation::TickHooks* hooks = vyrel::animation::tick_hooks();
    if (hooks) {
        vyrel::animation::settle_going_widgets();
        EngineLock guard(m_Lock);
        hooks->advance(milliseconds);
    }
    FlushDisplay();
    if (hooks) {
        EngineLock guard(m_Lock);
        hooks->settle();
    }
}

namespace {
// Every transition steps at least its least step, so far fewer steps than this end any of them.
constexpr int kReducedMotionSteps = 1 << 20;
} // namespace

void CAnimateEngine::RunThreads(void* timer) {
    vyrel::animation::settle_going_widgets();
    EngineLock guard(m_Lock);
    ++m_nTickDepth;
    Walk walk{m_pFirstThread, m_pWalks};
    m_pWalks = &walk;
    while (CAnimateThread* t = walk.next) {
        // Read before the thread runs: its listeners may unlink or delete it (and others;
        // unlinking moves this walk on).
        walk.next = t->next;
        if (t->IsDelete()) {
            Discard(t);
            continue;
        }
        if (t->IsStop())
            continue;
        Busy busy{t, false, m_pBusy};
        m_pBusy = &busy;
        t->Update(timer);
        // Reduced motion: the thread runs to its end state within this tick.
        if (vyrel::animation::animation_scale() == 0)
            for (int n = 0; n < kReducedMotionSteps && !busy.gone && !t->IsDelete() && !t->IsStop();
                 ++n)
                t->Update(timer);
        m_pBusy = busy.outer;
    }
    m_pWalks = walk.outer;
    SettlePictures();
    --m_nTickDepth;
    FreeKeptFrames();
}

void CAnimateEngine::Unlink(CAnimateThread* thread) {
    for (Walk* w = m_pWalks; w; w = w->outer)
        if (w->next == thread)
            w->next = thread->next;
    for (Busy* b = m_pBusy; b; b = b->outer)
        if (b->thread == thread) {
            b->gone = true;
            // Before the taker can delete the picture: afterwards it may only be compared.
            if (CMemoryFrameSurface* picture = std::exchange(b->picture, nullptr))
                HandOverPicture(thread, picture);
        }
    unlink(m_pFirstThread, m_pLastThread, thread);
    thread->next = thread->prev = nullptr;
    --m_nThreadCount;
}

void CAnimateEngine::Discard(CAnimateThread* thread) {
    Unlink(thread);
    delete thread;
}

bool CAnimateEngine::IsBusy(CAnimateThread* thread) {
    for (Busy* b = m_pBusy; b; b = b->outer)
        if (b->thread == thread)
            return true;
    return false;
}

void CAnimateEngine::KeepFrames(CAnimateThread* thread) {
    for (CAnimateFrame* f = thread->m_pFirstFrame; f;) {
        CAnimateFrame* following = f->next;
        // The surfaces are the caller's again: the kept controller must not reach them.
        if (f->m_pController)
            f->m_pController->ForgetSurface();
        f->next = f->prev = nullptr;
        m_KeptFrames.push_back(f);
        f = following;
    }
    thread->m_pFirstFrame = thread->m_pLastFrame = thread->m_pCurrentFrame = nullptr;
    thread->m_nFrameCount = 0;
}

void CAnimateEngine::FreeKeptFrames() {
    if (m_nTickDepth > 0 || m_pBusy)
        return;
    std::vector<CAnimateFrame*> frames;
    frames.swap(m_KeptFrames);
    for (CAnimateFrame* f : frames)
        delete f;
}

bool CAnimateEngine::EndThread(CAnimateThread* thread, ANIMATE_PARAM_T_struct* record) {
    CMemoryFrameSurface* picture = record ? record->surface : nullptr;
    Busy busy{thread, false, m_pBusy, picture};
    m_pBusy = &busy;
    ANIMATE_PARAM_T_struct* cell = record;
    thread->m_Model.NotifyEvent(ANIMATE_EVENT_THREAD_FINISHED, reinterpret_cast<intptr_t>(&cell),
                                static_cast<int>(sizeof cell));
    m_pBusy = busy.outer;
    // Removed or deleted by a listener: the picture went to whoever took the thread (as a list
    // destroyed here deletes its own pictures), see HandOverPicture.
    if (busy.gone)
        return false;
    ReleasePicture(thread, picture);
    return true;
}

void CAnimateEngine::HandOverPicture(CAnimateThread* thread, CMemoryFrameSurface* picture) {
    if (ShownByAnother(thread, picture))
        return; // that thread's end destroys it, as if this one had simply ended
    // An earlier thread may have let go of it, leaving it to this one: it is no longer ours to
    // destroy, and threads that ended before (still listed) must not reach it or keep composing
    // from their backgrounds on it.
    std::erase(m_PendingPictures, picture);
    for (CAnimateThread* t = m_pFirstThread; t; t = t->next)
        if (t != thread)
            for (CAnimateFrame* f = t->m_pFirstFrame; f; f = f->next) {
                if (f->m_pController && f->m_pController->m_pSurface == picture)
                    f->m_pController->ForgetSurface();
                if (f->m_pSurface == picture)
                    f->m_pSurface = nullptr;
            }
}

namespace {

// The frames whose pictures a thread may still use: the current one and those after it (all of
// them before it starts). Pictures of frames that have run are their creators' again and may
// be gone: they are compared, never read.
template <typename Visit> void for_live_frames(CAnimateThread* thread, Visit visit) {
    CAnimateFrame* from = thread->m_pCurrentFrame ? thread->m_pCurrentFrame : thread->m_pFirstFrame;
    for (CAnimateFrame* f = from; f; f = f->next)
        visit(f);
}

} // namespace

bool CAnimateEngine::ShowsPicture(CAnimateThread* thread, CMemoryFrameSurface* picture) {
    if (thread->IsDelete())
        return false;
    bool shows = false;
    for_live_frames(thread, [&](CAnimateFrame* f) { shows = shows || f->m_pSurface == picture; });
    return shows;
}

bool CAnimateEngine::ShownByAnother(CAnimateThread* thread, CMemoryFrameSurface* picture) {
    for (CAnimateThread* t = m_pFirstThread; t; t = t->next)
        if (t != thread && ShowsPicture(t, picture))
            return true;
    // A thread whose end is being delivered still holds its picture: the listeners may end
    // others on it (a widget or a list they delete), and the end releases it once they return.
    for (Busy* b = m_pBusy; b; b = b->outer)
        if (b->picture == picture && b->thread != thread)
            return true;
    return false;
}

void CAnimateEngine::ReleasePicture(CAnimateThread* thread, CMemoryFrameSurface* picture) {
    if (!picture)
        return;
    if (ShownByAnother(thread, picture)) {
        // Another thread still moves it: the last one to let go destroys it.
        for (CMemoryFrameSurface* p : m_PendingPictures)
            if (p == picture)
                return;
        m_PendingPictures.push_back(picture);
        return;
    }
    DestroyPicture(picture);
}

void CAnimateEngine::DestroyPicture(CMemoryFrameSurface* picture) {
    // Whoever let go of it earlier is answered too: the flush deletes it once.
    std::erase(m_PendingPictures, picture);
    SurfaceLock lock;
    // A surface never registered (a move whose path missed the viewport) would otherwise outlive
    // its flags: only the flush deletes flagged surfaces.
    AddFrameSurfaceToDisplay(picture);
    picture->SetRemoveFlag(true);
    picture->SetDestroyFlag(true);
    // The next flush deletes it: no frame or controller may reach it afterwards. That flush
    // still composes its last nodes, which name backgrounds its controllers captured, and a
    // thread may be deleted before it (one that ended earlier, in the same walk): the picture
    // keeps them instead.
    for (CAnimateThread* t = m_pFirstThread; t; t = t->next)
        for (CAnimateFrame* f = t->m_pFirstFrame; f; f = f->next) {
            if (f->m_pController && f->m_pController->m_pSurface == picture)
                vyrel::animation::hand_backgrounds_to_picture(f->m_pController);
            if (f->m_pSurface == picture)
                f->m_pSurface = nullptr;
        }
}

void CAnimateEngine::SettlePictures() {
    for (size_t i = 0; i < m_PendingPictures.size();) {
        CMemoryFrameSurface* picture = m_PendingPictures[i];
        if (ShownByAnother(nullptr, picture)) {
            ++i;
            continue;
        }
        DestroyPicture(picture); // takes it off the list
    }
}

CAnimateThread* CAnimateEngine::AddNewAnimateThread() {
    auto* thread = new CAnimateThread;
    EngineLock guard(m_Lock);
    link_last(m_pFirstThread, m_pLastThread, thread);
    ++m_nThreadCount;
    // A walk at its last thread reads the successor after the update: it reaches this one.
    for (Walk* w = m_pWalks; w; w = w->outer)
        if (!w->next)
            w->next = thread;
    thread->AddListener(&m_Listener);
    return thread;
}

int CAnimateEngine::RemoveAnimateThread(CAnimateThread* thread) {
    if (!thread)
        return 0;
    EngineLock guard(m_Lock);
    if (!HasThread(thread))
        return 0;
    Unlink(thread);
    return 1;
}

void CAnimateEngine::StartThread(CAnimateThread* thread) {
    if (!thread)
        return;
    vyrel::animation::settle_going_widgets();
    EngineLock guard(m_Lock);
    thread->Start();
}

void CAnimateEngine::AddNewFrame(CAnimateThread* thread, CMemoryFrameSurface* surface,
                                 ANIMATE_PARAM_T_struct* record) {
    if (!record)
        return;
    if (!thread) {
        std::free(record);
        return;
    }
    vyrel::animation::settle_going_widgets();
    EngineLock guard(m_Lock);
    thread->AddNewAnimateFrame(surface, record);
}

void CAnimateEngine::AddAnimateListener(ModelListener* listener) {
    if (!listener)
        return;
    EngineLock guard(m_Lock);
    m_Model.AddListener(listener);
}

void CAnimateEngine::HandleAnimateInteractionEvent(void* context, ModelEvent* event) {
    auto* engine = static_cast<CAnimateEngine*>(context);
    if (!engine || !event || event->code != ANIMATE_EVENT_THREAD_FINISHED)
        return;
    // Passes on the same data address, valid only during the call. When the event comes from
    // Update the engine lock is held; being recursive, it lets a listener call back into the
    // engine on that thread.
    engine->m_Model.NotifyEvent(ANIMATE_EVENT_THREAD_FINISHED, event->data, event->size);
}

int CAnimateEngine::GetThreadCount() {
    EngineLock guard(m_Lock);
    return m_nThreadCount;
}

bool CAnimateEngine::HasThread(CAnimateThread* thread) {
    EngineLock guard(m_Lock);
    for (CAnimateThread* t = m_pFirstThread; t; t = t->next)
        if (t == thread)
            return true;
    return false;
}

// --- Early ends -------------------------------------------------------------------------------

namespace {

// Listeners may start threads as others end; past this many rounds the rest go silently.
constexpr int kCancelRounds = 64;

} // namespace

void CAnimateEngine::CancelAll() {
    std::lock_guard<std::recursive_mutex> tick(m_TickLock);
    vyrel::animation::settle_going_widgets();
    if (const vyrel::animation::TickHooks* hooks = vyrel::animation::tick_hooks()) {
        EngineLock guard(m_Lock);
        hooks->cancel_all();
    }
    for (int round = 0;; ++round) {
        {
            EngineLock guard(m_Lock);
            if (!m_pFirstThread)
                break;
            if (round == kCancelRounds) {
                VY_TRACE("vyrel: listeners kept starting animations while all were being "
                         "cancelled; the %d left are deleted without their end event\n",
                         m_nThreadCount);
                while (CAnimateThread* t = m_pFirstThread)
                    Discard(t);
                break;
            }
            EndThreadsWhere([](CAnimateThread*, void*) { return true; }, nullptr);
        }
        // As a tick does: the pictures flagged above go before the controllers whose
        // backgrounds their last nodes name.
        FlushDisplay();
        EngineLock guard(m_Lock);
        for (CAnimateThread* t = m_pFirstThread; t;) {
            CAnimateThread* following = t->next;
            if (t->IsDelete())
                Discard(t);
            t = following;
        }
        FreeKeptFrames();
    }
}

namespace {

bool names_widget(CAnimateThread* thread, void* widget) {
    bool named = false;
    for_live_frames(thread, [&](CAnimateFrame* f) {
        named = named || (f->m_pParam && f->m_pParam->widget == widget) ||
                (f->m_pSurface && f->m_pSurface->GetWidget() == widget);
    });
    return named;
}

} // namespace

void CAnimateEngine::ForgetWidget(void* widget) {
    EngineLock guard(m_Lock);
    if (const vyrel::animation::TickHooks* hooks = vyrel::animation::tick_hooks())
        hooks->widget_going(widget);
    {
        // Before any listener runs: the end event must not hand out the widget, and no
        // picture may lead a flush to it.
        SurfaceLock lock;
        for (CAnimateThread* t = m_pFirstThread; t; t = t->next)
            for_live_frames(t, [&](CAnimateFrame* f) {
                if (f->m_pSurface && f->m_pSurface->GetWidget() == widget)
                    f->m_pSurface->SetWidget(nullptr);
            });
    }
    // Every record forgets the widget, of ended threads too: their listeners may still read it.
    EndThreadsWhere(
        [](CAnimateThread* t, void* widget) {
            bool named = false;
            for (CAnimateFrame* f = t->m_pFirstFrame; f; f = f->next)
                if (f->m_pParam && f->m_pParam->widget == widget) {
                    f->m_pParam->widget = nullptr;
                    named = true;
                }
            return named || names_widget(t, widget);
        },
        widget);
    FreeKeptFrames();
}

void CAnimateEngine::EndThreadsWhere(bool (*picks)(CAnimateThread*, void*), void* context) {
    ++m_nTickDepth;
    Walk walk{m_pFirstThread, m_pWalks};
    m_pWalks = &walk;
    while (CAnimateThread* t = walk.next) {
        walk.next = t->next;
        if (!picks(t, context) || t->IsDelete())
            continue;
        t->Stop();
        t->DeleteMe();
        EndThread(t, t->m_pLastFrame ? t->m_pLastFrame->m_pParam : nullptr);
    }
    m_pWalks = walk.outer;
    SettlePictures();
    --m_nTickDepth;
}

void CAnimateEngine::ForgetDisplay(CDisplayManage* display) {
    std::lock_guard<std::recursive_mutex> tick(m_TickLock);
    vyrel::animation::settle_going_widgets();
    CScreenBuffer* screen = display->GetScreenBuffer();
    auto owned = [&](CMemoryFrameSurface* s) {
        return s && (s->GetScreenBuffer() == screen || display->IsFrameSurfaceAlreadyIn(s));
    };
    for (int round = 0; round <= kCancelRounds; ++round) {
        EngineLock guard(m_Lock);
        bool any = false;
        ++m_nTickDepth;
        Walk walk{m_pFirstThread, m_pWalks};
        m_pWalks = &walk;
        while (CAnimateThread* t = walk.next) {
            walk.next = t->next;
            bool mine = false;
            for_live_frames(t, [&](CAnimateFrame* f) { mine = mine || owned(f->m_pSurface); });
            if (!mine)
                continue;
            any = true;
            if (!t->IsDelete() && round < kCancelRounds) {
                t->Stop();
                t->DeleteMe();
                // The manager is still whole: listeners may repaint through it.
                if (!EndThread(t, t->m_pLastFrame ? t->m_pLastFrame->m_pParam : nullptr))
                    continue;
            }
            // Its pictures go with the manager, flagged or not: the manager deletes what it
            // holds registered.
            for (CAnimateFrame* f = t->m_pFirstFrame; f; f = f->next)
                if (owned(f->m_pSurface))
                    display->AddFrameSurface(f->m_pSurface);
            Discard(t);
        }
        m_pWalks = walk.outer;
        for (size_t i = 0; i < m_PendingPictures.size();) {
            if (owned(m_PendingPictures[i])) {
                display->AddFrameSurface(m_PendingPictures[i]);
                m_PendingPictures.erase(m_PendingPictures.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        // Earlier frames of threads that stay may name its surfaces: compared, never read.
        for (CAnimateThread* t = m_pFirstThread; t; t = t->next)
            for (CAnimateFrame* f = t->m_pFirstFrame; f; f = f->next)
                if (f->m_pSurface && display->IsFrameSurfaceAlreadyIn(f->m_pSurface)) {
                    if (f->m_pController && f->m_pController->m_pSurface == f->m_pSurface)
                        f->m_pController->ForgetSurface();
                    f->m_pSurface = nullptr;
                }
        --m_nTickDepth;
        FreeKeptFrames();
        if (!any)
            break;
    }
    // No later tick may flush it.
    if (g_pDisplayManage == display)
        g_pDisplayManage = nullptr;
}

// --- Free functions ---------------------------------------------------------------------------

int StartAnimateEngine(int period) {
    ProcessAnimateEngine().Init(period);
    return 1;
}

// The listener joins the engine's model, not the new thread, so it hears the end of every thread.
// A null listener is skipped and the thread is still created.
CAnimateThread* CreateNewAnimateThread(ModelListener* listener) {
    CAnimateEngine& engine = ProcessAnimateEngine();
    engine.AddAnimateListener(listener);
    return engine.AddNewAnimateThread();
}

// Thread and surface are taken from the record; the first two arguments are ignored.
void CreateNewFrame(CAnimateThread*, CMemoryFrameSurface*, ANIMATE_PARAM_T_struct* record) {
    if (record)
        ProcessAnimateEngine().AddNewFrame(record->thread, record->surface, record);
}

void StartThread(CAnimateThread* thread) {
    ProcessAnimateEngine().StartThread(thread);
}

namespace {

void add_frame_of_kind(ANIMATE_PARAM_T_struct* record, uint8_t type) {
    if (!record)
        return;
    // The type picks the controller, which casts the record to its own parameter struct, so it
    // must match the struct really passed. Setting it here spares callers of the typed functions
    // below from doing so.
    record->type = type;
    ProcessAnimateEngine().AddNewFrame(record->thread, record->surface, record);
}

} // namespace

void AddMoveFrame(ANIMATE_MOVE_PARAM_T* record) {
    add_frame_of_kind(record, ANIMATE_TYPE_MOVE);
}
void AddSlipFrame(ANIMATE_SLIP_PARAM_T* record) {
    add_frame_of_kind(record, ANIMATE_TYPE_SLIP);
}
void AddTickTickFrame(ANIMATE_TICK_TICK_T* record) {
    add_frame_of_kind(record, ANIMATE_TYPE_TICK_TICK);
}
void AddFlipFrame(ANIMATE_FLIP_PARAM_T* record) {
    add_frame_of_kind(record, ANIMATE_TYPE_FLIP);
}
void AddZoomFrame(ANIMATE_ZOOM_PARAM_T* record) {
    add_frame_of_kind(record, ANIMATE_TYPE_ZOOM);
}

int VyAnimateTick(void) {
    return VyAnimateTickBy(vyrel::animation::engine_period());
}

int VyAnimateTickBy(int milliseconds) {
    CAnimateEngine& engine = ProcessAnimateEngine();
    engine.UpdateBy(&ProcessTimer(), milliseconds < 0 ? 0 : milliseconds);
    return engine.GetThreadCount();
}

// Stops the ticks only. Threads and frames stay as they are, and VyAnimateTick can still step
// them.
void VyStopAnimateEngine(void) {
    StopMMTimer();
}

void VyCancelAllAnimations(void) {
    if (CAnimateEngine* engine = vyrel::animation::live_engine())
        engine->CancelAll();
}
