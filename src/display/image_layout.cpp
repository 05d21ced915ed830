#include "src/display/image_layout.h"

#include <array>
#include <cstring>
#include <string>

#include "src/display/number_reader.h"

namespace vyrel::display {

namespace {

std::shared_ptr<const ImageLayout> parse(const char* text) {
    auto layout = std::make_shared<ImageLayout>();
    layout->bmpMask = std::strstr(text, "BMP_MASK:") != nullptr;
    layout->selfMask = std::strstr(text, "SELF_MASK") != nullptr;
    layout->direction = text[0];
    NumberReader numbers(text + (text[0] && text[1] ? 2 : 0));
    int count = 0;
    layout->names = text[0] && text[1] && numbers.Next(count) && count >= 1;
    if (!layout->names)
        return layout;
    for (int entry = 0; entry < count; ++entry) {
        ImageLayout::Piece p{};
        if (!numbers.Next(p.sx) || !numbers.Next(p.sy) || !numbers.Next(p.sw) ||
            !numbers.Next(p.sh) || !numbers.Next(p.repeat))
            break;
        layout->pieces.push_back(p);
    }
    return layout;
}

} // namespace

std::shared_ptr<const ImageLayout> image_layout(const char* text) {
    struct Kept {
        std::string text;
        std::shared_ptr<const ImageLayout> layout;
    };
    thread_local std::array<Kept, 16> t_kept;
    thread_local size_t t_next = 0;
    for (const Kept& k : t_kept)
        if (k.layout && k.text == text)
            return k.layout;
    Kept& slot = t_kept[t_next];
    t_next = (t_next + 1) % t_kept.size();
    slot.text = text;
    slot.layout = parse(text);
    return slot.layout;
}

} // namespace vyrel::display
