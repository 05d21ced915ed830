// The gallery's scene: every widget of the library on one screen, its animations, and the
// scripted session, played through a Player so that the headless run and the window feed it the
// same input their own way.
#pragma once

#include <vyrel/vyrel.h>

#include <vyrel/cmaskwidget.h>
#include <vyrel/constraint.h>
#include <vyrel/decorwidgets.h>
#include <vyrel/gridmenu.h>

#include "cards.h"
#include "layout.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gallery {

constexpr int kWidth = 800;
constexpr int kHeight = 460;
constexpr int kTickMilliseconds = 20; // the animation engine's period in the window

// Virtual keys the scene acts on (listed on screen).
constexpr uint32_t kKeyMove = 'M', kKeySlip = 'S', kKeyFlip = 'F', kKeyZoom = 'Z', kKeyAdd = 'A',
                   kKeyRemove = 'D', kKeyQuit = 0x1B;

// How the session reaches the scene.
class Player {
  public:
    virtual ~Player() = default;
    virtual void Pointer(int code, int x, int y) = 0;
    virtual void Key(uint32_t virtualKey) = 0; // pressed and released
    virtual void Ticks(int count) = 0;         // lets the animations run for count ticks
    virtual void Settle() = 0;                 // until every animation has ended
    virtual void State(const char* name, const char* what) = 0;
};

// Whether any animation thread is still listed, the list's own included.
bool Animating();

class Item;
class Scene;

// The root hands keys to the scene and everything else on to the tree.
class Root : public CContainerWidget {
  public:
    explicit Root(Scene& scene) : m_scene(scene) {}
    int HandleEvent(int code, intptr_t data, int extra) override;
    // With keys routed to the focus: the scene's keys, the last stop of every key (keyboard.cpp).
    bool HandleKeyDown(unsigned key, unsigned modifiers, unsigned flags) override;
    void RouteKeys() { m_routeKeys = true; }

  private:
    Scene& m_scene;
    bool m_routeKeys = false;
};

class Scene {
  public:
    explicit Scene(const std::string& assetDir);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    CContainerWidget& GetRoot() { return m_root; }
    // After the display manager was given to the root and the root registered: what paints
    // as it is set up.
    void Attached();
    // Takes every widget out of the tree; the window kit calls it as it closes.
    void TearDown();
    // Lays the scene out for a window of that size in device pixels (kWidth x kHeight at scale
    // 1 when built), where device pixels = logical pixels x scale: the header spans the width,
    // the list and its keys keep to the right edge, the rest spreads or tightens (layout.h).
    // A panel the user dragged stays where it is, moved inside the window if need be.
    void LayOut(int width, int height, float scale = 1.0f);

    // The scripted session, from the first paint (the headless host) or from the window's
    // first picture.
    void PlayScript(Player& player);

    void OnKey(uint32_t virtualKey);
    // From now on keys go to the focus: Tab, Shift+Tab and the arrows move it (keyboard.cpp).
    void EnableKeyboard();
    bool QuitRequested() const { return m_quit; }

    CListWidget& GetList() { return m_list; }
    CWidget& GetCardA() { return m_cardA; }
    CWidget& GetPanel() { return m_panel; }
    // Centre of the list item shown at index, in window coordinates.
    _WPoint ItemCentre(int index);
    int ItemCount() { return m_list.m_ItemContainer.m_nChildCount; }

  private:
    struct Arrival;
    void Build();
    void AddItem(const char* label);
    void RemoveItem();
    void StartMove();
    void StartSlip();
    void StartFlip();
    void StartZoom();
    CMemoryFrameSurface* Lift(CWidget& widget, CContainerWidget& container);
    static void OnThreadEnd(void* context, ModelEvent* event);
    void Arrive(CWidget* widget);
    void PlaceMenuEntries(float scale);
    void SetTileImages(const SceneLayout& layout);
    void SetHeaderRules(float scale);

    std::string m_assets;
    bool m_quit = false;
    bool m_slipDown = true;
    int m_itemsMade = 0;

    std::mutex m_arrivalsLock; // the timer's thread ends animations
    std::vector<std::unique_ptr<Arrival>> m_arrivals;
    ModelListener m_listener{};

    Root m_root{*this};
    CBackGroundWidget m_rootFill;
    CConstraintContainer m_header;
    CBackGroundWidget m_headerFill;
    CMessageWidget m_title;
    CImageWidget m_logo;
    CImageWidget m_checker, m_frame, m_stars, m_discs;
    CImageWidget m_marble; // a PNG with alpha, blended over the checker ground
    CGridMenuContainer m_menu;
    CImageWidget m_cardA, m_cardB;
    CMaskWidget m_mask;
    CImageWidget m_photo;
    CGhostWidget m_ghost;
    CMessageWidget m_panel;
    CListWidget m_list;
    CMessageWidget m_keys;
    CardsWidget m_cards;
    std::vector<std::unique_ptr<Item>> m_items; // the list never deletes its items
    _WRect m_panelHome{0, 0, 0, 0};             // where the last layout put the panel
};

} // namespace gallery
