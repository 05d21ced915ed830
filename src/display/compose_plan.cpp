#include "src/display/compose_plan.h"

#include <algorithm>
#include <utility>

#include <pixman.h>

#include "src/display/region.h"

namespace vyrel::display {

namespace {

// Scratch kept per thread: a flush builds a plan for every surface, and the plan's arithmetic
// costs less than allocating these each time.
struct PlanScratch {
    std::vector<_WRect> areas, sorted, pieces;
    std::vector<std::pair<size_t, size_t>> spans; // node i's pieces: [first, second) of pieces
};

// Few areas are compared pairwise.
constexpr size_t kPairwise = 16;

// Whether some of the (non-empty, at most kPairwise) areas overlap; false in `known` when only
// the region code can tell: a box that clamping changed, which the comparison would miss.
bool areas_overlap(const std::vector<_WRect>& areas, bool& known) {
    pixman_box32_t boxes[kPairwise];
    known = false;
    size_t count = 0;
    for (const _WRect& a : areas) {
        pixman_box32_t& b = boxes[count];
        if (!box_of(a, b) || b.x2 - int64_t(b.x1) != a.w || b.y2 - int64_t(b.y1) != a.h)
            return false;
        for (size_t j = 0; j < count; ++j) {
            const pixman_box32_t& o = boxes[j];
            if (b.x1 < o.x2 && o.x1 < b.x2 && b.y1 < o.y2 && o.y1 < b.y2) {
                known = true;
                return true;
            }
        }
        ++count;
    }
    known = true;
    return false;
}

// Appends area minus one box as the region code would give it: bands top to bottom, pieces
// left to right within a band.
void outside_box(const pixman_box32_t& a, const pixman_box32_t& h, std::vector<_WRect>& out) {
    const int32_t x1 = std::max(a.x1, h.x1), y1 = std::max(a.y1, h.y1);
    const int32_t x2 = std::min(a.x2, h.x2), y2 = std::min(a.y2, h.y2);
    if (x1 >= x2 || y1 >= y2) {
        out.push_back(_WRect{a.x1, a.y1, a.x2 - a.x1, a.y2 - a.y1});
        return;
    }
    if (a.y1 < y1)
        out.push_back(_WRect{a.x1, a.y1, a.x2 - a.x1, y1 - a.y1});
    if (a.x1 < x1)
        out.push_back(_WRect{a.x1, y1, x1 - a.x1, y2 - y1});
    if (x2 < a.x2)
        out.push_back(_WRect{x2, y1, a.x2 - x2, y2 - y1});
    if (y2 < a.y2)
        out.push_back(_WRect{a.x1, y2, a.x2 - a.x1, a.y2 - y2});
}

} // namespace

void ComposePlan::Build(const std::vector<Node>& nodes, size_t limit) {
    m_bWhole = true;
    m_bInline = false;
    m_nNodes = 0;
    m_pieces.clear();
    m_first.clear();
    if (nodes.size() < 2 || nodes.size() > limit)
        return;
    thread_local PlanScratch scratch;
    // Disjoint areas hide nothing of each other: the common case costs a few comparisons, a
    // sort or one union.
    std::vector<_WRect>& areas = scratch.areas;
    areas.clear();
    int64_t sum = 0;
    for (const Node& n : nodes) {
        if (n.area.w > 0 && n.area.h > 0) {
            areas.push_back(n.area);
            sum += int64_t(n.area.w) * n.area.h;
        }
    }
    bool known = false;
    const bool overlap = areas.size() <= kPairwise && areas_overlap(areas, known);
    if (known) {
        if (!overlap)
            return;
    } else {
        std::vector<_WRect>& sorted = scratch.sorted;
        sorted = areas;
        if (plainly_disjoint(sorted))
            return;
        Region all;
        all.Assign(areas);
        if (all.Area() == sum)
            return;
    }
    m_bWhole = false;
    std::vector<_WRect>& pieces = scratch.pieces;
    pieces.clear();
    scratch.spans.assign(nodes.size(), {0, 0});
    // What later opaque copies write: nothing, one box, or (from the second) a region.
    int hiddenBoxes = 0;
    pixman_box32_t hiddenBox{};
    Region hidden;
    for (size_t i = nodes.size(); i-- > 0;) {
        const Node& n = nodes[i];
        if (n.area.w <= 0 || n.area.h <= 0)
            continue;
        const size_t first = pieces.size();
        pixman_box32_t area;
        if (hiddenBoxes > 1)
            hidden.Outside(n.area, pieces);
        else if (box_of(n.area, area))
            hiddenBoxes == 0
                ? pieces.push_back(_WRect{area.x1, area.y1, area.x2 - area.x1, area.y2 - area.y1})
                : outside_box(area, hiddenBox, pieces);
        scratch.spans[i] = {first, pieces.size()};
        if (!n.opaque)
            continue;
        _WRect written;
        if (!::IntersectRect(&written, &n.area, &n.source))
            continue;
        pixman_box32_t box;
        if (hiddenBoxes > 1) {
            hidden.Unite(written);
        } else if (box_of(written, box)) {
            if (hiddenBoxes == 1)
                hidden.Unite(_WRect{hiddenBox.x1, hiddenBox.y1, hiddenBox.x2 - hiddenBox.x1,
                                    hiddenBox.y2 - hiddenBox.y1});
            hiddenBox = box;
            if (hiddenBoxes++ == 1)
                hidden.Unite(written);
        }
    }
    m_nNodes = nodes.size();
    if (nodes.size() <= kInlineNodes && pieces.size() <= kInlinePieces) {
        m_bInline = true;
        uint32_t count = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            m_inlineFirst[i] = count;
            for (size_t j = scratch.spans[i].first; j < scratch.spans[i].second; ++j)
                m_inlinePieces[count++] = pieces[j];
        }
        m_inlineFirst[nodes.size()] = count;
        return;
    }
    m_first.reserve(nodes.size() + 1);
    for (const std::pair<size_t, size_t>& span : scratch.spans) {
        m_first.push_back(m_pieces.size());
        m_pieces.insert(m_pieces.end(), pieces.begin() + static_cast<std::ptrdiff_t>(span.first),
                        pieces.begin() + static_cast<std::ptrdiff_t>(span.second));
    }
    m_first.push_back(m_pieces.size());
}

void ComposePlan::Pieces(size_t i, const _WRect& area, std::vector<_WRect>& out) const {
    out.clear();
    if (m_bWhole || i >= m_nNodes) {
        out.push_back(area);
        return;
    }
    if (m_bInline) {
        out.assign(m_inlinePieces + m_inlineFirst[i], m_inlinePieces + m_inlineFirst[i + 1]);
        return;
    }
    out.assign(m_pieces.begin() + static_cast<std::ptrdiff_t>(m_first[i]),
               m_pieces.begin() + static_cast<std::ptrdiff_t>(m_first[i + 1]));
}

} // namespace vyrel::display
