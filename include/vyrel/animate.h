// Animation: parameter records, transition controllers, and the engine with its threads and frames.
// The engine owns its threads, a thread its frames, a frame its controller and its malloc'ed
// record; surfaces and widgets named by records are not owned, except that a thread's end destroys
// its last frame's picture (see below). Host calls come from any thread;
// every tick, controller update and code-4/5 listener runs on the timer's thread (or
// VyAnimateTick's).
//
// What ends a thread early (every end frees the thread, its frames and records at the latest at
// the next tick, and flags the last frame's picture for destruction like a normal end):
// - VyCancelAllAnimations: every thread; code 5 is delivered as for any end.
// - Destroying a widget: every thread whose records or pictures name it; code 5 is delivered,
//   with the record's widget field already null, and no picture names the widget afterwards.
// - Destroying a display manager: every thread with a picture it registered or created; code 5
//   is delivered while the manager is still whole, and its pictures go with the manager.
// Taking a thread out of the engine (RemoveAnimateThread) makes it the caller's to delete, and the
// pictures of its frames the caller's as well. A listener that takes (or deletes) the thread whose
// end it hears takes that end's picture too: the engine destroys nothing then, unless another
// listed thread still shows the picture (that thread's end destroys it, and the taker must leave
// it). A taken picture is removed from the display manager (RemoveFrameSurface), then deleted.
// Records that can never finish (a step that never grows toward the end, a speed of 0 or NaN, a
// flip view distance the projection cannot take) are refused: freed at once, with no frame and
// a trace line. The picture named by a refused record stays its creator's, as it was before.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vyrel/commonobject.h"
#include "vyrel/export.h"
#include "vyrel/geometry.h"
#include "vyrel/mmtimer.h"
#include "vyrel/model.h"

class CAnimateThread;
class CAnimateController;
class CDisplayManage;
class CMemoryFrameSurface;
class CWidget;

// Transition kinds of ANIMATE_PARAM_T_struct::type.
enum : uint8_t {
    ANIMATE_TYPE_MOVE = 3,
    ANIMATE_TYPE_SLIP = 4,
    ANIMATE_TYPE_TICK_TICK = 5,
    ANIMATE_TYPE_FLIP = 6,
    ANIMATE_TYPE_ZOOM = 7,
};

// Event codes: a controller's transition ended (data: ANIMATE_END_PAIR_T*), a thread ended
// (data: a cell holding the last frame's ANIMATE_PARAM_T_struct*; it lives during the call only).
enum : int { ANIMATE_EVENT_FINISHED = 4, ANIMATE_EVENT_THREAD_FINISHED = 5 };

// Records are malloc'ed by the caller and freed by the library when their frame is destroyed.
// Steps: the step of tick n (0 first) is speed + n x acceleration, in the kind's unit (pixels for
// moves and slips, degrees for flips, scale for zooms), raised to a least step so every record
// ends. After a thread's end the engine destroys its last picture at the next flush, but the
// picture's pixels stay on the window: the host shows the real widget where the picture ended
// (SetRect in container coordinates, SetVisible(true) if it hid it) and repaints that place.
struct ANIMATE_PARAM_T_struct {
    uint8_t type;           // ANIMATE_TYPE_*; set by the Add...Frame call
    float speed;            // first step
    float acceleration;     // added to the step every tick (negative slows down, to the least step)
    uint8_t reserved;       // not read
    CAnimateThread* thread; // the thread the frame joins
    CMemoryFrameSurface* surface; // the picture moved, from CreateMemoryFrameSurface
    CWidget* widget; // not read: for the host's end listener; null once that widget was deleted
};

// The picture's top-left corner travels in screen coordinates from start to end. x is stepped
// (y only when startX == endX); y follows by the slope (endY - startY) / (endX - startX) cut to
// a whole number, so a move from (0, 0) to (100, 50) ends at (100, 0): chain frames instead.
struct ANIMATE_MOVE_PARAM_T : ANIMATE_PARAM_T_struct {
    int32_t startX;
    int32_t startY;
    int32_t endX;
    int32_t endY;
};

