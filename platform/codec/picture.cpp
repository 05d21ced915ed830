// Picture objects over decoded images, content sniffing, and .bmp loading into GDI bitmaps.
#include "platform/codec/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <new>
#include <vector>

#include "platform/codec/decoders.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/window/window_drawing.h"

namespace vyrel::codec {
namespace {

constexpr long kOk = 0;
constexpr long kFail = int32_t(0x80004005);       // E_FAIL
constexpr long kInvalidArg = int32_t(0x80070057); // E_INVALIDARG
constexpr int64_t kMaxFileBytes = int64_t(256) << 20;

// HIMETRIC at 96 dpi, rounded half up as MulDiv rounds.
long to_himetric(int pixels) {
    return long((int64_t(pixels) * 2540 + 48) / 96);
}

class Picture final : public IPicture {
  public:
    explicit Picture(Image&& image)
        : image_(std::move(image)), hm_width_(to_himetric(image_.width)),
          hm_height_(to_himetric(image_.height)) {}

    unsigned long AddRef() override { return ++refs_; }
    unsigned long Release() override {
        const unsigned long left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    long get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (!width)
            return kInvalidArg;
        *width = hm_width_;
        return kOk;
    }
    long get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (!height)
            return kInvalidArg;
        *height = hm_height_;
        return kOk;
    }
    long Render(HDC dc, long x, long y, long cx, long cy, OLE_XSIZE_HIMETRIC xSrc,
                OLE_YSIZE_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                LPCRECT bounds) override;

  private:
    std::atomic<unsigned long> refs_{1};
    Image image_;
    long hm_width_;
    long hm_height_;
};

// Maps a destination span to source pixels, nearest neighbour sampled at pixel centres;
// -1 marks destination pixels whose source lies outside the picture.
std::vector<int> sample_map(int64_t first, int64_t last, int64_t origin, long extent,
                            double src_start, double src_extent, double scale, int limit,
                            bool flip) {
    std::vector<int> map;
    map.reserve(size_t(std::max<int64_t>(0, last - first)));
    for (int64_t d = first; d < last; ++d) {
        const double t = (double(d - origin) + 0.5) / double(extent);
        double s = (src_start + t * src_extent) * scale;
        if (flip)
            s = double(limit) - s;
        const double f = std::floor(s);
        map.push_back(f >= 0 && f < limit ? int(f) : -1);
    }
    return map;
}

inline uint32_t blend(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 0xFF)
        return src & 0x00FFFFFFu;
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        result |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return result;
}

long Picture::Render(HDC handle, long x, long y, long cx, long cy, OLE_XSIZE_HIMETRIC xSrc,
                     OLE_YSIZE_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                     LPCRECT) {
    gdi::DC* dc = gdi::to_dc(handle);
    if (!dc || cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0)
        return kInvalidArg;
    gdi::Bitmap* bitmap = gdi::target_of(dc);
    if (!bitmap || bitmap->bits_per_pixel != 32)
        return kFail;
    if (image_.pixels.empty())
        return kOk;
    // Destination in device pixels; a negative extent mirrors.
    const int64_t left = int64_t(x) - dc->state.origin.x, top = int64_t(y) - dc->state.origin.y;
    const RECT area = gdi::drawable_area(dc);
    const int64_t x0 = std::max<int64_t>(area.left, std::min(left, left + cx));
    const int64_t x1 = std::min<int64_t>(area.right, std::max(left, left + cx));
    const int64_t y0 = std::max<int64_t>(area.top, std::min(top, top + cy));
    const int64_t y1 = std::min<int64_t>(area.bottom, std::max(top, top + cy));
    if (x0 >= x1 || y0 >= y1)
        return kOk;
    // The source box is HIMETRIC with its y origin at the picture's bottom edge.
    std::vector<int> columns, rows;
    try {
        columns = sample_map(x0, x1, left, cx, double(xSrc), double(cxSrc),
                             double(image_.width) / double(hm_width_), image_.width, false);
        rows = sample_map(y0, y1, top, cy, double(ySrc), double(cySrc),
                          double(image_.height) / double(hm_height_), image_.height, true);
    } catch (const std::bad_alloc&) {
        return kFail;
    }
    vyrel::window::PixelAccess access(bitmap);
    for (int64_t dy = y0; dy < y1; ++dy) {
        const int sy = rows[size_t(dy - y0)];
        if (sy < 0)
            continue;
        const uint32_t* src = image_.pixels.data() + size_t(sy) * image_.width;
        uint32_t* dst = bitmap->pixels32() + size_t(dy) * bitmap->width;
        for (int64_t dx = x0; dx < x1; ++dx) {
            const int sx = columns[size_t(dx - x0)];
            if (sx < 0)
                continue;
            const uint32_t p = src[sx];
            if (p >> 24)
                dst[dx] = blend(p, dst[dx]);
        }
    }
    gdi::report_damage(dc, RECT{LONG(x0), LONG(y0), LONG(x1), LONG(y1)});
    return kOk;
}

} // namespace

bool read_file_bounded(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    if (!path || !*path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              st.st_size <= kMaxFileBytes;
    if (ok) {
        try {
            out.resize(size_t(st.st_size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

bool decode(const uint8_t* data, size_t size, Image& out) {
    out = Image{};
    if (!data || size < 4)
        return false;
    if (data[0] == 'B' && data[1] == 'M')
        return decode_bmp(data, size, out);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return decode_jpeg(data, size, out);
    if (data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8')
        return decode_gif(data, size, out);
    if (data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0)
        return decode_ico(data, size, out);
    return false;
}

IPicture* OleLoadPicture(const uint8_t* data, size_t size) {
    Image image;
    if (!decode(data, size, image))
        return nullptr;
    return new (std::nothrow) Picture(std::move(image));
}

IPicture* OleLoadPicturePath(const char* path) {
    std::vector<uint8_t> bytes;
    if (!read_file_bounded(path, bytes))
        return nullptr;
    return OleLoadPicture(bytes.data(), bytes.size());
}

} // namespace vyrel::codec

// Only what the image object asks for is supported: a .bmp file from disk at its own size.
// Resources, scaling, other image types and other flags give null.
extern "C" HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int width, int height,
                             UINT flags) {
    constexpr UINT kSupported = LR_LOADFROMFILE | LR_CREATEDIBSECTION;
    if (module || !name || IS_INTRESOURCE(name) || type != IMAGE_BITMAP || width != 0 ||
        height != 0 || !(flags & LR_LOADFROMFILE) || (flags & ~kSupported))
        return nullptr;
    std::vector<uint8_t> bytes;
    if (!vyrel::codec::read_file_bounded(name, bytes))
        return nullptr;
    vyrel::codec::Image image;
    if (!vyrel::codec::decode_bmp(bytes.data(), bytes.size(), image))
        return nullptr;
    vyrel::gdi::Bitmap* bitmap = vyrel::gdi::new_bitmap(image.width, image.height, 32);
    if (!bitmap)
        return nullptr;
    // Bitmaps carry no alpha: a BMP's pixels keep their colours, skipped RLE pixels are black.
    uint32_t* dst = bitmap->pixels32();
    for (size_t i = 0; i < image.pixels.size(); ++i)
        dst[i] = image.pixels[i] & 0x00FFFFFFu;
    return static_cast<vyrel::gdi::Object*>(bitmap);
}
