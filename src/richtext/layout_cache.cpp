// The markup layout cache: a few layouts, newest first.
#include "src/richtext/layout_cache.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vyrel::markup {
namespace {

constexpr size_t kLayouts = 8;

std::vector<std::shared_ptr<const CachedLayout>>& layouts() {
    static auto* l = new std::vector<std::shared_ptr<const CachedLayout>>; // outlives exit
    return *l;
}

} // namespace

bool LayoutKey::Matches(const LayoutKey& o, const char* source, size_t length) const {
    return below == o.below && max_width == o.max_width && max_height == o.max_height &&
           format == o.format && colour == o.colour && scale == o.scale &&
           std::memcmp(stack, o.stack, sizeof stack) == 0 &&
           std::memcmp(&font, &o.font, sizeof font) == 0 && text.size() == length &&
           std::memcmp(text.data(), source, length) == 0;
}

std::shared_ptr<const CachedLayout> find_layout(const LayoutKey& key, const char* text,
                                                size_t length) {
    auto& cache = layouts();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        // Each band of a repaint asks again: the text is compared where it lies, not copied.
        if (!(*it)->key.Matches(key, text, length))
            continue;
        std::rotate(cache.begin(), it, it + 1);
        return cache.front();
    }
    return nullptr;
}

void keep_layout(std::shared_ptr<const CachedLayout> layout) {
    auto& cache = layouts();
    cache.insert(cache.begin(), std::move(layout));
    if (cache.size() > kLayouts)
        cache.pop_back();
}

} // namespace vyrel::markup