// The picture's content slides inside its own rectangle's column, uncovering a strip that shows
// what the window had there when it started. It ends `distance` pixels from where it began:
// lower for direction 0, higher for 1 (any other direction moves nothing and ends after as many
// ticks). The surface's rectangle itself stays: the host moves the widget by distance at the end.
struct ANIMATE_SLIP_PARAM_T : ANIMATE_PARAM_T_struct {
    int32_t reserved; // hides the common part's; that one is still ANIMATE_PARAM_T_struct::reserved
    int32_t distance; // pixels, at least 0
    int32_t direction; // 0 down, 1 up
};

// Waits: ends after `ticks` ticks, moving nothing (a pause between two frames of a thread).
struct ANIMATE_TICK_TICK_T : ANIMATE_PARAM_T_struct {
    int32_t ticks;
};

// Turns the picture about the vertical axis through its centre, seen in perspective. Angles are
// degrees, growing from startAngle to endAngle (drawn at whole degrees; an end below the start
// ends at the first tick); 90 is edge-on, 180 shows it mirrored. viewDistance is the eye's
// distance from the picture in pixels: it must be more than half the picture's width (else the
// record is refused); about 1 to 4 times the width looks natural, nearer exaggerates the near
// edge, far beyond (10 times) only narrows the picture without perspective.
struct ANIMATE_FLIP_PARAM_T : ANIMATE_PARAM_T_struct {
    float startAngle;
    float endAngle;
    float viewDistance;
};

// Scales the picture about its centre. A scale grows from 1 by the steps up to endScale (1 or
// less ends at the first tick). zoomIn 1: the picture is drawn at factor x scale times its size,
// so it ends factor x endScale times as large; zoomIn 0: at factor / scale, so it shrinks to
// factor / endScale of its size, inside the area it first covered. factor must be positive.
struct ANIMATE_ZOOM_PARAM_T : ANIMATE_PARAM_T_struct {
    int32_t endScale;
    uint8_t zoomIn; // 1 grows, 0 shrinks
    float factor;
};

// What code 4 points to.
struct ANIMATE_END_PAIR_T {
    CAnimateController* controller;
    ANIMATE_PARAM_T_struct* record;
};

// ---------------------------------------------------------------------------------------------
// One transition on one memory frame surface; captured backgrounds are its garbage.
class VYREL_API CAnimateController : public CCommonObject {
  public:
    CAnimateController();
    // Virtual operations, in slot order.
    ~CAnimateController() override;
    virtual void Start();
    virtual void SetDelay(int delay);
    virtual int Update();
    virtual int Stop();

    void SetParam(ANIMATE_PARAM_T_struct* record) { m_pParam = record; }
    ANIMATE_PARAM_T_struct* GetParam() { return m_pParam; }
    void AddListener(ModelListener* listener) { m_Model.AddListener(listener); }
    void SetSurface(CMemoryFrameSurface* surface) { m_pSurface = surface; }
    CMemoryFrameSurface* GetSurface() { return m_pSurface; }
    int GetTickCount() const { return m_nTickCount; }
    bool IsFinished() const { return m_bFinished; }
    int GetDelay() const { return m_nDelay; }

    // Unlinks the backgrounds this controller captured from its surface and forgets the
    // surface: for a surface that is about to go, or a controller kept after its thread.
    void ForgetSurface();

  protected:
    // Single precision, as every transition computes it.
    float StepOf(int n) const;
    // Captures the window under rect, cut to what the window shows (the screen and the
    // surface's viewport), unless a saved background already contains that.
    void CaptureBackGround(_WRect* rect);
    // Cuts rect to the screen and the surface's viewport, as every capture is; false if empty.
    bool ClipToScreen(_WRect* rect);
    // Stop (through the virtual table), then code 4.
    void ReportEnd();
    void SendFinished();

