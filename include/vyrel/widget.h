// Widgets: the base widget, the container that stacks and clips its children, the list widget,
// input codes.
// Containers never own children, the library never deletes a host's widget; a widget owns its id.
// UI thread, plus invalidations from the timer thread: paints hold the display manager's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyrel/commonobject.h"
#include "vyrel/displaymanage.h"
#include "vyrel/export.h"
#include "vyrel/gdi.h"
#include "vyrel/geometry.h"
#include "vyrel/model.h"
#include "vyrel/style.h"
#include "vyrel/signal.h"

class CAnimateThread;
class CContainerWidget;
class CDisplayManage;
class CFrameSurface;
class CMemoryFrameSurface;
class CMemBitmap;
class CMenuProperty;
struct WidgetConstraint;
namespace vyrel::widgets {
struct Links; // the library's bookkeeping of lists and container pointers
}

// Input event codes handed to HandleEvent; the data argument is the address of the record.
enum : int {
    WEVENT_MOUSE_DOWN = 0x1001,   // _WPoint, screen coordinates
    WEVENT_MOUSE_UP = 0x1002,     // _WPoint
    WEVENT_MOUSE_EXTRA1 = 0x1003, // _WPoint; routed and hit-tested, acted on by no widget here
    WEVENT_MOUSE_EXTRA2 = 0x1004, // _WPoint; likewise
    WEVENT_MOUSE_MOVE = 0x1005,   // _WPoint
    WEVENT_KEY_DOWN = 0x1008,     // WKEY_EVENT_T
    WEVENT_KEY_OTHER = 0x1009,    // WKEY_EVENT_T; reaches HandleKeyEvent, which ignores it
};

// Event code a widget sends to its listeners whenever its rectangle is set (data: the widget).
enum : int { WIDGET_EVENT_RECT_SET = 7 };

// Widget type values returned by GetWidgetType.
enum : unsigned int { WIDGET_TYPE_PLAIN = 0, WIDGET_TYPE_CONTAINER = 1, WIDGET_TYPE_IMAGE = 3 };

// Stacking layers of InsertWidget(child, level).
enum : unsigned int { WIDGET_LEVEL_BOTTOM = 0, WIDGET_LEVEL_TOP = 0x20000 };

// Three values the host defines; passed to HandleKeyDown in this order.
struct WKEY_EVENT_T {
    uint32_t v1;
    uint32_t v2;
    uint32_t v3;
};

