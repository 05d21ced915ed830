// How one repaint of a widget tree renders, decided once when it starts: straight into the back
// buffer (in place), through a surface bitmap of its own, or through surface bitmaps band by
// band. The cycle carries what drawing code asks of the paint under way: the bottom of the band,
// where text is laid out from, whether it draws in place.
// A cycle lives on the stack of the painting thread, under the display manager's surface lock;
// cycles nest (a widget may repaint another tree while it draws).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vyrel/geometry.h"

class CDC;
class CDisplayManage;
class CFrameSurface;
class CMemBitmap;

namespace vyrel::display {

struct DeferredBlend;
class GroupLayer;
class Region;
class TextOriginScope;

// Ways of rendering that tests and benchmarks compare; every way gives the same picture.
// Process-wide, read when a repaint starts.
struct RenderOptions {
    // Root repaints may draw straight into the back buffer where that is the faster way.
    bool directPaint = true;
    // ... even for a large area holding a translucent widget, which is faster in bands; the
    // benchmarks measure what the choice saves.
    bool inPlaceUnderBlends = false;
    // A repaint through surface bitmaps larger than this many bytes of pixels is painted,
    // composed and copied in bands of about this size, so each band's surface, back-buffer rows
    // and window rows are still in the cache when the next step reads them. 0: never banded.
    int64_t bandBytes = 256 * 1024;
    // A screen buffer made for a window of its size composes into the window's own memory.
    bool windowSharing = true;
    // A frame scope paints its areas in place into one surface, flushed once: the tree walked
    // over each area in turn, as its own paint would walk it. Off, each area is its own paint
    // cycle, composed as it ends (bench_scenes measures both).
    bool oneWalkFrames = true;
};
RenderOptions render_options();
// Widgets that ask for their drawing to be cached, counted while they live: a frame's areas are
// then walked as they come, since where such a widget caches decides what a later area shows of
// it; with none, areas that overlap are cut into disjoint pieces, each drawn once.
void count_caching_widgets(int delta);
void set_render_options(const RenderOptions& options);

// What a cycle needs of the tree it paints, filled by the widget layer: the display layer knows
// no widget class.
struct PaintTree {
    void* root;
    void (*draw)(void* root, CFrameSurface* surface);
    // True when a widget of the tree that is blended from a bitmap of its own lies in area.
    bool (*blends)(void* root, const _WRect& area);
};

class PaintCycle {
  public:
    enum class Mode {
        InPlace, // one surface whose bitmap is a view of the back buffer
        Bitmap,  // one surface with a bitmap of its own
        Banded,  // one surface with a bitmap of its own per band
        Given,   // into a surface the caller began
    };

    // Paints area (screen coordinates) of the tree and flushes it, taking the display manager's
    // surface lock for the whole cycle. With a surface given, draws into that instead and ends
    // it unless it is a memory surface, whose owner ends it.
    static void Paint(CDisplayManage* display, const PaintTree& tree, const _WRect& area,
                      CFrameSurface* given);
    // Paints the areas (screen coordinates) of the tree in order, each as Paint paints it and
    // composed as it ends; the window is told of the changed pixels once, together, at the end.
    static void PaintAreas(CDisplayManage* display, const PaintTree& tree,
                           const std::vector<_WRect>& areas);
    // The innermost cycle under way on the calling thread, or null.
    static PaintCycle* Current();

