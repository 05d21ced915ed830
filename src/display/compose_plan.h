// The composition plan of one surface: which pieces of each dirty node a flush composes, so that
// no pixel is composed twice when a later opaque node covers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vyrel/geometry.h"

namespace vyrel::display {

// What a flush composes of one surface's nodes. In table order a later opaque copy overwrites
// whatever earlier nodes put under it, so of each node only the pieces outside every later
// copy are composed: each pixel once, the result unchanged. Blends do not hide what lies below.
class ComposePlan {
  public:
    struct Node {
        _WRect area;   // what the node would compose; empty when it composes nothing
        _WRect source; // its bitmap's screen rectangle: a copy writes only inside it
        bool opaque;
    };
    // Beyond this many nodes the cuts are not worth their cost: every node is composed whole.
    static constexpr size_t kMaxNodes = 512;

    // Above limit nodes every node is composed whole.
    void Build(const std::vector<Node>& nodes, size_t limit = kMaxNodes);
    // Node i's pieces; the whole area when nothing later hides part of it.
    void Pieces(size_t i, const _WRect& area, std::vector<_WRect>& out) const;
    // True when every node is composed whole.
    bool Whole() const { return m_bWhole; }

  private:
    // Plans this small keep their pieces inline: a flush makes one per surface.
    static constexpr size_t kInlineNodes = 8, kInlinePieces = 24;

    bool m_bWhole = true;
    bool m_bInline = false;
    size_t m_nNodes = 0; // nodes planned, when not whole
    std::vector<_WRect> m_pieces;
    std::vector<size_t> m_first; // node i's pieces are [m_first[i], m_first[i + 1])
    _WRect m_inlinePieces[kInlinePieces];
    uint32_t m_inlineFirst[kInlineNodes + 1];
};

} // namespace vyrel::display