  public:
    ANIMATE_PARAM_T_struct* m_pParam = nullptr;
    CModel m_Model;
    CMemoryFrameSurface* m_pSurface = nullptr;
    int32_t m_nTickCount = 0;
    int32_t m_nDelay = 0;
    _WRect m_rcStart{0, 0, 0, 0};
    _WRect m_rcCurrent{0, 0, 0, 0};
    bool m_bFinished = false;
};

class VYREL_API CAnimateSlipController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    int32_t m_nOffset = 0;
};

class VYREL_API CAnimateMoveController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    float m_fCurrentX = 0;
    float m_fCurrentY = 0;
};

class VYREL_API CAnimateFlipController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    int32_t m_nCurrentAngle = 0;
    _WRect m_rcAngle{0, 0, 0, 0};
    int32_t m_nEdgeOnAngle = 90;
    // The angle as it grows: steps below one degree add up instead of being lost.
    float m_fAngle = 0;
    // The box Start captured, cut to the window: the surface's rectangle throughout.
    _WRect m_rcBox{0, 0, 0, 0};
};

class VYREL_API CAnimateZoomController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    float m_fCurrentScale = 0;
    _WRect m_rcZoom{0, 0, 0, 0};
    // What Start captured, cut to the window: every tick draws inside it.
    _WRect m_rcBound{0, 0, 0, 0};
};

class VYREL_API CAnimateTickTick : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    int32_t m_nTicks = 0;
};

// ---------------------------------------------------------------------------------------------
class VYREL_API CAnimateFrame {
  public:
    CAnimateFrame(CMemoryFrameSurface* surface, ANIMATE_PARAM_T_struct* record);
    // A copy names the same surface and owns nothing: controller and record stay the original's.
    CAnimateFrame(const CAnimateFrame& other);
    CAnimateFrame& operator=(const CAnimateFrame& other);
    ~CAnimateFrame();

    void Start();
    void Update(void* timer);
    void AddListener(ModelListener* listener);

    CMemoryFrameSurface* m_pSurface = nullptr;
    CAnimateController* m_pController = nullptr;
    ANIMATE_PARAM_T_struct* m_pParam = nullptr;
    CAnimateFrame* next = nullptr;
    CAnimateFrame* prev = nullptr;
};

class VYREL_API CAnimateThread {
  public:
    CAnimateThread();
    // A copy starts stopped and empty: frames belong to one thread.
    CAnimateThread(const CAnimateThread& other);
    CAnimateThread& operator=(const CAnimateThread& other);
    ~CAnimateThread();

    void AddNewAnimateFrame(CMemoryFrameSurface* surface, ANIMATE_PARAM_T_struct* record);
    int RemoveAnimateFrame(CAnimateFrame* frame);
    CAnimateFrame* GetNextFrame(CAnimateController* controller);
    void SetNextFrame(CAnimateFrame* frame);
    void Start();
    // Written by host threads and read by the timer's: atomic.
    void Stop() { m_bStopped.store(true); }
    bool IsStop() { return m_bStopped.load(); }
    void DeleteMe() { m_bDelete.store(true); }
    int IsDelete() { return m_bDelete.load() ? 1 : 0; }
    void Update(void* timer);
    void AddListener(ModelListener* listener) { m_Model.AddListener(listener); }
    static void HandleAnimateInteractionEvent(void* context, ModelEvent* event);

    int GetFrameCount() { return m_nFrameCount; }
    CAnimateFrame* GetFirstFrame() { return m_pFirstFrame; }
    CAnimateFrame* GetCurrentFrame() { return m_pCurrentFrame; }