class VYREL_API CWidget : public CWidgetDisplayInterface,
                          public CEventDispatcher,
                          public CCommonObject {
  public:
    CWidget();
    // Copies take the plain fields; what a widget owns (identifier, cache, constraint copy) is
    // duplicated or left empty, and list links, listener and model stay the copy's own, so no
    // two widgets ever free the same object or share a list node.
    CWidget(const CWidget& other);
    CWidget& operator=(const CWidget& other);
    ~CWidget() override;

    // Virtual operations, in slot order.
    void InvalidateScreenRectFromDisplay(_WRect* rect, bool flag) override;
    virtual void HandleModelEvent(ModelEvent* event);
    virtual int Draw(CFrameSurface* surface);
    virtual int CustDraw(CFrameSurface* surface);
    virtual int InvalidateRectAsScreen(_WRect* rect, CFrameSurface* surface);
    virtual CWidget* GetRootContainer();
    virtual int InvalidateScreenArea(_WRect* rect);
    virtual int SetRect(_WRect* rect, bool flag);
    virtual int GetRect(_WRect* rect);
    virtual void SetContainer(CContainerWidget* container);
    virtual CContainerWidget* GetContainer();
    virtual void SetId(char* id);
    // For literals and other read-only texts: the identifier is copied, never written through.
    void SetId(const char* id) { SetId(const_cast<char*>(id)); }
    void SetId(std::nullptr_t) { SetId(static_cast<char*>(nullptr)); }
    virtual bool IsContinueWhileOutView();
    virtual CMemoryFrameSurface* CreateMemoryFrameSurface(_WRect* rect);
    virtual bool HandleMouseEvent(int code, _WPoint* point, int extra);
    // data carries the record's address; intptr_t so that it survives on 64-bit builds.
    virtual int HandleEvent(int code, intptr_t data, int extra);
    virtual int GainFocus();
    virtual int LostFocus();
    virtual int IsFocus();
    virtual void GetViewPort(_WRect* viewport);
    virtual bool SetViewPort(_WRect* viewport);
    virtual void SetKeyScrollStep(int x, int y);
    virtual bool Scroll(int dx, int dy);
    virtual CDisplayManage* GetDisplayManage();
    virtual void SetDisplayManage(CDisplayManage* display);
    virtual bool HandleKeyDown(unsigned int v1, unsigned int v2, unsigned int v3);
    virtual void GetRectAsScreen(_WRect* rect);
    virtual int InvalidateContent(CFrameSurface* surface);
    virtual int Move(_WRect* rect);
    virtual int Move(int x, int y);
    virtual int SetBackgroundColor(int colour);
    virtual int ExtendBoundary(_WRect* rect);
    virtual void UpdateMove(void* param);
    virtual CMemBitmap* GetBitMap();
    virtual int SetAlpha(int alpha);
    virtual int GetAlpha();
    virtual int SetVisible(bool visible);

    void InitListener() override;

    void EnableMouseMove(bool enable);
    void SetGhost(CWidget* ghost);
    CWidget* GetGhost();
    unsigned int GetWidgetType();
    int ClientToScreen(int* x, int* y);
    int ClientToScreen(_WRect* rect);
    int ClientToScreen(_WPoint* point);
    int ScreenToClient(int* x, int* y);
    int ScreenToClient(_WRect* rect);
    int InvalidateClientArea(_WRect* rect);
    int SetDisplayTarget(bool flag);
    bool HandleKeyEvent(int code, WKEY_EVENT_T* key, int extra);
    static void handleModelEvent(void* context, ModelEvent* event);

    // Keyboard focus (vyrel/focus.h): whether Tab and the arrows may stop here, and the place in
    // the Tab order: 0 follows the tree, above 0 comes first (smallest first), below 0 is never
    // reached by Tab but still by the arrows and by a click.
    void SetFocusable(bool focusable) { m_bFocusable = focusable; }
    bool IsFocusable() const { return m_bFocusable; }
    void SetTabOrder(int order) { m_nTabOrder = order; }
    int GetTabOrder() const { return m_nTabOrder; }
    // The widget's own style (copied; null: none): the fields it sets hold for it and for what
    // it contains, unless they set their own. Setters do not redraw; the caller invalidates.
    void SetStyle(const VyStyle* style);
    const VyStyle* GetStyle() const { return m_pStyle; }
    // Every field: the widget's own, else the nearest container's that sets it, else the
    // process-wide default.
    VyStyle GetResolvedStyle();
    // True when the widget or one of its containers is a list's selected row.
    bool IsInSelectedRow();
    // The colour the widget's text is drawn in: the selection text colour inside a selected
    // row, else the text colour.
    int GetTextColourToDraw();

  private:
    friend struct vyrel::widgets::Links;
    void CopyPlainFields(const CWidget& other);

  public:
    // Fields, public so that derived widgets and layouts reach those of their children.
    CString m_strClassName;
    CWidget* m_pPrevSibling = nullptr;
    CWidget* m_pNextSibling = nullptr;
    int m_nBackgroundColor = 0xFFFFFF;
    CContainerWidget* m_pContainer = nullptr;
    _WRect m_Rect{0, 0, 0, 0};
    bool m_bFocus = false;
    char* m_pId = nullptr;
    bool m_bVisible = true;
    bool m_bLayoutPending = false;
    unsigned int m_nWidgetType = WIDGET_TYPE_PLAIN;
    bool m_bPressed = false;
    int m_nLastPointerX = 0;
    int m_nLastPointerY = 0;
    bool m_bContentDirty = true;
    CMemBitmap* m_pCachedImage = nullptr; // owned
    bool m_bMouseMove = false;
    bool m_bCacheRequest = false;
    CMenuProperty* m_pMenuProperty = nullptr;
    unsigned int m_nZLevel = 0;
    bool m_bTranslucent = false;
    _WRect m_ViewPort{0, 0, 0, 0}; // width 0: not set yet
    CWidget* m_pGhost = nullptr;
    // Released with free() by the destructor: the constraint container allocates it with malloc.
    WidgetConstraint* m_pConstraint = nullptr;
    CDisplayManage* m_pDisplayManage = nullptr;
    int m_nKeyScrollStepX = 1;
    int m_nKeyScrollStepY = 1;
    int m_nAlpha = 255;
    // True while a container lists the widget; m_pContainer outlives the listing (RemoveWidget
    // keeps it) until that container is destroyed, which clears it.
    bool m_bListed = false;
    bool m_bFocusable = false;
    int m_nTabOrder = 0;
    // When the widget last entered a container: the Tab order among siblings of one level, which
    // the focus raise (a relink, not an insertion) leaves alone.
    uint64_t m_nInsertSerial = 0;
    VyStyle* m_pStyle = nullptr; // owned; null: every field from the container
    bool m_bSelected = false;    // the list that holds it as its selected row sets it

  protected:
    // The widget's own style, made empty first when it has none (for setters of one field).
    VyStyle* EditStyle();

  private:
    // The container whose list holds the widget, whatever m_pContainer has been set to.
    CContainerWidget* m_pListedIn = nullptr;
    // The container this widget names through SetContainer, and the links of that container's
    // list of such widgets, which it clears when it is destroyed first.
    CContainerWidget* m_pNamedIn = nullptr;
    CWidget* m_pPrevNamer = nullptr;
    CWidget* m_pNextNamer = nullptr;
    // While the widget holds the pointer: the widget its press was handed to, and its place in
    // the library's list of captors. Never copied.
    const CWidget* m_pCaptureRoot = nullptr;
    size_t m_nCaptureSlot = 0;
    // Set once the widget has asked for its drawing to be cached (counted while it lives).
    bool m_bCounted = false;

  public:
    // Pointer capture: every widget a press reaches gets the moves and the release that follow,
    // wherever the pointer goes, until the release (HandleMouseEvent then sees points outside
    // the widget). ReleaseCapture ends it early: outside points are no longer delivered and the
    // release makes no click.
    void ReleaseCapture();
    bool HasCapture();

    // Signals, emitted once the event that raised them has gone through the whole tree (after
    // every hook), so that a slot may destroy any widget, this one included. Destroying the
    // widget disconnects its slots. A copied widget starts with none.
    vyrel::Signal<> Clicked;          // pressed and released over the widget
    vyrel::Signal<bool> Hovered;      // the pointer came over it (true) or left it (false)
    vyrel::Signal<bool> FocusChanged; // GainFocus of an unfocused widget; LostFocus
};