    Mode GetMode() const { return m_mode; }
    // Whether this cycle draws straight into the back buffer.
    bool InPlace() const { return m_bInPlace; }
    // Painted in bands, every band draws each widget one unbanded cycle draws, with its
    // drawing cut to the band: what a widget draws beyond its clip (DrawBmp is not cut to it)
    // then lands in every band it reaches, as in one cycle, and resources load in one cycle's
    // order. A container picks its children by the clip one cycle would give it, kept here for
    // the widget being drawn into surface while this cycle paints surface in bands (else null).
    _WRect* UnbandedClip(const CFrameSurface* surface);
    // The band being painted (screen coordinates).
    const _WRect& Band() const { return m_Band; }
    // Whether the widget being drawn is drawn for the last time in this repaint and those around
    // it (not in a band before the last): only then may it cache its picture, as one cycle
    // caches it after drawing it whole.
    bool LastDraw() const;
    // Where the text drawn into bitmap is laid out from; false when nothing says.
    bool TextOrigin(const CMemBitmap* bitmap, int& x, int& y) const;
    // The back buffer the surface now being made is to be a view of, once (null: a bitmap of
    // its own).
    CMemBitmap* TakeViewTarget();
    // A frame's areas painted in one surface: the areas (pieces) to draw in order, for the root
    // drawing into surface with clip, the whole box of them (else null). The tree is walked
    // once per piece, cut to it, and nothing else of the box is touched.
    const std::vector<_WRect>* Pieces(const CFrameSurface* surface, const _WRect& clip) const;
    // The piece the walk under way draws.
    void SetPiece(size_t index) { m_nPiece = index; }
    // For surface, when a frame's pieces are drawn into it: a number no other walk of pieces
    // has had, the box of all the pieces, the pieces and the one being drawn (else 0). What a
    // container reads of its children for one piece holds for the others while the tree does
    // not change.
    uint64_t PieceWalk(const CFrameSurface* surface, _WRect& box,
                       const std::vector<_WRect>*& pieces, size_t& current) const {
        if (!surface || surface != m_pPieceSurface || m_nPiece >= m_pPieces->size())
            return 0;
        box = m_PieceBox;
        pieces = m_pPieces;
        current = m_nPiece;
        return m_nWalk;
    }
    // The piece being drawn when bitmap is the view the pieces are drawn into (else false).
    bool CurrentPiece(const CMemBitmap* bitmap, _WRect& piece) const;
    // The clip the drawing into bitmap is to be cut to when bitmap is the view such pieces are
    // drawn into (else null): its bounds are the box of all pieces, not the piece being drawn.
    bool PieceClip(const CMemBitmap* bitmap, _WRect& clip) const;

    PaintCycle(const PaintCycle&) = delete;
    PaintCycle& operator=(const PaintCycle&) = delete;

  private:
    friend class GroupLayer;
    friend class TextOriginScope;
    explicit PaintCycle(Mode mode);
    ~PaintCycle();

    static Mode choose(CDisplayManage* display, const PaintTree& tree, const _WRect& area);
    void paint_into(CDisplayManage* display, const PaintTree& tree, const _WRect& area,
                    CFrameSurface* surface);
    void paint_bands(CDisplayManage* display, const PaintTree& tree, const _WRect& area);
    // Paints the pieces in order in one surface in place, flushed once; disjoint is their union
    // as disjoint rectangles. False (nothing painted) when they cannot all be drawn in place.
    static bool paint_pieces(CDisplayManage* display, const PaintTree& tree,
                             const std::vector<_WRect>& pieces,
                             const std::vector<_WRect>& disjoint);

    Mode m_mode;
    bool m_bInPlace = false;
    PaintCycle* m_pOuter;
    const TextOriginScope* m_pOrigins = nullptr; // innermost first
    GroupLayer* m_pLayers = nullptr;             // innermost first
    // The surface whose layers may leave their blend to the compositor (null: none), and the
    // blends so left, oldest first.
    const CFrameSurface* m_pDeferTo = nullptr;
    std::vector<DeferredBlend*> m_Deferred;
    CMemBitmap* m_pViewTarget = nullptr;
    int64_t m_nBandBottom = INT64_MAX; // of the band under way; INT64_MAX in the last one
    const CFrameSurface* m_pBandSurface = nullptr;
    _WRect m_Band{0, 0, 0, 0};
    _WRect m_UnbandedClip{0, 0, 0, 0};
    const CFrameSurface* m_pPieceSurface = nullptr;
    const std::vector<_WRect>* m_pPieces = nullptr;
    _WRect m_PieceBox{0, 0, 0, 0};
    size_t m_nPiece = 0;
    uint64_t m_nWalk = 0;
};

// Where the text of a bitmap is laid out from when the bitmap holds only part of what it stands
// for: a band of a large repaint, or a translucent child's bitmap cut to the viewport. The
// markup renderer places some marks by the sign of its box's top, so text is laid out as in the
// whole bitmap. Known to the cycle under way for the scope (to the thread outside any cycle).
class TextOriginScope {
  public:
    TextOriginScope(const CMemBitmap* bitmap, int x, int y);
    ~TextOriginScope();
    TextOriginScope(const TextOriginScope&) = delete;
    TextOriginScope& operator=(const TextOriginScope&) = delete;