    std::atomic<bool> m_bStopped{true};
    std::atomic<bool> m_bDelete{false};
    CAnimateThread* next = nullptr;
    CAnimateThread* prev = nullptr;
    int m_nFrameCount = 0;
    CAnimateFrame* m_pFirstFrame = nullptr;
    CAnimateFrame* m_pLastFrame = nullptr;
    CModel m_Model;
    ModelListener m_Listener{};
    CAnimateFrame* m_pCurrentFrame = nullptr;

  private:
    friend class CAnimateEngine;
    void Finish(ANIMATE_PARAM_T_struct* record);
};

// The process-wide engine (ProcessAnimateEngine); the lock guards the thread and frame lists.
class VYREL_API CAnimateEngine : public CMMTimerListener {
  public:
    CAnimateEngine();
    // A copy starts with no threads and no listeners: threads belong to one engine.
    CAnimateEngine(const CAnimateEngine& other);
    CAnimateEngine& operator=(const CAnimateEngine& other);
    ~CAnimateEngine();

    void Update(void* timer) override;
    // One tick whose property animations advance by that many milliseconds (negative: the time
    // the monotonic clock says has passed since the last tick).
    void UpdateBy(void* timer, int milliseconds);

    void Init(int period);
    CAnimateThread* AddNewAnimateThread();
    // 1 and the thread is the caller's, with its pictures (see the notes above); 0 if not listed.
    int RemoveAnimateThread(CAnimateThread* thread);
    // Holds the engine lock, so a start never interleaves with a tick of the same thread.
    void StartThread(CAnimateThread* thread);
    void AddNewFrame(CAnimateThread* thread, CMemoryFrameSurface* surface,
                     ANIMATE_PARAM_T_struct* record);
    void AddAnimateListener(ModelListener* listener);
    static void HandleAnimateInteractionEvent(void* context, ModelEvent* event);

    std::recursive_mutex& GetLock() { return m_Lock; }
    int GetThreadCount();
    CAnimateThread* GetFirstThread() { return m_pFirstThread; }
    // Whether the thread is still in the list (tests and hosts that keep thread pointers).
    bool HasThread(CAnimateThread* thread);

    // Ends every listed thread with code 5, until none is left (listeners may start more);
    // returns once no tick is under way on another thread. See VyCancelAllAnimations.
    void CancelAll();
    // Ends the threads that name the widget (records or pictures), with code 5, and makes every
    // picture forget it. Called as the widget is destroyed.
    void ForgetWidget(void* widget);
    // Takes out every thread with a picture the display manager registered or created, without
    // code 5. Called as the display manager is destroyed, before its surfaces go.
    void ForgetDisplay(CDisplayManage* display);

    std::recursive_mutex m_Lock;
    int m_nThreadCount = 0;
    CAnimateThread* m_pFirstThread = nullptr;
    CAnimateThread* m_pLastThread = nullptr;
    ModelListener m_Listener{};
    CModel m_Model;

  private:
    friend class CAnimateThread;
    // A walk over the thread list under way (ticks nest when a listener steps the engine):
    // unlinking a thread moves every walk that would visit it next on to its successor.
    struct Walk {
        CAnimateThread* next;
        Walk* outer;
    };
    // A thread whose code is on the stack (its controller updating, its end being delivered):
    // deleting it then keeps its frames until the stack has left them.
    struct Busy {
        CAnimateThread* thread;
        bool gone;
        Busy* outer;
        // While its end is delivered: the last picture, which the end destroys unless a listener
        // takes the thread (see RemoveAnimateThread).
        CMemoryFrameSurface* picture = nullptr;
    };
    void Unlink(CAnimateThread* thread);
    // Unlinks and deletes.
    void Discard(CAnimateThread* thread);
    bool IsBusy(CAnimateThread* thread);
    void KeepFrames(CAnimateThread* thread);
    void FreeKeptFrames();
    // A thread ended (by its last controller or cancelled): flags its last picture for
    // destruction unless another running thread still shows it, then tells the listeners.
    // False when a listener removed or deleted the thread.
    bool EndThread(CAnimateThread* thread, ANIMATE_PARAM_T_struct* record);
    void ReleasePicture(CAnimateThread* thread, CMemoryFrameSurface* picture);
    // The thread was taken during its end: its last picture goes with it unless another thread
    // still shows it, and nothing the engine keeps names it afterwards.
    void HandOverPicture(CAnimateThread* thread, CMemoryFrameSurface* picture);
    bool ShowsPicture(CAnimateThread* thread, CMemoryFrameSurface* picture);
    // Whether a thread other than this one still shows it, or holds it while its end is heard.
    bool ShownByAnother(CAnimateThread* thread, CMemoryFrameSurface* picture);
    void DestroyPicture(CMemoryFrameSurface* picture);
    void SettlePictures();
    // Ends, with code 5, every listed thread for which picks returns true and that has not ended
    // yet (picks sees each thread of the walk first, ended or not), then settles their pictures.
    void EndThreadsWhere(bool (*picks)(CAnimateThread* thread, void* context), void* context);
    void RunThreads(void* timer);