class VYREL_API CWidgetConnectable : public CWidget {
  public:
    CWidgetConnectable() {}
    ~CWidgetConnectable() override {}
};

class VYREL_API CContainerWidget : public CWidget {
  public:
    CContainerWidget();
    // A copy starts without children: a widget is in one list at a time.
    CContainerWidget(const CContainerWidget& other);
    CContainerWidget& operator=(const CContainerWidget& other);
    ~CContainerWidget() override;

    // Virtual operations added after CWidget's, in slot order.
    virtual CWidget* InsertWidget(int index, CWidget* child);
    virtual int InsertWidget(CWidget* child, unsigned int level);
    virtual int RemoveWidget(CWidget* child);
    virtual int DoLayout(CWidget* child, _WRect* rect);
    virtual int ReCalOverlapInvalidSurface(CMemoryFrameSurface* surface);

    int CustDraw(CFrameSurface* surface) override;
    int HandleEvent(int code, intptr_t data, int extra) override;
    void SetDisplayManage(CDisplayManage* display) override;

    int GetWidgetIndex(CWidget* child);
    CWidget* GetWidget(int index);
    CWidget* GetWidget(_WPoint* point, CWidget* except);
    int OnChildGainFocus(CWidget* child);
    int DrawBoundary(int, int);

    CWidget* m_pFirstChild = nullptr; // bottom of the stacking order
    CWidget* m_pLastChild = nullptr;  // top
    int m_nChildCount = 0;
    // Bumped by every change of the child list, so a dispatch notices handlers that reorder it.
    uint32_t m_nListChanges = 0;

