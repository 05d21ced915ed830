// The gallery's property animations.
#include "motion.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "scene.h"

namespace gallery {
namespace {

using vyrel::Animation;
using vyrel::Easing;
using vyrel::Timeline;

// The handles of what runs; the engine keeps its own, these only answer MotionAnimating.
std::mutex g_lock;
std::vector<Animation> g_running;
std::vector<Timeline> g_timelines;
CWidget* g_follower = nullptr;
_WRect g_home{0, 0, 0, 0};

const Easing kSpring = Easing::Spring(170, 18, 1);

void Keep(const Animation& a) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::erase_if(g_running, [](const Animation& r) { return !r.IsRunning(); });
    g_running.push_back(a);
}

void Keep(const Timeline& t) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::erase_if(g_timelines, [](const Timeline& r) { return !r.IsRunning(); });
    g_timelines.push_back(t);
}

// Sets a widget's place and opacity at once, repainting where it was.
void Put(CWidget& w, int x, int y, int alpha) {
    CDisplayManage* display = w.GetDisplayManage();
    std::unique_lock<std::recursive_mutex> hold;
    if (display)
        hold = std::unique_lock<std::recursive_mutex>(display->GetSurfaceLock());
    _WRect before;
    w.GetRectAsScreen(&before);
    _WRect r = w.m_Rect;
    r.x = x, r.y = y;
    w.SetRect(&r, true);
    w.SetAlpha(alpha);
    w.InvalidateScreenArea(&before);
}

} // namespace

bool MotionAnimating() {
    std::lock_guard<std::mutex> hold(g_lock);
    return std::any_of(g_running.begin(), g_running.end(),
                       [](const Animation& a) { return a.IsRunning(); }) ||
           std::any_of(g_timelines.begin(), g_timelines.end(),
                       [](const Timeline& t) { return t.IsRunning(); });
}

void SlidePanelIn(CWidget& panel) {
    static _WRect home{0, 0, 0, 0};
    static int alpha = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const Timeline& t : g_timelines)
            if (t.IsRunning())
                return; // still coming in
    }
    home = panel.m_Rect;
    alpha = panel.GetAlpha();
    Put(panel, -home.w - 20, home.y, 0);
    // The spring overshoots a little and settles; the fade is done well before.
    Keep(Timeline::Parallel(
             {Animation::Move(panel, home.x, home.y).Ease(kSpring),
              Animation::Fade(panel, alpha).Duration(360).Ease(Easing::Named("ease-out"))})
             .Start());
}

void ShowNewRow(CWidget& row) {
    if (!row.GetDisplayManage())
        return; // the rows the scene starts with are simply there
    // A list stacks a new row under the last one, at its x: the last may still be sliding.
    _WRect slot = row.m_Rect;
    slot.x = 0;
    Put(row, slot.x + 48, slot.y, 0);
    Keep(
        Animation::Move(row, slot.x, slot.y).Duration(320).Ease(Easing::Named("ease-out")).Start());
    Keep(Animation::Fade(row, 255).Duration(320).Ease(Easing::Linear()).Start());
}

void ToggleFollow(CWidget& card) {
    if (g_follower) {
        // Home again, from wherever and however fast it is going.
        Keep(Animation::Move(card, g_home.x, g_home.y).Ease(kSpring).Start());
        g_follower = nullptr;
        return;
    }
    g_follower = &card;
    g_home = card.m_Rect;
}

void FollowPointer(int code, intptr_t data) {
    if (!g_follower || code != WEVENT_MOUSE_MOVE || !data)
        return;
    const _WPoint* p = reinterpret_cast<const _WPoint*>(data);
    CWidget& card = *g_follower;
    // Each move retargets the spring: it keeps its speed, so the card never jumps.
    Keep(Animation::Move(card, p->x - card.m_Rect.w / 2, p->y - card.m_Rect.h / 2)
             .Ease(kSpring)
             .Start());
}

void PlayMotion(Player& p) {
    p.Key(kKeyPanel);
    p.Ticks(9);
    p.State("18-panel-in", "key I: the translucent panel slides in on a spring as it fades in");
    p.Settle();
    p.Key(kKeyFollow);
    p.Pointer(WEVENT_MOUSE_MOVE, 300, 392);
    p.Ticks(5);
    p.Pointer(WEVENT_MOUSE_MOVE, 470, 404);
    p.Ticks(5);
    p.State("19-card-follows", "key P: card A follows the pointer on a spring, turning smoothly");
    p.Settle();
    p.Key(kKeyFollow);
    p.Ticks(6);
    p.State("20-card-home", "key P again: the card springs back to its place");
    p.Settle();
}

} // namespace gallery
