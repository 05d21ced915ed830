// The gallery's scene, its animations and its scripted session.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vyrel/scale.h>

#include "motion.h"

namespace gallery {
namespace {

// Row height in logical pixels. AddItem scales it for the display, while ItemCentre uses it as it
// stands, so the session's clicks on rows hold at scale 1.
constexpr int kItemH = 36;

_WRect Rect(int x, int y, int w, int h) {
    return _WRect{x, y, w, h};
}

void Place(CWidget& w, int x, int y, int width, int height) {
    _WRect r = Rect(x, y, width, height);
    w.SetRect(&r, true);
}

void Place(CWidget& w, _WRect r) {
    w.SetRect(&r, true);
}

// The tiles' pictures repeated to the width the layout gives them.
std::string CheckerLayout(int tiles) {
    // The count is rounded up by ComputeLayout, so the repeats cover at least the widget's width:
    // 300 pixels need (300 + 31) / 32 = 10 pieces of 32, and the last one is cut at the widget's
    // edge.
    return "H:1,0,0,32,150," + std::to_string(tiles) + ",";
}
std::string FrameLayout(int middle) {
    // An 8-pixel cap, a 4-pixel middle repeated, and another 8-pixel cap. The total must equal the
    // width ComputeLayout gives the frame, 16 + 4 * middle: with 71 middles that is 300.
    return "H:3,0,0,8,24,1,8,0,4,24," + std::to_string(middle) + ",12,0,8,24,1,";
}
std::string StarsLayout(int count) {
    return "H:1,0,0,48,48," + std::to_string(count) + ",BMP_MASK:2,48,0,48,48,96,0,48,48,";
}
std::string DiscsLayout(int count) {
    return "H:1,0,0,40,40," + std::to_string(count) + ",SELF_MASK,";
}

// The session's hard-coded hover points rely on these sizes in the 294 x 190 menu: three cells of
// 84 leave 42 pixels, four gaps of 10, and two cells of 72 leave 46, three gaps of 15.
constexpr int kMenuCellW = 84, kMenuCellH = 72, kMenuBackW = 294, kMenuBackH = 190;

WidgetConstraint Rules(int xk, int xv, int wk, int wv, int yk, int yv, int hk, int hv) {
    WidgetConstraint c{};
    c.xKind = xk, c.xValue = xv, c.widthKind = wk, c.widthValue = wv;
    c.yKind = yk, c.yValue = yv, c.heightKind = hk, c.heightValue = hv;
    return c;
}

// Records come from calloc: the engine frees them with their frames.
template <typename Record>
Record* NewRecord(CAnimateThread* thread, CMemoryFrameSurface* surface, CWidget* widget,
                  float speed, float acceleration) {
    // Zeroed memory, so a field that the caller does not set starts at 0. Record has to be a plain
    // struct, since no constructor runs.
    auto* r = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    r->thread = thread;
    r->surface = surface;
    r->widget = widget;
    r->speed = speed;
    r->acceleration = acceleration;
    return r;
}

// Tree changes while the timer's thread may be drawing.
std::unique_lock<std::recursive_mutex> Hold(CWidget& w) {
    // The lock lasts as long as the returned object, so callers must keep it in a named variable.
    // A widget that has no display yet gets an empty lock, which makes this usable before the tree
    // is attached. The mutex is recursive, so a thread already holding it may enter again.
    CDisplayManage* display = w.GetDisplayManage();
    return display ? std::unique_lock<std::recursive_mutex>(display->GetSurfaceLock())
                   : std::unique_lock<std::recursive_mutex>();
}

// Also the mark of an unselected row: Item::CustDraw compares its background with this value and
// turns the label white when they differ. A row given another resting colour would be drawn as
// selected.
constexpr int kRowColour = int(RGB(252, 252, 253));

// AddItem takes these in turn by the number of rows made so far, modulo 8; a change in the number
// of colours must be made there too.
constexpr COLORREF kSwatches[] = {RGB(231, 76, 60),  RGB(241, 196, 15), RGB(46, 204, 113),
                                  RGB(52, 152, 219), RGB(155, 89, 182), RGB(230, 126, 34),
                                  RGB(26, 188, 156), RGB(52, 73, 94)};

} // namespace

bool Animating() {
    // Two separate mechanisms: the move, slip, flip and zoom keys run engine threads, while the
    // panel's entrance, new rows and the following card are property animations. The scene is at
    // rest when neither has anything running.
    return ProcessAnimateEngine().GetThreadCount() > 0 || MotionAnimating();
}

// A list row: a colour swatch and a marked-up label on the row's own colour, which the list
// changes to show the selection.
class Item : public CWidget, public CListItemInterfae {
  public:
    Item(const char* label, COLORREF swatch) : m_label(label), m_swatch(swatch) {
        // Starts the row in the unselected colour, which CustDraw's choice of label colour depends
        // on.
        SetBackgroundColor(kRowColour);
    }
    int CustDraw(CFrameSurface* surface) override {
        if (!surface)
            return 0;
        _WRect r;
        GetRectAsScreen(&r);
        surface->FillRect(&r, m_nBackgroundColor);
        auto s = [](int v) { return VyScaled(v); }; // logical to device pixels
        // Inset by 8 pixels above and below, so a row of 36 gets a 20 x 20 swatch at scale 1.
        _WRect swatch = Rect(r.x + s(8), r.y + s(8), s(20), r.h - s(16));
        surface->FillRect(&swatch, int(m_swatch));
        _WRect rule = Rect(r.x, r.y + r.h - s(1), r.w, s(1));
        surface->FillRect(&rule, int(RGB(208, 214, 224)));
        _WRect text = Rect(r.x + s(36), r.y + s(10), r.w - s(40), r.h - s(12));
        // The list marks the selection with its own, dark colour.
        const std::string label = m_nBackgroundColor == kRowColour
                                      ? m_label
                                      : "<font color=#FFFFFF>" + m_label + "</font>";
        surface->DrawTextA(label.c_str(), int(label.size()), &text, 0);
        return 0;
    }