    // For a container that keeps its children in order of place (a list's rows), so that
    // drawing, hit-testing and routing the pointer need not walk them all: the child after
    // `from` (null: the first) that may meet the screen area, walking the stacking order up
    // (forward) or down. It may yield children that do not meet the area, never skip one that
    // does. Every other container yields every child.
    virtual CWidget* ChildMeeting(const _WRect* area, CWidget* from, bool forward);

  protected:
    // The child at a 0-based position from the first, or null (GetWidget(int)).
    virtual CWidget* ChildAt(int index);

  private:
    friend struct vyrel::widgets::Links;
    CWidget* m_pFirstNamer = nullptr; // widgets whose SetContainer named this container
};

class CListWidget;

// The container of a list's rows. The rows lie in child order from top to bottom, so it finds
// those meeting an area, or the one at an index, through an index of them kept in that order
// (rebuilt after a change it did not make itself) instead of walking every row.
class VYREL_API CListItemContainer : public CContainerWidget {
  public:
    CListItemContainer();
    // A copy starts empty, with an index of its own.
    CListItemContainer(const CListItemContainer& other);
    CListItemContainer& operator=(const CListItemContainer& other);
    ~CListItemContainer() override;

    CWidget* InsertWidget(int index, CWidget* child) override;
    int InsertWidget(CWidget* child, unsigned int level) override;
    int RemoveWidget(CWidget* child) override;
    CWidget* ChildMeeting(const _WRect* area, CWidget* from, bool forward) override;

  protected:
    CWidget* ChildAt(int index) override;

  private:
    friend class CListWidget;
    struct Index;
    Index* m_pIndex = nullptr;      // owned
    CListWidget* m_pList = nullptr; // told of every row that leaves by RemoveWidget
};

// The list widget holds a background and a mask widget as members; their headers include this one
// and are guarded so that either order of inclusion works.
#include "vyrel/cmaskwidget.h"
#include "vyrel/decorwidgets.h"

// Nothing in the library derives from it; hosts may mark their item classes with it.
class VYREL_API CListItemInterfae {
  public:
    virtual ~CListItemInterfae() {}
};

// A vertical list of host-owned item widgets in a scrolling item container, with a background
// below and a hover mask above them, animated removal and drag to reorder. Item widgets are never
// deleted by the list. UI thread; the engine's thread-finished events arrive on the timer thread.
// Everything that moves items runs under the surface lock; what starts or stops animations takes
// the engine lock before it. A host holding the surface lock may make any call: Scroll needs no
// more, and the others animate nothing when the engine lock is busy (rows then take their places
// at once; destroy a list that has animated outside that lock). A list that leaves its display
// manager (the display manager is deleted, or the list moves to another tree) ends its animations
// at once.
class VYREL_API CListWidget : public CContainerWidget {
  public:
    CListWidget();
    // A copy has its own three members and no items, animations or selection.
    CListWidget(const CListWidget& other);
    CListWidget& operator=(const CListWidget& other);
    ~CListWidget() override;

    // Virtual operations added after CContainerWidget's, in slot order.
    virtual int RemoveItem(int index);
    virtual int RemoveItem(CWidget* item);
    virtual int AddItem(CWidget* item, int index);
    virtual CWidget* GetItem(_WPoint* point);
    virtual void DockFloatWidget();
    virtual void GetDockPosition(CWidget* item, int& x, int& y);
    virtual void HandleFloatItemMove(_WPoint& point);
    virtual void HandleFloatItemMove1(_WPoint& point);
    virtual CWidget* GetSelectedItem();
    virtual void HandleItemSelected(CWidget* item);