    // The origin of bitmap in the list that starts at origin.
    static bool Find(const TextOriginScope* origin, const CMemBitmap* bitmap, int& x, int& y);

  private:
    friend class PaintCycle;
    const CMemBitmap* m_pBitmap;
    int m_nX, m_nY;
    const TextOriginScope* m_pOuter;
};

// True while the calling thread paints several areas of display whose flushes compose at once
// but leave telling the window to the one flush at the end.
bool flush_held(const CDisplayManage* display);

// Forgets blends left to the compositor, without doing them.
void drop_deferred_blends(std::vector<DeferredBlend*>& blends);

// The origin the cycle under way gives bitmap; false (and x, y untouched) when none does.
bool text_origin(const CMemBitmap* bitmap, int& x, int& y);

// A translucent widget's layer, for the scope of its drawing: the surface draws into a bitmap of
// the layer's own, which reads as what lies under it (its pixels are taken from the bitmap under
// it where drawing first reads them). When the scope ends, the layer is blended once, at its
// alpha, onto the bitmap under it over the union of the areas its drawing recorded, and that
// union becomes ordinary nodes of the bitmap under it: later nodes draw over the blend, and the
// compositor sees no translucency. Layers nest. Known to the cycle under way (to the thread
// outside any cycle), as text origins are.
// A layer laid straight on a painted surface's own bitmap may leave its blend to the compositor,
// which then blends it onto the back buffer while composing, as it copies what lies under it,
// saving a pass over the pixels. That holds only while nothing drawn later reads or writes the
// bitmap under it there and no later node of that bitmap covers it: else it is blended into the
// bitmap first, as if at once.
class GroupLayer {
  public:
    // area: the widget's screen rectangle. The layer's areas are recorded with nodeAlpha, the
    // surface's alpha outside the widget.
    GroupLayer(CFrameSurface* surface, const _WRect& area, int alpha, int nodeAlpha);
    ~GroupLayer();
    GroupLayer(const GroupLayer&) = delete;
    GroupLayer& operator=(const GroupLayer&) = delete;

    CMemBitmap* Bitmap() const { return m_pBitmap; }

    // drawing_dc for a primitive drawing into bitmap; a layer first takes what it does not hold
    // yet of touch from under it, and forgets what overwrite will replace.
    static CDC* DrawingDC(CMemBitmap* bitmap, const _WRect* overwrite, const _WRect* touch);
    // For callers that reach a layer's pixels themselves: it takes all it does not hold yet.
    // For a surface's bitmap: every blend left to the compositor over it is done now.
    static void Complete(CMemBitmap* bitmap);
    // Before the paint of surface ends: the blends left to the compositor that it could not do
    // as they would have been done at once are done now; the rest stay for it.
    static void Settle(CFrameSurface* surface);

  private:
    static GroupLayer*& Head();
    static GroupLayer* Find(const CMemBitmap* bitmap);
    void Take(const _WRect& area);
    // Whether the compositor may do this layer's blend, drawn into surface.
    bool MayDefer() const;
    // Does the blends left over bitmap that area (null: all of it) reaches, and those left
    // before them; whether any blend was left over bitmap at all.
    static bool Resolve(const CMemBitmap* bitmap, const _WRect* area);

    CFrameSurface* m_pSurface;
    CMemBitmap* m_pUnder;
    CMemBitmap* m_pBitmap;
    Region* m_pPending; // pixels still to be taken from under
    int m_nAlpha, m_nNodeAlpha;
    bool m_bOwned; // deleted at the end rather than left to the surface's garbage
    GroupLayer* m_pOuter;
};

} // namespace vyrel::display
