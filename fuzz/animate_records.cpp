// Fuzzes the animation records a host hands the engine: every kind, every field taken from the
// input, on pictures of a 96 x 80 headless window, stepped for a bounded number of ticks.
// Byte 0: the tick at which everything is cancelled (0: none, run out the ticks). Then up to
// four records of 31 bytes: kind; flags (1 wait first, 2 share the previous record's picture,
// 4 translucent); picture x, y (signed), w, h; speed and acceleration (raw floats); 16 bytes of
// the kind's own fields (raw int32 or float, in declaration order); the zoom's zoomIn.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"

namespace {

constexpr int kWidth = 96, kHeight = 80;
constexpr size_t kRecordBytes = 31;
constexpr int kMaxTicks = 64;

struct World {
    HWND window = VyCreateWindowSurface(kWidth, kHeight);
    CDisplayManage* manager = new CDisplayManage(window, kWidth, kHeight);
};

template <typename T> T read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

CMemoryFrameSurface* picture(CDisplayManage* manager, const uint8_t* at, bool translucent) {
    _WRect r{int8_t(at[0]), int8_t(at[1]), 1 + at[2] % 64, 1 + at[3] % 64};
    CMemoryFrameSurface* s = manager->BeginMemoryPaint(&r);
    if (!s)
        return nullptr;
    CDC* dc = s->GetSurfaceBitmap()->CreateMemDC();
    dc->FillSolidRect(0, 0, r.w, r.h, RGB(at[0], at[1], 200));
    s->GetSurfaceBitmap()->ReleaseMemDC(dc);
    s->Aggregate();
    if (translucent)
        s->SetAlpha(128);
    manager->EndMemoryPaint(s);
    return s;
}

// A malloc'ed record of the kind, its fields from the input.
ANIMATE_PARAM_T_struct* record_of(uint8_t kind, const uint8_t* fields, uint8_t zoomIn) {
    size_t size = sizeof(ANIMATE_PARAM_T_struct);
    switch (kind) {
    case ANIMATE_TYPE_MOVE:
        size = sizeof(ANIMATE_MOVE_PARAM_T);
        break;
    case ANIMATE_TYPE_SLIP:
        size = sizeof(ANIMATE_SLIP_PARAM_T);
        break;
    case ANIMATE_TYPE_TICK_TICK:
        size = sizeof(ANIMATE_TICK_TICK_T);
        break;
    case ANIMATE_TYPE_FLIP:
        size = sizeof(ANIMATE_FLIP_PARAM_T);
        break;
    case ANIMATE_TYPE_ZOOM:
        size = sizeof(ANIMATE_ZOOM_PARAM_T);
        break;
    default:
        break;
    }
    auto* r = static_cast<ANIMATE_PARAM_T_struct*>(std::calloc(1, size));
    r->type = kind;
    switch (kind) {
    case ANIMATE_TYPE_MOVE: {
        auto* m = static_cast<ANIMATE_MOVE_PARAM_T*>(r);
        m->startX = read<int32_t>(fields), m->startY = read<int32_t>(fields + 4);
        m->endX = read<int32_t>(fields + 8), m->endY = read<int32_t>(fields + 12);
        break;
    }
    case ANIMATE_TYPE_SLIP: {
        auto* s = static_cast<ANIMATE_SLIP_PARAM_T*>(r);
        s->reserved = read<int32_t>(fields);
        s->distance = read<int32_t>(fields + 4);
        s->direction = read<int32_t>(fields + 8);
        break;
    }
    case ANIMATE_TYPE_TICK_TICK:
        static_cast<ANIMATE_TICK_TICK_T*>(r)->ticks = read<int32_t>(fields);
        break;
    case ANIMATE_TYPE_FLIP: {
        auto* f = static_cast<ANIMATE_FLIP_PARAM_T*>(r);
        f->startAngle = read<float>(fields), f->endAngle = read<float>(fields + 4);
        f->viewDistance = read<float>(fields + 8);
        break;
    }
    case ANIMATE_TYPE_ZOOM: {
        auto* z = static_cast<ANIMATE_ZOOM_PARAM_T*>(r);
        z->endScale = read<int32_t>(fields);
        z->factor = read<float>(fields + 4);
        z->zoomIn = zoomIn;
        break;
    }
    default:
        break;
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1 + kRecordBytes)
        return 0;
    const int cancelAt = data[0] % (kMaxTicks + 1);
    // Pictures stay ours unless a record the engine kept names them: its end destroys them.
    std::vector<CMemoryFrameSurface*> pictures;
    std::vector<bool> taken;
    std::vector<CAnimateThread*> threads;
    for (size_t at = 1; at + kRecordBytes <= size && threads.size() < 4; at += kRecordBytes) {
        const uint8_t* in = data + at;
        const uint8_t kind = in[0], flags = in[1];
        CMemoryFrameSurface* s = nullptr;
        size_t index = pictures.size();
        if ((flags & 2) && !pictures.empty()) {
            index = pictures.size() - 1;
            s = pictures[index];
        } else {
            s = picture(world.manager, in + 2, flags & 4);
            pictures.push_back(s);
            taken.push_back(false);
        }
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        threads.push_back(t);
        if (flags & 1) {
            auto* wait =
                static_cast<ANIMATE_TICK_TICK_T*>(std::calloc(1, sizeof(ANIMATE_TICK_TICK_T)));
            wait->thread = t;
            wait->ticks = 1 + in[6] % 8;
            AddTickTickFrame(wait);
        }
        ANIMATE_PARAM_T_struct* r = record_of(kind, in + 14, in[30]);
        r->speed = read<float>(in + 6);
        r->acceleration = read<float>(in + 10);
        r->thread = t;
        r->surface = kind == ANIMATE_TYPE_TICK_TICK ? nullptr : s;
        const int before = t->GetFrameCount();
        CreateNewFrame(t, s, r);
        if (t->GetFrameCount() > before && r->surface)
            taken[index] = true;
        StartThread(t);
    }
    for (int tick = 1; tick <= kMaxTicks && VyAnimateTick() > 0; ++tick)
        if (tick == cancelAt)
            VyCancelAllAnimations();
    VyCancelAllAnimations();
    VyAnimateTick();
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (taken[i] || !pictures[i])
            continue;
        world.manager->RemoveFrameSurface(pictures[i]);
        delete pictures[i];
    }
    // Every picture is gone, whoever owned it: nothing carries over to the next input.
    if (world.manager->GetSurfaceCount() != 0 || ProcessAnimateEngine().GetThreadCount() != 0)
        __builtin_trap();
    return 0;
}