    void HandleModelEvent(ModelEvent* event) override;
    // The container's routing, under the list's locks: items are hit-tested while the timer's
    // thread may be putting them in place.
    int HandleEvent(int code, intptr_t data, int extra) override;
    int SetRect(_WRect* rect, bool flag) override;
    bool IsContinueWhileOutView() override { return false; }
    bool HandleMouseEvent(int code, _WPoint* point, int extra) override;
    bool Scroll(int dx, int dy) override;
    // With keyboard focus on: Up/Down, Home/End, Page Up/Down move the selection, Delete removes
    // the selected row, Enter selects it again. Otherwise it ignores keys, as before.
    bool HandleKeyDown(unsigned int key, unsigned int modifiers, unsigned int flags) override;
    void SetDisplayManage(CDisplayManage* display) override;
    // The container's drawing, then a soft shadow around the row being dragged (the style's
    // shadow; opacity 0: none).
    int CustDraw(CFrameSurface* surface) override;

    // Number of the list's own animation threads still running (tests and hosts that wait).
    int GetRunningAnimationCount();
    // The background colour a selected row takes (0x00BBGGRR; the style's, a blue readable
    // under black and white text, unless set), applied to the row selected now as well; and the
    // colour of the hover mark (red unless set). Both are the list's own style's fields.
    void SetSelectionColour(int colour);
    void SetHoverColour(int colour);
    // The colour of text inside the selected row (white unless set), for the widgets that
    // draw text; a host's own widget reads it with GetTextColourToDraw.
    void SetSelectionTextColour(int colour);

    bool m_bAnimatedMoves = true;
    CListItemContainer m_ItemContainer;
    CBackGroundWidget m_BackGround;
    CMaskWidget m_Mask;
    CMemoryFrameSurface* m_pBackGroundSnapshot = nullptr; // owned
    CWidget* m_pSelectedItem = nullptr;
    bool m_bDragEnabled = true;
    CWidget* m_pFloatingItem = nullptr;
    CWidget* m_pDisplacedItem = nullptr;
    CWidget* m_pPreviousSelection = nullptr;

  private:
    friend class CListItemContainer;
    struct Animations;
    struct OwnRowChange;
    void InsertMembers();
    void ForgetRow(CWidget* row);
    void Forget(CWidget* row);
    void SweepLostRows();
    bool HoldsRow(CWidget* widget);
    void MoveRowsBy(CWidget* first, int dy, bool animate, int waitTicks, float acceleration);
    int64_t ContentBottom();
    int BoundY(CWidget* row);
    bool RetireAnimations(_WRect* left);
    void RehoverAfterScroll();
    CMemoryFrameSurface* BackGroundPicture();
    CMemBitmap* BackGroundPictureCopy(_WRect* area);
    CMemoryFrameSurface* MakeItemPicture(CWidget* item, _WPoint from, _WPoint to);
    CAnimateThread* AnimateMove(CWidget* widget, int x, int y0, int y1, float acceleration,
                                bool start);
    void Dock(bool animate);
    void CancelAnimationsOf(CWidget* item);
    void ForgetItem(CWidget* item);
    void Settle();
    bool EndAnimations(CDisplayManage* display, _WRect* left);
    void ForgetLostItems();

    int m_nPreviousSelectionColour = 0;  // what the highlight replaced
    int m_nSnapshotColour = 0;           // the background colour the snapshot shows
    Animations* m_pAnimations = nullptr; // owned
    uint32_t m_nCheckedRebuilds = 0;     // index rebuilds whose lost rows have been forgotten
    bool m_bOwnRowChange = false;        // the list itself takes a row out (not the host)
    bool m_bDragLost = false;            // the floating row went: the rows are to be stacked
    bool m_bUnsettled = false;           // rows may lie between slots: stack them when moves end
    int m_nFloatingFrom = -1;            // the floating row's index before it was lifted

  public:
    // Emitted after the list's hooks (HandleItemSelected first), when the call or event that
    // raised them ends. The row passed may already be destroyed by the host: compare it, do not
    // use it, unless the host knows it lives.
    vyrel::Signal<CWidget*> SelectionChanged;    // GetSelectedItem changed (null: no row)
    vyrel::Signal<CWidget*> ItemRemoved;         // RemoveItem's slide-out ended (at once if none)
    vyrel::Signal<CWidget*, int, int> ItemMoved; // a dragged row dropped: index before, after
};
