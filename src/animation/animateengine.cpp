// The animation engine, its threads and frames, and the host's free functions.
#include <cstdlib>
#include <new>

#include "platform/sys/lock_order.h"
#include "src/animation/animate_internal.h"
#include "src/animation/mmtimer_internal.h"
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

// --- Frame ------------------------------------------------------------------------------------

CAnimateFrame::CAnimateFrame(CMemoryFrameSurface* surface, ANIMATE_PARAM_T_struct* record)
    : m_pSurface(surface), m_pParam(record) {}

CAnimateFrame::CAnimateFrame(const CAnimateFrame& other) : m_pSurface(other.m_pSurface) {}

CAnimateFrame& CAnimateFrame::operator=(const CAnimateFrame& other) {
    m_pSurface = other.m_pSurface;
    return *this;
}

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

// --- Thread -----------------------------------------------------------------------------------

CAnimateThread::CAnimateThread() {
    m_Listener.callback = &CAnimateThread::HandleAnimateInteractionEvent;
    m_Listener.context = this;
    m_Listener.enabled = 1;
}

CAnimateThread::CAnimateThread(const CAnimateThread&) : CAnimateThread() {}

CAnimateThread& CAnimateThread::operator=(const CAnimateThread&) {
    return *this;
}

CAnimateThread::~CAnimateThread() {
    for (CAnimateFrame* f = m_pFirstFrame; f;) {
        CAnimateFrame* following = f->next;
        delete f;
        f = following;
    }
    m_pFirstFrame = m_pLastFrame = m_pCurrentFrame = nullptr;
    m_nFrameCount = 0;
}

namespace {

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

} // namespace

void CAnimateThread::AddNewAnimateFrame(CMemoryFrameSurface* surface,
                                        ANIMATE_PARAM_T_struct* record) {
    if (!record)
        return;
    CAnimateController* controller = controller_for(record->type);
    if (!controller) {
        // No transition of that kind: the record is ours to free, and nothing else happens.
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

CAnimateFrame* CAnimateThread::GetNextFrame(CAnimateController* controller) {
    for (CAnimateFrame* f = m_pFirstFrame; f; f = f->next)
        if (f->m_pController == controller)
            return f->next;
    return nullptr;
}

void CAnimateThread::SetNextFrame(CAnimateFrame* frame) {
    m_pCurrentFrame = frame;
    if (frame)
        frame->Start();
}

void CAnimateThread::Start() {
    if (!m_pFirstFrame)
        return;
    m_bStopped = false;
    m_pFirstFrame->Start();
    m_pCurrentFrame = m_pFirstFrame;
}

void CAnimateThread::Update(void* timer) {
    if (m_pCurrentFrame)
        m_pCurrentFrame->Update(timer);
}

void CAnimateThread::Finish(ANIMATE_PARAM_T_struct* record) {
    ANIMATE_PARAM_T_struct* cell = record;
    m_Model.NotifyEvent(ANIMATE_EVENT_THREAD_FINISHED, reinterpret_cast<intptr_t>(&cell),
                        static_cast<int>(sizeof cell));
    Stop();
    if (record && record->surface) {
        SurfaceLock lock;
        // A surface never registered (a move whose path missed the viewport) would otherwise
        // outlive its flags: only the flush deletes flagged surfaces.
        AddFrameSurfaceToDisplay(record->surface);
        record->surface->SetRemoveFlag(true);
        record->surface->SetDestroyFlag(true);
        // This tick's flush deletes it: no controller may reach it afterwards.
        for (CAnimateFrame* f = m_pFirstFrame; f; f = f->next)
            if (f->m_pSurface == record->surface && f->m_pController)
                f->m_pController->SetSurface(nullptr);
    }
    DeleteMe();
}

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

CAnimateEngine::CAnimateEngine(const CAnimateEngine&) : CAnimateEngine() {}

CAnimateEngine& CAnimateEngine::operator=(const CAnimateEngine&) {
    return *this;
}

CAnimateEngine::~CAnimateEngine() {
    EngineLock guard(m_Lock);
    for (CAnimateThread* t = m_pFirstThread; t;) {
        CAnimateThread* following = t->next;
        delete t;
        t = following;
    }
    m_pFirstThread = m_pLastThread = nullptr;
    m_nThreadCount = 0;
}

void CAnimateEngine::Init(int period) {
    {
        EngineLock guard(m_Lock);
        m_Listener.callback = &CAnimateEngine::HandleAnimateInteractionEvent;
        m_Listener.context = this;
        m_Listener.enabled = 1;
    }
    AttachMMTimerListener(this);
    StartMMTimer(period);
}

void CAnimateEngine::Update(void* timer) {
    {
        EngineLock guard(m_Lock);
        for (CAnimateThread* t = m_pFirstThread; t;) {
            if (t->IsDelete()) {
                CAnimateThread* following = t->next;
                unlink(m_pFirstThread, m_pLastThread, t);
                --m_nThreadCount;
                delete t;
                t = following;
                continue;
            }
            if (!t->IsStop())
                t->Update(timer);
            t = t->next;
        }
    }
    FlushDisplay();
}

CAnimateThread* CAnimateEngine::AddNewAnimateThread() {
    auto* thread = new CAnimateThread;
    EngineLock guard(m_Lock);
    link_last(m_pFirstThread, m_pLastThread, thread);
    ++m_nThreadCount;
    thread->AddListener(&m_Listener);
    return thread;
}

int CAnimateEngine::RemoveAnimateThread(CAnimateThread* thread) {
    if (!thread)
        return 0;
    EngineLock guard(m_Lock);
    for (CAnimateThread* t = m_pFirstThread; t; t = t->next) {
        if (t != thread)
            continue;
        unlink(m_pFirstThread, m_pLastThread, t);
        --m_nThreadCount;
        return 1;
    }
    return 0;
}

void CAnimateEngine::StartThread(CAnimateThread* thread) {
    if (!thread)
        return;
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

// --- Free functions ---------------------------------------------------------------------------

int StartAnimateEngine(int period) {
    ProcessAnimateEngine().Init(period);
    return 1;
}

CAnimateThread* CreateNewAnimateThread(ModelListener* listener) {
    CAnimateEngine& engine = ProcessAnimateEngine();
    engine.AddAnimateListener(listener);
    return engine.AddNewAnimateThread();
}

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
    CAnimateEngine& engine = ProcessAnimateEngine();
    engine.Update(&ProcessTimer());
    return engine.GetThreadCount();
}

void VyStopAnimateEngine(void) {
    StopMMTimer();
}
