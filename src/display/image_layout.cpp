/*
 * Turns layout text into flags and pieces, and keeps the results so that repeated draws skip the
 * parsing. A lookup tries the slot used last, then all 16, and parses only on a miss. The slots
 * are per thread, so no lock is needed.
 */
#include "src/display/image_layout.h"

#include <array>
#include <cstring>
#include <string>

#include "src/display/number_reader.h"

namespace vyrel::display {

namespace {

void parse(const char* text, ImageLayout* layout) {
    *layout = ImageLayout{};
    // The mask words are searched for before the early return, so they are set even when the text
    // names no pieces.
    layout->bmpMask = std::strstr(text, "BMP_MASK:") != nullptr;
    layout->selfMask = std::strstr(text, "SELF_MASK") != nullptr;
    layout->direction = text[0];
    // Skips a two-character prefix such as "H:"; shorter text is not skipped, which keeps the
    // pointer inside the string.
    NumberReader numbers(text + (text[0] && text[1] ? 2 : 0));
    int count = 0;
    layout->names = text[0] && text[1] && numbers.Next(count) && count >= 1;
    if (!layout->names)
        return;
    for (int entry = 0; entry < count; ++entry) {
        ImageLayout::Piece p{};
        if (!numbers.Next(p.sx) || !numbers.Next(p.sy) || !numbers.Next(p.sw) ||
            !numbers.Next(p.sh) || !numbers.Next(p.repeat))
            break;
        layout->pieces.push_back(p);
    }
}

} // namespace

const ImageLayout& image_layout(const char* text) {
    struct Kept {
        std::string text;
        bool used = false;
        ImageLayout layout;
    };
    thread_local std::array<Kept, 16> t_kept;
    thread_local size_t t_next = 0, t_last = 0;
    // A widget's draws come one after another: the text of the last one first.
    if (t_kept[t_last].used && t_kept[t_last].text == text)
        return t_kept[t_last].layout;
    for (size_t i = 0; i < t_kept.size(); ++i)
        if (t_kept[i].used && t_kept[i].text == text) {
            t_last = i;
            return t_kept[i].layout;
        }
    Kept& slot = t_kept[t_next];
    t_last = t_next;
    // Slots are refilled in turn, so the seventeenth distinct text overwrites the first.
    t_next = (t_next + 1) % t_kept.size();
    slot.text = text;
    slot.used = true;
    parse(text, &slot.layout);
    return slot.layout;
}

} // namespace vyrel::display
