// Bidirectional text with a left-to-right base: which characters run right to left and the
// order in which runs of text appear on the line. A reduced form of the Unicode algorithm that
// covers letters, numbers, neutrals between them and combining marks. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyrel::text {

// Combining marks, joiners and variation selectors: they belong with the character before them.
bool is_mark(uint32_t cp);

// Embedding levels: letters of right-to-left scripts get 1, numbers after them 2, neutrals
// between two right-to-left sides 1, a mark the level of what it sits on, everything else 0.
void resolve_levels(const std::vector<uint32_t>& codepoints, std::vector<uint8_t>& levels);

// Visual order of runs given each run's level: from the highest level down to 1, every stretch
// of runs at or above it is reversed. order[i] is the run shown i-th from the left.
void visual_order(const std::vector<uint8_t>& run_levels, std::vector<size_t>& order);

} // namespace vyrel::text