  private:
    std::string m_label;
    COLORREF m_swatch;
};

// Where a widget goes when the thread that animates its picture ends.
struct Scene::Arrival {
    // The key by which LayOut, Lift and Arrive find the entry. A widget has at most one, because
    // Lift refuses a widget that is already listed.
    CWidget* widget;
    // Lift records the place the widget was lifted from; StartSlip and LayOut then shift it if the
    // landing place changes. Read and written under m_arrivalsLock while the entry is in
    // m_arrivals.
    _WRect end; // in its container's content coordinates
};

int Root::HandleEvent(int code, intptr_t data, int extra) {
    // Comes before the key handling and does not consume the event, so a card can follow the
    // pointer while the widgets below still get their moves.
    FollowPointer(code, data);
    // Until RouteKeys is called, key events end here: a key press goes straight to the scene, and
    // other key events are swallowed. Afterwards they pass to the container, and the scene's keys
    // come back through HandleKeyDown.
    if ((code == WEVENT_KEY_DOWN || code == WEVENT_KEY_OTHER) && !m_routeKeys) {
        if (code == WEVENT_KEY_DOWN && data)
            m_scene.OnKey(reinterpret_cast<WKEY_EVENT_T*>(data)->v1);
        return 1;
    }
    return CContainerWidget::HandleEvent(code, data, extra);
}

Scene::Scene(const std::string& assetDir) : m_assets(assetDir) {
    // The listener keeps a raw pointer to this scene, and each Start method hands the listener's
    // address to its thread, so the scene must stay at one address until the destructor has
    // removed it.
    m_listener.callback = &Scene::OnThreadEnd;
    m_listener.context = this;
    m_listener.enabled = 1;
    Build();
}

Scene::~Scene() {
    TearDown();
    CAnimateEngine& engine = ProcessAnimateEngine();
    // The engine's lock is held while its model gives up the pointer to m_listener, which is
    // destroyed with the scene right after this body.
    std::lock_guard<std::recursive_mutex> hold(engine.GetLock());
    engine.m_Model.RemoveListener(&m_listener);
}

void Scene::Build() {
    auto path = [this](const char* name) { return m_assets + "/" + name; };
    auto setImage = [](CImageWidget& w, const std::string& image, const char* layout) {
        w.setImage(image.c_str(), layout);
    };

    // Built for the drawn size at scale 1. LayOut later moves the same widgets to the real window,
    // so a widget added here needs a place there as well.
    const SceneLayout l = ComputeLayout(kWidth, kHeight);
    // Remembered so that LayOut can tell a panel still in its place from one that was moved.
    m_panelHome = l.panel;
    Place(m_root, 0, 0, kWidth, kHeight);
    m_rootFill.SetBackgroundColor(RGB(236, 240, 244));
    m_root.InsertWidget(&m_rootFill, WIDGET_LEVEL_BOTTOM);

    // Header laid out by rules: title text on the left, logo pinned to the right edge.
    Place(m_header, l.header);
    m_headerFill.SetBackgroundColor(RGB(222, 232, 246));
    m_header.InsertWidget(&m_headerFill, WIDGET_LEVEL_BOTTOM);
    m_header.InsertWidget(&m_title, 1u);
    m_header.InsertWidget(&m_logo, 1u);
    m_root.InsertWidget(&m_header, 1u);
    m_title.SetMessage("<font size=28 color=#2A3B8F><b>Vyrel gallery</b></font> &nbsp; "
                       "<i>every widget</i>, <u>one screen</u><br>E = mc<sup>2</sup> in "
                       "<font color=#C0392B>red</font>, <font color=green>green</font> and "
                       "<font color=#2471A3>blue</font>: this paragraph wraps inside a widget "
                       "sixty per cent as wide as the header, placed by the constraint rules.");
    setImage(m_logo, path("logo.bmp"), "H:1,0,0,64,64,1,");
    SetHeaderRules(1.0f);

    // Tiles: checker ground, a frame bar of caps and a repeated middle, masked sprites.
    SetTileImages(l);
    Place(m_checker, l.checker);
    Place(m_frame, l.frame);
    Place(m_stars, l.stars);
    Place(m_discs, l.discs);
    for (CWidget* w : {static_cast<CWidget*>(&m_checker), static_cast<CWidget*>(&m_frame),
                       static_cast<CWidget*>(&m_stars), static_cast<CWidget*>(&m_discs)})
        m_root.InsertWidget(w, 2u);
    setImage(m_marble, path("marble.png"), "H:1,0,0,40,40,1,");
    Place(m_marble, l.marble);
    m_root.InsertWidget(&m_marble, 2u);

    // Grid menu: six entries with normal and highlighted pictures.
    Place(m_menu, l.menu);
    m_root.InsertWidget(&m_menu, 2u);
    m_menu.SetGridProperty(3, 2, kMenuCellW, kMenuCellH);
    const std::string background = path("menubg.bmp");
    m_menu.SetBkGround(const_cast<char*>(background.c_str()), kMenuBackW, kMenuBackH);
    for (int i = 0; i < 6; ++i) {
        CMenuProperty entry;
        // Columns and rows count from 1: i = 4 gives column 2, row 2. PlaceMenuEntries relies on
        // this when it multiplies by the gap and by one less than the column.
        entry.column = i % 3 + 1;
        entry.row = i / 3 + 1;
        entry.width = kMenuCellW;
        entry.height = kMenuCellH;
        char name[32];
        std::snprintf(name, sizeof name, "entry%d.bmp", i);
        std::snprintf(entry.image, sizeof entry.image, "%s", path(name).c_str());
        m_menu.AddMenu(&entry);
    }

    // Two overlapping cards; a dimming mask over the upper one.
    setImage(m_cardA, path("cardA.bmp"), "H:1,0,0,140,90,1,");
    Place(m_cardA, l.cardA);
    setImage(m_cardB, path("cardB.bmp"), "H:1,0,0,140,90,1,");
    Place(m_cardB, l.cardB);
    m_root.InsertWidget(&m_cardA, 3u);
    m_root.InsertWidget(&m_cardB, 3u);
    m_mask.SetBackgroundColor(RGB(20, 10, 40));
    // Above the cards' level, so it can dim card B. It gets its target and strength in Attached,
    // because Mask paints.
    m_root.InsertWidget(&m_mask, 4u);

    // A photo with its reflection below it.
    setImage(m_photo, path("photo.bmp"), "H:1,0,0,160,70,1,");
    m_root.InsertWidget(&m_photo, 3u);
    m_root.InsertWidget(&m_ghost, 3u);
    m_ghost.SetDistance(3);
    m_ghost.AttachWidget(&m_photo);
    Place(m_photo, l.photo); // the ghost follows from here on

    // The list: rows added, removed with their animation, dragged and docked.
    m_list.SetBackgroundColor(int(RGB(214, 222, 234)));
    Place(m_list, l.list);
    m_root.InsertWidget(&m_list, 2u);
    for (const char* label : {"<b>Inbox</b>", "Drafts", "<i>Sent</i>", "Archive", "Outbox"})
        AddItem(label);

    // The keys of the window, listed where they are used.
    m_keys.SetMessage("<font size=12><b>Keys</b> M move S slip <br> F flip Z zoom I panel <br> "
                      "P follow A add D delete <br> Tab, arrows: focus <br> "
                      "Enter, Delete: list row <br> Esc quit, F12 monitor</font>");
    Place(m_keys, l.keys);
    m_root.InsertWidget(&m_keys, 2u);
    Place(m_cards, l.cards);
    m_root.InsertWidget(&m_cards, 2u);

    // A translucent panel over the tiles and the menu; it can be dragged.
    setImage(m_panel, path("panel.bmp"), "H:3,0,0,12,80,1,12,0,1,80,196,13,0,12,80,1,");
    m_panel.SetMessage(
        "<big><b>Translucent panel</b></big><br>alpha 170, <i>dragged by the script</i>");
    Place(m_panel, l.panel);
    m_panel.SetTextAlignment(DT_CENTER | DT_VCENTER | DT_WORDBREAK);
    // SlidePanelIn reads this opacity back from the widget and fades up to it, so it is set in
    // this one place.
    m_panel.SetAlpha(170);
    m_panel.EnableMouseMove(true);
    m_root.InsertWidget(&m_panel, WIDGET_LEVEL_TOP);
}

void Scene::Attached() {
    // Mask changes the tree and paints, so the display's lock is taken first, in case the timer's
    // thread is drawing.
    auto hold = Hold(m_root);
    m_mask.Mask(&m_cardB, 140); // paints the mask and the card it covers
}

void Scene::TearDown() {
    m_root.RemoveWidget(&m_marble);
    m_ghost.GetEventModel(); // the ghost stays a listener until the photo is quiet
    // The ghost listens to the photo's model, so that link is cut before either widget leaves the
    // tree.
    if (CModel* model = m_photo.GetEventModel())
        model->RemoveListener(m_ghost.GetEventListener());
    // The header's children are taken out while the header is still in the root; the loop after
    // this one then removes the header itself.
    for (CWidget* w : {static_cast<CWidget*>(&m_headerFill), static_cast<CWidget*>(&m_title),
                       static_cast<CWidget*>(&m_logo)})
        m_header.RemoveWidget(w);
    for (CWidget* w : {static_cast<CWidget*>(&m_rootFill), static_cast<CWidget*>(&m_header),
                       static_cast<CWidget*>(&m_checker), static_cast<CWidget*>(&m_frame),
                       static_cast<CWidget*>(&m_stars), static_cast<CWidget*>(&m_discs),
                       static_cast<CWidget*>(&m_menu), static_cast<CWidget*>(&m_cardA),
                       static_cast<CWidget*>(&m_cardB), static_cast<CWidget*>(&m_mask),
                       static_cast<CWidget*>(&m_photo), static_cast<CWidget*>(&m_ghost),
                       static_cast<CWidget*>(&m_panel), static_cast<CWidget*>(&m_list),
                       static_cast<CWidget*>(&m_keys), static_cast<CWidget*>(&m_cards)})
        m_root.RemoveWidget(w);
}

_WPoint Scene::ItemCentre(int index) {
    _WRect list;
    m_list.GetRect(&list);
    // Counts whole rows from the list's top, so it holds for an unscrolled list with its rows at
    // rest. With the list at (640, 104) and 152 wide, index 1 gives (716, 158).
    return _WPoint{list.x + list.w / 2, list.y + index * kItemH + kItemH / 2};
}

// The header's rules in device pixels; unchanged rules leave the header as it is.
void Scene::SetHeaderRules(float scale) {
    auto at = [scale](int v) { return int(std::lround(double(v) * scale)); };
    // The 60 is a percentage of the header's width and is not scaled; the other numbers are pixels
    // and go through at().
    const WidgetConstraint titleRules = Rules(WC_ABSOLUTE_X, at(14), WC_PERCENT_WIDTH, 60,
                                              WC_ABSOLUTE_Y, at(8), WC_FROM_BOTTOM, at(-8));
    m_header.SetConstraint(&m_title, &titleRules, nullptr);
    if (m_logo.m_Rect.w != at(64))
        Place(m_logo, m_logo.m_Rect.x, m_logo.m_Rect.y, at(64), at(64)); // the rules keep it
    // WC_KEEP_SIZE takes the logo's own size, which is why it was resized just above: at scale 1.5
    // the logo is 96 pixels wide before the rules place it.
    const WidgetConstraint logoRules =
        Rules(WC_FROM_RIGHT, at(-84), WC_KEEP_SIZE, 0, WC_CENTER_Y, 0, WC_KEEP_SIZE, 0);
    m_header.SetConstraint(&m_logo, &logoRules, nullptr);
}

void Scene::SetTileImages(const SceneLayout& l) {
    auto show = [this](CImageWidget& w, const char* name, const std::string& layout) {
        // The layout string contains the repeat count, so equal strings mean the picture already
        // fits. Windows wider than 800 keep the tiles at 300 pixels, so widening one further
        // reloads nothing.
        if (layout == w.GetLayout())
            return; // setting it again would load the picture again
        const std::string image = m_assets + "/" + name;
        w.setImage(image.c_str(), layout.c_str());
    };
    show(m_checker, "checker.bmp", CheckerLayout(l.checkerTiles));
    show(m_frame, "frame.bmp", FrameLayout(l.frameMiddle));
    show(m_stars, "star.bmp", StarsLayout(l.starCount));
    show(m_discs, "disc.bmp", DiscsLayout(l.discCount));
}

// The grid keeps its cells where it first put them: they follow the menu's size by hand.
void Scene::PlaceMenuEntries(float scale) {
    const _WRect cell = ToDevice(Rect(0, 0, kMenuCellW, kMenuCellH), scale);
    m_menu.SetGridProperty(3, 2, cell.w, cell.h);
    // The gaps are read after the new cell size is set, and LayOut must already have given the
    // menu its new size. With a gap of 10 and cells of 84, column 3 starts at 3 * 10 + 2 * 84 =
    // 198.
    const int gapX = m_menu.GetHorizontalGap(), gapY = m_menu.GetVerticalGap();
    for (CWidget* w = m_menu.m_pFirstChild; w; w = w->m_pNextSibling) {
        // A child without a menu record is not an entry and is passed over.
        if (const CMenuProperty* entry = w->m_pMenuProperty)
            Place(*w, entry->column * gapX + (entry->column - 1) * cell.w,
                  entry->row * gapY + (entry->row - 1) * cell.h, cell.w, cell.h);
    }
    if (CImageWidget* background = m_menu.GetBackgroundItem())
        Place(*background, ToDevice(Rect(0, 0, kMenuBackW, kMenuBackH), scale));
}

void Scene::LayOut(int width, int height, float scale) {
    // Written as a negation so that NaN falls back to 1 along with zero and negative scales; the
    // divisions below need a positive scale.
    if (!(scale > 0.0f))
        scale = 1.0f;
    // The window's size is in device pixels and the layout is logical: 1200 x 690 at scale 1.5 is
    // laid out as 800 x 460, and each rectangle is then scaled back up.
    const SceneLayout l =
        ComputeLayout(int(std::lround(width / scale)), int(std::lround(height / scale)));
    auto device = [scale](const _WRect& r) { return ToDevice(r, scale); };

    struct Placed {
        CWidget& widget;
        _WRect to;
    };
    // The mask takes card B's rectangle so that it covers the card exactly. The photo's reflection
    // is absent because it follows the photo, and the header because it is placed before this list
    // is applied.
    std::vector<Placed> placed = {
        {m_checker, device(l.checker)}, {m_frame, device(l.frame)},   {m_stars, device(l.stars)},
        {m_discs, device(l.discs)},     {m_marble, device(l.marble)}, {m_menu, device(l.menu)},
        {m_cardA, device(l.cardA)},     {m_cardB, device(l.cardB)},   {m_mask, device(l.cardB)},
        {m_photo, device(l.photo)},     {m_cards, device(l.cards)},   {m_list, device(l.list)},
        {m_keys, device(l.keys)},
    };
    // The panel follows its place unless the user has dragged it; then it stays, inside.
    _WRect panel = m_panel.m_Rect;
    const _WRect home = device(l.panel);
    // Compared with the place given last time, not the new one. A panel that was slipped down no
    // longer matches either, so it is treated like a dragged one.
    const bool atHome = panel.x == m_panelHome.x && panel.y == m_panelHome.y &&
                        panel.w == m_panelHome.w && panel.h == m_panelHome.h;
    if (atHome) {
        panel = home;
    } else {
        // The inner max keeps clamp's upper bound from falling below 0 when the panel is larger
        // than the window. In a window 640 wide, a 220-pixel panel at x = 500 moves to 420.
        panel.x = std::clamp(panel.x, 0, std::max(0, width - panel.w));
        panel.y = std::clamp(panel.y, 0, std::max(0, height - panel.h));
    }
    m_panelHome = home;
    placed.push_back({m_panel, panel});
    // A widget in flight is hidden where it was lifted; it lands as far from its new place as
    // it was going to land from the old one.
    std::vector<std::pair<CWidget*, _WRect>> inFlight;
    {
        // The old rectangles must be copied before anything is placed, since the landing places
        // are shifted by the difference. The lock is released again before the widgets are moved.
        std::lock_guard<std::mutex> hold(m_arrivalsLock);
        for (const auto& a : m_arrivals)
            inFlight.emplace_back(a->widget, a->widget->m_Rect);
    }

    // A container's visible area is set once, from its first rectangle: it follows by hand.
    Place(m_root, 0, 0, width, height);
    _WRect all{0, 0, width, height};
    m_root.SetViewPort(&all);
    const _WRect header = device(l.header);
    Place(m_header, header);
    _WRect band{0, 0, header.w, header.h};
    m_header.SetViewPort(&band);
    SetHeaderRules(scale);
    m_header.DoLayout(&m_headerFill, nullptr); // the title's width and the logo's place

    SetTileImages(l);
    for (const Placed& p : placed)
        Place(p.widget, p.to);
    for (CWidget* container : {static_cast<CWidget*>(&m_menu), static_cast<CWidget*>(&m_list)}) {
        // In the container's own coordinates, hence from 0, 0. This has to follow the loop that
        // placed the menu and the list, as it reads their new sizes.
        _WRect view{0, 0, container->m_Rect.w, container->m_Rect.h};
        container->SetViewPort(&view);
    }
    PlaceMenuEntries(scale);
    // Rows take the list's width when added; a new width (or scale) is theirs too.
    for (const std::unique_ptr<Item>& item : m_items) {
        _WRect row = item->m_Rect;
        // m_items also keeps rows that have been removed from the list; a row without a container
        // is one of those and is left alone.
        if (item->GetContainer() && row.w != m_list.m_Rect.w) {
            row.w = m_list.m_Rect.w;
            item->SetRect(&row, true);
        }
    }

    std::lock_guard<std::mutex> hold(m_arrivalsLock);
    for (auto& a : m_arrivals)
        for (const auto& [widget, before] : inFlight)
            if (a->widget == widget) {
                const _WRect& now = widget->m_Rect;
                // Shifted rather than overwritten, so an offset survives: a panel due to land 40
                // pixels below its old place lands 40 below the new one. A widget that arrived in
                // the meantime has no entry left and is not touched.
                a->end.x += now.x - before.x, a->end.y += now.y - before.y;
                a->end.w = now.w, a->end.h = now.h;
            }
}

void Scene::AddItem(const char* label) {
    char text[64];
    if (!label) {
        // Numbered by rows ever made, not rows present, so a name is not reused after a removal.
        // The scene starts with five rows, so the first one added by key is "Row 6". Item copies
        // the text, so the local buffer may go.
        std::snprintf(text, sizeof text, "Row %d", m_itemsMade + 1);
        label = text;
    }
    auto item = std::make_unique<Item>(label, kSwatches[m_itemsMade % 8]);
    ++m_itemsMade;
    // The width is left at 0 because the list gives a row its own width. The height is in device
    // pixels: 54 at scale 1.5.
    Place(*item, 0, 0, 0, VyScaled(kItemH));
    // The list takes the engine's lock, then the display's: never call it holding the latter.
    if (m_list.AddItem(item.get(), -1) == 1) {
        // Needs the slot the list has just assigned, so it cannot come before AddItem. During
        // Build the rows have no display yet, and it returns without animating.
        ShowNewRow(*item);
        auto hold = Hold(m_root);
        item->InvalidateContent(nullptr);
        // The list works with a bare pointer, so the scene must go on owning the row. If the list
        // refuses it, the row is freed when item goes out of scope.
        m_items.push_back(std::move(item));
    }
}

void Scene::RemoveItem() {
    // The selected row, otherwise the last one; an empty list leaves item null and nothing
    // happens. The Item object stays in m_items, since the list still slides the row out after
    // this call.
    CWidget* item = m_list.GetSelectedItem();
    if (!item && ItemCount() > 0)
        item = m_list.m_ItemContainer.m_pLastChild;
    if (item)
        m_list.RemoveItem(item);
}

void Scene::OnKey(uint32_t key) {
    switch (key) {
    case kKeyMove:
        StartMove();
        break;
    case kKeySlip:
        StartSlip();
        break;
    case kKeyFlip:
        StartFlip();
        break;
    case kKeyZoom:
        StartZoom();
        break;
    case kKeyAdd:
        AddItem(nullptr);
        break;
    case kKeyRemove:
        RemoveItem();
        break;
    case kKeyPanel:
        SlidePanelIn(m_panel);
        break;
    case kKeyFollow:
        ToggleFollow(m_cardA);
        break;
    case kKeyQuit:
        m_quit = true;
        break;
    default:
        break;
    }
}

// A picture of the widget, and the widget hidden under it; null while the widget is already
// travelling.
CMemoryFrameSurface* Scene::Lift(CWidget& widget, CContainerWidget& container) {
    {
        // The check and the new entry share one lock, so a widget cannot be lifted twice. The
        // entry also exists before any thread starts, so the end of even a very short animation
        // finds it.
        std::lock_guard<std::mutex> hold(m_arrivalsLock);
        for (const auto& a : m_arrivals)
            if (a->widget == &widget)
                return nullptr;
        _WRect end;
        widget.GetRect(&end);
        m_arrivals.push_back(std::make_unique<Arrival>(Arrival{&widget, end}));
    }
    auto hold = Hold(m_root);
    // The picture is taken while the widget is still visible; then the widget is hidden and its
    // container repainted, which leaves the spot empty for the moving picture.
    CMemoryFrameSurface* picture = widget.CreateMemoryFrameSurface(nullptr);
    widget.SetVisible(false);
    container.InvalidateContent(nullptr);
    return picture;
}

void Scene::OnThreadEnd(void* context, ModelEvent* event) {
    if (event->code != ANIMATE_EVENT_THREAD_FINISHED || !event->data)
        return;
    // The event's data points to a pointer to the record, not to the record itself. The record's
    // widget, set by NewRecord, is what matches the thread to its arrival.
    auto* record = *reinterpret_cast<ANIMATE_PARAM_T_struct**>(event->data);
    if (record)
        static_cast<Scene*>(context)->Arrive(record->widget);
}

void Scene::Arrive(CWidget* widget) {
    std::unique_ptr<Arrival> arrival;
    {
        std::lock_guard<std::mutex> hold(m_arrivalsLock);
        for (auto it = m_arrivals.begin(); it != m_arrivals.end(); ++it)
            if ((*it)->widget == widget) {
                // Moved out under m_arrivalsLock, which is released before the display's lock is
                // taken, so the two are not nested here. From this point Lift accepts the widget
                // again.
                arrival = std::move(*it);
                m_arrivals.erase(it);
                break;
            }
    }
    if (!arrival)
        return; // one of the list's own threads
    auto hold = Hold(m_root);
    // The place is set before the widget is shown, so it does not appear for a moment where it was
    // lifted.
    widget->SetRect(&arrival->end, true);
    widget->SetVisible(true);
    if (widget == &m_photo)
        m_root.InvalidateContent(nullptr); // the reflection too
    else
        widget->InvalidateContent(nullptr);
}

// Card A travels right, waits, and comes back: one thread of three frames.
void Scene::StartMove() {
    CMemoryFrameSurface* picture = Lift(m_cardA, m_root);
    if (!picture)
        return;
    CAnimateThread* thread = CreateNewAnimateThread(&m_listener);
    auto* out = NewRecord<ANIMATE_MOVE_PARAM_T>(thread, picture, &m_cardA, 3, 1);
    // (24, 290) is card A's place in the 800 x 460 layout. The way back ends there too, so the
    // picture stops where the hidden widget reappears.
    out->startX = 24, out->startY = 290, out->endX = 300, out->endY = 290;
    AddMoveFrame(out);
    auto* pause = NewRecord<ANIMATE_TICK_TICK_T>(thread, picture, &m_cardA, 0, 0);
    pause->ticks = 12;
    AddTickTickFrame(pause);
    auto* back = NewRecord<ANIMATE_MOVE_PARAM_T>(thread, picture, &m_cardA, 3, 1);
    back->startX = 300, back->startY = 290, back->endX = 24, back->endY = 290;
    AddMoveFrame(back);
    // Started once all three frames are queued. They share one picture, so the card looks the same
    // while moving and while waiting.
    StartThread(thread);
}

// The panel slides down, or back up the next time.
void Scene::StartSlip() {
    const int distance = 40;
    CMemoryFrameSurface* picture = Lift(m_panel, m_root);
    if (!picture)
        return;
    {
        std::lock_guard<std::mutex> hold(m_arrivalsLock);
        // Lift has just added the panel's entry at the back, and Arrive only erases entries, so
        // back() is still the panel's. The widget must land where its picture stops: from y = 226
        // down to 266, and back to 226 the next time.
        m_arrivals.back()->end.y += m_slipDown ? distance : -distance;
    }
    CAnimateThread* thread = CreateNewAnimateThread(&m_listener);
    auto* slip = NewRecord<ANIMATE_SLIP_PARAM_T>(thread, picture, &m_panel, 2, 1);
    slip->distance = distance;
    slip->direction = m_slipDown ? 0 : 1;
    // Flipped after both the landing place and the direction have been taken from it; flipping
    // earlier would send the picture one way and the widget the other.
    m_slipDown = !m_slipDown;
    AddSlipFrame(slip);
    StartThread(thread);
}

// The logo turns once about its vertical axis.
void Scene::StartFlip() {
    // The logo is a child of the header, so the header is the container repainted once the logo is
    // hidden.
    CMemoryFrameSurface* picture = Lift(m_logo, m_header);
    if (!picture)
        return;
    CAnimateThread* thread = CreateNewAnimateThread(&m_listener);
    auto* flip = NewRecord<ANIMATE_FLIP_PARAM_T>(thread, picture, &m_logo, 12, 0);
    flip->startAngle = 0;
    // A full turn ends facing forwards, so the last picture matches the widget that replaces it.
    flip->endAngle = 360;
    flip->viewDistance = 220;
    AddFlipFrame(flip);
    StartThread(thread);
}

// The photo grows from a quarter of its size into its place.
void Scene::StartZoom() {
    // The photo ends where it was lifted, so the landing place recorded by Lift needs no change.
    CMemoryFrameSurface* picture = Lift(m_photo, m_root);
    if (!picture)
        return;
    CAnimateThread* thread = CreateNewAnimateThread(&m_listener);
    auto* zoom = NewRecord<ANIMATE_ZOOM_PARAM_T>(thread, picture, &m_photo, 0.25f, 0);
    zoom->factor = 0.25f;
    zoom->endScale = 4;
    zoom->zoomIn = 1;
    AddZoomFrame(zoom);
    StartThread(thread);
}

void Scene::PlayScript(Player& p) {
    // The pointer positions below are literal pixels of the 800 x 460 layout at scale 1, and each
    // state builds on the ones before it. Moving a widget in ComputeLayout or reordering steps can
    // make later clicks miss.
    p.State("01-initial", "first paint of the whole tree");

    // Entry centres: x = 330 + c * 10 + (c - 1) * 84 + 42, y = 104 + r * 15 + (r - 1) * 72 + 36.
    p.Pointer(WEVENT_MOUSE_MOVE, 330 + 10 + 42, 104 + 15 + 36);
    p.State("02-hover-entry1", "pointer over entry 1: highlighted picture");
    p.Pointer(WEVENT_MOUSE_MOVE, 330 + 30 + 168 + 42, 104 + 30 + 72 + 36);
    p.State("03-hover-entry6", "pointer to entry 6: entry 1 restored, entry 6 lit");
    p.Pointer(WEVENT_MOUSE_MOVE, 600, 440);
    p.State("04-hover-none", "pointer leaves the menu: entry 6 restored");

    // Inside the panel, which covers x 230 to 450 and y 226 to 306, at a point where it lies over
    // the tiles and the menu's lower part.
    p.Pointer(WEVENT_MOUSE_DOWN, 300, 250);
    p.Pointer(WEVENT_MOUSE_MOVE, 330, 280);
    p.Pointer(WEVENT_MOUSE_MOVE, 350, 310);
    p.Pointer(WEVENT_MOUSE_UP, 350, 310);
    p.State("05-drag-panel", "press, two moves, release: panel dragged by (50, 60)");

    {
        // The script changes the tree directly here instead of sending events, so it takes the
        // display's lock itself and asks for the repaint.
        auto hold = Hold(m_root);
        m_cardA.GainFocus();
        m_root.InvalidateContent(nullptr);
    }
    p.State("06-focus-card", "card A gains the focus and rises above card B and its mask");

    {
        auto hold = Hold(m_root);
        _WRect moved = Rect(440, 300, 160, 70);
        m_photo.SetRect(&moved, true);
        m_root.InvalidateContent(nullptr);
    }
    p.State("07-ghost-follows", "photo moved: its reflection follows below it");

    p.Key(kKeyAdd);
    p.Key(kKeyAdd);
    // A few ticks only, so that the picture catches the rows part of the way; Settle comes after
    // the picture has been taken.
    p.Ticks(6);
    p.State("08-list-add", "key A twice: two rows slide and fade in at the end of the list");
    p.Settle();

    // Asked for after Settle, because ItemCentre assumes that each row is in its slot.
    const _WPoint second = ItemCentre(1);
    p.Pointer(WEVENT_MOUSE_DOWN, second.x, second.y);
    p.Pointer(WEVENT_MOUSE_UP, second.x, second.y);
    p.State("09-list-select", "click on the second row: selected");

    p.Key(kKeyRemove);
    p.Ticks(6);
    p.State("10-list-removing", "key D: the selected row slides out, the rows below move up");
    p.Settle();
    p.State("11-list-removed", "removal ended: every row in its slot");

    const _WPoint first = ItemCentre(0);
    p.Pointer(WEVENT_MOUSE_DOWN, first.x, first.y);
    // Fourteen small moves with ticks between them let the rows being passed slide out of the way.
    // The pointer ends 18 + 84 = 102 pixels below the list's top, in the third slot, which spans
    // 72 to 108.
    for (int dy = 6; dy <= 84; dy += 6) {
        p.Pointer(WEVENT_MOUSE_MOVE, first.x, first.y + dy);
        p.Ticks(2);
    }
    p.State("12-list-drag", "first row dragged down: the rows it passes move up");
    p.Pointer(WEVENT_MOUSE_UP, first.x, first.y + 84);
    p.Settle();
    p.Pointer(WEVENT_MOUSE_MOVE, 600, 440);
    p.State("13-list-docked", "released: the row docks in the slot it reached");

    p.Key(kKeyMove);
    p.Ticks(14);
    p.State("14-move", "key M: card A's picture moves right, pauses, and comes back");
    p.Settle();

    // The panel is still where the drag left it, at y = 286, so it lands at 326. PlayMotion later
    // slides it in to that same place.
    p.Key(kKeySlip);
    p.Ticks(5);
    p.State("15-slip", "key S: the translucent panel slips down");
    p.Settle();

    p.Key(kKeyFlip);
    p.Ticks(8);
    p.State("16-flip", "key F: the logo turns about its vertical axis");
    p.Settle();

    p.Key(kKeyZoom);
    p.Ticks(6);
    p.State("17-zoom", "key Z: the photo grows into its place");
    p.Settle();
    // States 18 to 20 are made in there, so the numbering goes on with 21.
    PlayMotion(p);
    p.State("21-final", "every animation ended: each widget where its picture stopped");
}

} // namespace gallery
