// The gallery's property animations: the widgets themselves move and fade, no pictures. The
// translucent panel slides in on a spring, new list rows slide and fade in, and a card follows
// the pointer on a spring. UI thread (the animations then run on the timer's).
#pragma once

#include <cstdint>

#include <vyrel/vyrel.h>

namespace gallery {

class Player;

constexpr uint32_t kKeyPanel = 'I', kKeyFollow = 'P';

// Whether one of these animations still runs.
bool MotionAnimating();
void SlidePanelIn(CWidget& panel);
// A row the list just took: it starts to the right, transparent, and comes into its slot.
void ShowNewRow(CWidget& row);
// Key P: the card follows the pointer until pressed again, then springs back home.
void ToggleFollow(CWidget& card);
// Every event the root sees; pointer moves retarget the card while it follows.
void FollowPointer(int code, intptr_t data);
// The session's part that shows them.
void PlayMotion(Player& player);

} // namespace gallery
