// The pipeline's lists (surfaces, backgrounds, resources, widgets, animation threads) link their
// items through the items' own next and prev fields; the owner keeps first, last and the count.
#pragma once

namespace vyrel::display {

template <typename Item> void link_last(Item*& first, Item*& last, Item* item) {
    item->next = nullptr;
    item->prev = last;
    if (last)
        last->next = item;
    else
        first = item;
    last = item;
}

template <typename Item> void unlink(Item*& first, Item*& last, Item* item) {
    if (item->prev)
        item->prev->next = item->next;
    else
        first = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        last = item->prev;
    item->next = item->prev = nullptr;
}

} // namespace vyrel::display