    Walk* m_pWalks = nullptr;
    Busy* m_pBusy = nullptr;
    int m_nTickDepth = 0;
    std::vector<CAnimateFrame*> m_KeptFrames;
    // Pictures whose thread ended while another running thread still showed them.
    std::vector<CMemoryFrameSurface*> m_PendingPictures;
    // Held across a whole tick, walk and flush, so the cancel-all can wait for one under way;
    // taken before the engine lock.
    std::recursive_mutex m_TickLock;
};

VYREL_API CAnimateEngine& ProcessAnimateEngine();

VYREL_API int StartAnimateEngine(int period);
VYREL_C_API CAnimateThread* CreateNewAnimateThread(ModelListener* listener);
VYREL_API void CreateNewFrame(CAnimateThread* thread, CMemoryFrameSurface* surface,
                              ANIMATE_PARAM_T_struct* record);
VYREL_API void StartThread(CAnimateThread* thread);
VYREL_API void AddMoveFrame(ANIMATE_MOVE_PARAM_T* record);
VYREL_API void AddSlipFrame(ANIMATE_SLIP_PARAM_T* record);
VYREL_API void AddTickTickFrame(ANIMATE_TICK_TICK_T* record);
VYREL_API void AddFlipFrame(ANIMATE_FLIP_PARAM_T* record);
VYREL_API void AddZoomFrame(ANIMATE_ZOOM_PARAM_T* record);

// One tick on the calling thread, as the timer runs it; the threads left in the engine's list.
VYREL_C_API int VyAnimateTick(void);
// Stops the ticks StartAnimateEngine started, returning once none runs; threads stay listed and
// resume with the next StartAnimateEngine. StartAnimateEngine again keeps one engine update per
// timer tick. For hosts closing down: call it before the tree goes, never from a tick, a
// listener or drawing code.
VYREL_C_API void VyStopAnimateEngine(void);
// Ends every animation at once: each listed thread ends as if its last frame had (code 5 to the
// listeners, its last picture destroyed by the following flush, the threads freed), repeated
// while listeners start new ones; returns once none runs and no tick is under way. For hosts
// closing down, before the tree and the display manager go; not while holding the display
// manager's lock. From a listener or a tick it ends the threads but cannot wait for its own tick.
VYREL_C_API void VyCancelAllAnimations(void);

// One tick on the calling thread, as VyAnimateTick, whose property animations (vyrel/motion.h)
// advance by exactly that many milliseconds; the controllers above take their one step.
VYREL_C_API int VyAnimateTickBy(int milliseconds);
// Durations of property animations are multiplied by scale (also VYREL_ANIMATION_SCALE, read
// once at start). 0 is reduced motion: every property animation, and every thread of frames
// above, ends at its next tick in its end state. 10 is slow motion. Negative or not a number: 1.
VYREL_C_API void VySetAnimationScale(float scale);
VYREL_C_API float VyGetAnimationScale(void);
