// Bidirectional levels and the visual order of runs.
#include "platform/text/bidi.h"

#include <hb.h>

#include <algorithm>

namespace vyrel::text {
namespace {

// Goes by block alone, so digits, marks and punctuation inside these ranges pass too; bidi_class
// sorts them out by category.
bool is_rtl(uint32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
           (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
           (cp >= 0x1E800 && cp <= 0x1EFFF);
}

enum class BidiClass : uint8_t { Left, Right, Number, Neutral };

BidiClass bidi_class(hb_unicode_funcs_t* uf, uint32_t cp) {
    auto cat = hb_unicode_general_category(uf, cp);
    // Tested before the range: an Arabic-Indic digit such as U+0660 lies in a right-to-left block
    // but must be a Number.
    if (cat == HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER)
        return BidiClass::Number;
    bool letter = cat == HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER ||
                  cat == HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER ||
                  cat == HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER ||
                  cat == HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER ||
                  cat == HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER;
    if (is_rtl(cp) && (letter || cat == HB_UNICODE_GENERAL_CATEGORY_OTHER_NUMBER ||
                       cat == HB_UNICODE_GENERAL_CATEGORY_FORMAT))
        return BidiClass::Right;
    return letter ? BidiClass::Left : BidiClass::Neutral;
}

} // namespace

bool is_mark(uint32_t cp) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        // The joiners U+200C and U+200D are format characters by category, yet must keep the level
        // of the character before them as marks do.
        return cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F);
    }
}

void resolve_levels(const std::vector<uint32_t>& cps, std::vector<uint8_t>& levels) {
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    size_t n = cps.size();
    std::vector<BidiClass> cls(n);
    bool any_rtl = false;
    for (size_t i = 0; i < n; ++i) {
        cls[i] = bidi_class(uf, cps[i]);
        any_rtl |= cls[i] == BidiClass::Right;
    }
    levels.assign(n, 0);
    // Without a Right character every level stays 0, digits included, and the passes below are
    // skipped.
    if (!any_rtl)
        return;
    // Numbers after a right-to-left letter stay inside the right-to-left run.
    std::vector<bool> rtl_side(n, false);
    // Neutrals and numbers leave this unchanged, so digits after a Right letter and a space still
    // get level 2; digits that open the text get 0.
    bool last_strong_rtl = false;
    for (size_t i = 0; i < n; ++i) {
        if (cls[i] == BidiClass::Right)
            last_strong_rtl = true;
        else if (cls[i] == BidiClass::Left)
            last_strong_rtl = false;
        if (cls[i] == BidiClass::Right)
            levels[i] = 1;
        else if (cls[i] == BidiClass::Number && last_strong_rtl)
            levels[i] = 2;
        rtl_side[i] = levels[i] > 0;
    }
    for (size_t i = 0; i < n;) {
        if (cls[i] != BidiClass::Neutral) {
            ++i;
            continue;
        }
        // The stretch [i, j) is maximal, so both its neighbours are already resolved; a missing
        // neighbour at either end of the text counts as left-to-right.
        size_t j = i;
        while (j < n && cls[j] == BidiClass::Neutral)
            ++j;
        bool before = i > 0 && rtl_side[i - 1];
        bool after = j < n && rtl_side[j];
        // Right, space, digit gives 1, 1, 2, while Right, space, Left gives 1, 0, 0. The mark loop
        // must run after this fill, and in ascending order, so that several marks in a row all
        // take the level of their base.
        if (before && after)
            for (size_t k = i; k < j; ++k)
                levels[k] = 1;
        // A mark keeps the level of what it sits on.
        for (size_t k = i; k < j; ++k)
            if (k > 0 && is_mark(cps[k]))
                levels[k] = levels[k - 1];
        i = j;
    }
}

// Afterwards order[v] is the logical index of the run shown at position v, counted from the left.
// Levels {1, 2, 2} give 0, 2, 1 after the pass for level 2 and 1, 2, 0 after the pass for level 1:
// the two level 2 runs are reversed twice and so keep their own order.
void visual_order(const std::vector<uint8_t>& run_levels, std::vector<size_t>& order) {
    order.resize(run_levels.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    uint8_t max_level = 0;
    for (uint8_t level : run_levels)
        max_level = std::max(max_level, level);
    // Goes from the highest level down, so inner stretches are turned before the ones that enclose
    // them; with no runs, or only level 0, the order stays logical.
    for (int level = max_level; level >= 1; --level) {
        for (size_t i = 0; i < order.size();) {
            // Levels are looked up through order because earlier passes have already moved runs.
            if (run_levels[order[i]] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && run_levels[order[j]] >= level)
                ++j;
            std::reverse(order.begin() + long(i), order.begin() + long(j));
            i = j;
        }
    }
}

} // namespace vyrel::text
