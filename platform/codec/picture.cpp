// Picture objects over decoded images, content sniffing, and .bmp loading into GDI bitmaps.
#include "platform/codec/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <vector>

#include "platform/codec/decoders.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/sys/memory.h"
#include "platform/window/window_drawing.h"

namespace vyrel::codec {
namespace {

// Turns encoded picture bytes, from memory or from a bounded file read, into either a
// reference-counted picture object or a 32-bit GDI bitmap. The leading bytes choose the decoder,
// and failures travel back as a Result holding a fault and a text. Picture objects keep the
// decoded image and scale it when rendered, while bitmap loading takes BMP and PNG alone and
// flattens the alpha at once. Both drawing paths clip to the DC's drawable area, blend straight
// alpha into a 32-bit target and then report the touched rectangle as damage.
constexpr long kOk = 0;
// The int32_t step keeps failure codes negative where long has 64 bits: 0x80004005 becomes
// -2147467259 instead of a large positive number.
constexpr long kFail = int32_t(0x80004005);       // E_FAIL
constexpr long kInvalidArg = int32_t(0x80070057); // E_INVALIDARG
constexpr int64_t kMaxFileBytes = int64_t(256) << 20;

// HIMETRIC at 96 dpi, rounded half up as MulDiv rounds.
long to_himetric(int pixels) {
    // 96 pixels give 2540 units, one inch; a single pixel gives (2540 + 48) / 96 = 26. The 64-bit
    // product keeps large sizes from overflowing int.
    return long((int64_t(pixels) * 2540 + 48) / 96);
}

// The count starts at 1, so whoever creates the object already owns a reference and must Release
// it; the Release that reaches zero deletes the object.
class Picture final : public IPicture {
  public:
    explicit Picture(Image&& image)
        : m_image(std::move(image)), m_hmWidth(to_himetric(m_image.width)),
          m_hmHeight(to_himetric(m_image.height)) {}

    unsigned long AddRef() override { return ++m_refs; }
    unsigned long Release() override {
        // The decremented value is kept in a local because m_refs is gone once the object is
        // deleted.
        const unsigned long left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    long get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (!width)
            return kInvalidArg;
        *width = m_hmWidth;
        return kOk;
    }
    long get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (!height)
            return kInvalidArg;
        *height = m_hmHeight;
        return kOk;
    }
    long Render(HDC dc, long x, long y, long cx, long cy, OLE_XSIZE_HIMETRIC xSrc,
                OLE_YSIZE_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                LPCRECT bounds) override;

  private:
    std::atomic<unsigned long> m_refs{1};
    // Must stay declared ahead of the two sizes below: members are initialised in declaration
    // order, and the sizes are computed from the moved-in image.
    Image m_image;
    long m_hmWidth;
    long m_hmHeight;
};

// Maps a destination span to source pixels, nearest neighbour sampled at pixel centres;
// -1 marks destination pixels whose source lies outside the picture.
std::vector<int> sample_map(int64_t first, int64_t last, int64_t origin, long extent,
                            double src_start, double src_extent, double scale, int limit,
                            bool flip) {
    // The reserve covers the whole span, so push_back never reallocates. The caller must pass a
    // nonzero extent and run this inside try_allocate, since the reserve may fail.
    std::vector<int> map;
    map.reserve(size_t(std::max<int64_t>(0, last - first)));
    for (int64_t d = first; d < last; ++d) {
        // A negative extent mirrors without a special case. With origin 100 and extent -10, pixel
        // 99 gives t = -0.5 / -10 = 0.05, the start of the source, and pixel 90 gives 0.95, its
        // end.
        const double t = (double(d - origin) + 0.5) / double(extent);
        double s = (src_start + t * src_extent) * scale;
        if (flip)
            s = double(limit) - s;
        // The range is tested while the value is still a double, because converting one that does
        // not fit an int is undefined.
        const double f = std::floor(s);
        map.push_back(f >= 0 && f < limit ? int(f) : -1);
    }
    return map;
}

// src (straight alpha) over dst, each colour channel rounded as (s·a + d·(255 − a) + 127) / 255.
// Red and blue share one word, as two 16-bit lanes that cannot overflow into each other.
inline uint32_t blend(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    // The result's top byte is zero here and on the blended path alike, so a caller that wants to
    // keep the destination's fourth byte must put it back.
    if (a == 0xFF)
        return src & 0x00FFFFFFu;
    auto lanes = [a](uint32_t s, uint32_t d) {
        // Adding 128 and then folding in the high byte divides by 255 without a division. For s =
        // 255, a = 128, d = 0: 32640 + 128 = 32768, plus 128 is 32896, and the shift by 8 leaves
        // 128. A lane peaks at 65025 + 128 + 254 = 65407, below 65536.
        const uint32_t t = s * a + d * (255 - a) + 0x00800080u;
        return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    };
    return lanes(src & 0x00FF00FFu, dst & 0x00FF00FFu) |
           lanes((src >> 8) & 0xFFu, (dst >> 8) & 0xFFu) << 8;
}

// Builds one source index per destination column and per row, then copies through those two
// tables, so the scaling arithmetic is not repeated for each pixel. The bounds rectangle is
// ignored.
long Picture::Render(HDC handle, long x, long y, long cx, long cy, OLE_XSIZE_HIMETRIC xSrc,
                     OLE_YSIZE_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                     LPCRECT) {
    gdi::DC* dc = gdi::to_dc(handle);
    if (!dc || cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0)
        return kInvalidArg;
    gdi::Bitmap* bitmap = gdi::target_of(dc);
    if (!bitmap || bitmap->bits_per_pixel != 32)
        return kFail;
    if (m_image.pixels.empty())
        return kOk;
    // Destination in device pixels; a negative extent mirrors.
    const int64_t left = int64_t(x) - dc->state.origin.x, top = int64_t(y) - dc->state.origin.y;
    const RECT area = gdi::drawable_area(dc);
    // min and max put the edges in order for a negative extent, while the unsorted left and cx
    // still go to sample_map, which needs the sign to mirror.
    const int64_t x0 = std::max<int64_t>(area.left, std::min(left, left + cx));
    const int64_t x1 = std::min<int64_t>(area.right, std::max(left, left + cx));
    const int64_t y0 = std::max<int64_t>(area.top, std::min(top, top + cy));
    const int64_t y1 = std::min<int64_t>(area.bottom, std::max(top, top + cy));
    if (x0 >= x1 || y0 >= y1)
        return kOk;
    // The source box is HIMETRIC with its y origin at the picture's bottom edge.
    std::vector<int> columns, rows;
    // The scale is pixels over the stored rounded HIMETRIC size, so the full extent lands exactly
    // on the picture's edge. Rows are flipped: with 100 rows drawn at 100 pixels from ySrc = full
    // height and cySrc = its negative, the top pixel gives 99.5, flipped to 0.5, hence row 0.
    if (!sys::try_allocate([&] {
            columns = sample_map(x0, x1, left, cx, double(xSrc), double(cxSrc),
                                 double(m_image.width) / double(m_hmWidth), m_image.width, false);
            rows = sample_map(y0, y1, top, cy, double(ySrc), double(cySrc),
                              double(m_image.height) / double(m_hmHeight), m_image.height, true);
        }))
        return kFail;
    vyrel::window::PixelAccess access(bitmap);
    for (int64_t dy = y0; dy < y1; ++dy) {
        const int sy = rows[size_t(dy - y0)];
        if (sy < 0)
            continue;
        const uint32_t* src = m_image.pixels.data() + size_t(sy) * m_image.width;
        uint32_t* dst = bitmap->pixels32() + size_t(dy) * bitmap->width;
        for (int64_t dx = x0; dx < x1; ++dx) {
            const int sx = columns[size_t(dx - x0)];
            if (sx < 0)
                continue;
            const uint32_t p = src[sx];
            // Fully transparent pixels are skipped, leaving the destination untouched, fourth byte
            // included.
            if (p >> 24)
                dst[dx] = blend(p, dst[dx]);
        }
    }
    gdi::report_damage(dc, RECT{LONG(x0), LONG(y0), LONG(x1), LONG(y1)});
    return kOk;
}

} // namespace

const char* fault_name(Fault fault) {
    switch (fault) {
    case Fault::Unreadable:
        return "unreadable";
    case Fault::NotAPicture:
        return "not a picture";
    case Fault::Truncated:
        return "truncated";
    case Fault::Malformed:
        return "malformed";
    case Fault::Unsupported:
        return "unsupported";
    case Fault::TooLarge:
        return "too large";
    case Fault::OutOfMemory:
        return "out of memory";
    }
    // Reached only by a value outside the cases above; with no default label, compilers can warn
    // when a new Fault is not handled.
    return "unknown";
}

Result<std::vector<uint8_t>> read_file_bounded(const char* path) {
    if (!path || !*path)
        return Failure{Fault::Unreadable, "no file name"};
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure{Fault::Unreadable, errno == ENOENT   ? "no such file"
                                          : errno == EACCES ? "permission denied"
                                                            : "file cannot be opened"};
    // Closes the descriptor on every return below, early failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The check is made on the open descriptor, not the path, so it describes the very file that
    // is read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Failure{Fault::Unreadable, "not a regular file"};
    if (st.st_size <= 0)
        return Failure{Fault::Truncated, "empty file"};
    if (st.st_size > kMaxFileBytes)
        return Failure{Fault::TooLarge, "file larger than 256 MiB"};
    std::vector<uint8_t> bytes;
    if (!sys::try_allocate([&] { bytes.resize(size_t(st.st_size)); }))
        return Failure{Fault::OutOfMemory, "no memory for the file"};
    size_t done = 0;
    // read may return fewer bytes than asked, so the loop continues from done. The size from fstat
    // is final: bytes appended later are not read, and an early end is a failure.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failure{Fault::Unreadable, "read error"};
        if (n == 0)
            return Failure{Fault::Truncated, "file shrank while it was read"};
        done += size_t(n);
    }
    return bytes;
}

Result<Image> decode(const uint8_t* data, size_t size) {
    // Four bytes is the most any signature test below looks at, so none of them needs its own
    // length check.
    if (!data || size < 4)
        return Failure{Fault::NotAPicture, "too short to be a picture"};
    if (data[0] == 'B' && data[1] == 'M')
        return decode_bmp(data, size);
    if (data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return decode_png(data, size);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return decode_jpeg(data, size);
    if (data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8')
        return decode_gif(data, size);
    if (data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0)
        return decode_ico(data, size);
    return Failure{Fault::NotAPicture, "not a BMP, PNG, GIF, JPEG or icon"};
}

// On success the caller owns the single reference the new object starts with.
Result<IPicture*> load_picture(const uint8_t* data, size_t size) {
    Result<Image> image = decode(data, size);
    if (!image)
        return image.failure();
    return static_cast<IPicture*>(new Picture(std::move(image).value()));
}

Result<IPicture*> load_picture_path(const char* path) {
    Result<std::vector<uint8_t>> bytes = read_file_bounded(path);
    if (!bytes)
        return bytes.failure();
    return load_picture(bytes.value().data(), bytes.value().size());
}

IPicture* OleLoadPicture(const uint8_t* data, size_t size) {
    return load_picture(data, size).value();
}

IPicture* OleLoadPicturePath(const char* path) {
    return load_picture_path(path).value();
}

// The flag is written once the file has been read, even if decoding then fails; after a read
// failure it keeps the caller's value.
Result<Image> decode_bitmap_file(const char* path, bool* png) {
    Result<std::vector<uint8_t>> bytes = read_file_bounded(path);
    if (!bytes)
        return bytes.failure();
    const std::vector<uint8_t>& file = bytes.value();
    const bool is_png =
        file.size() >= 4 && file[0] == 0x89 && file[1] == 'P' && file[2] == 'N' && file[3] == 'G';
    if (png)
        *png = is_png;
    if (is_png)
        return decode_png(file.data(), file.size());
    Result<Image> image = decode_bmp(file.data(), file.size());
    // The BMP reader's refusal is reworded because PNG would have been accepted here too; other
    // faults pass through unchanged.
    if (!image && image.failure().fault == Fault::NotAPicture)
        return Failure{Fault::NotAPicture, "not a BMP or PNG file"};
    return image;
}

Result<HBITMAP> bitmap_of_image(const Image& image, bool over_black) {
    gdi::Bitmap* bitmap = gdi::new_bitmap(image.width, image.height, 32);
    if (!bitmap)
        return Failure{Fault::TooLarge, "no bitmap of that size can be made"};
    uint32_t* dst = bitmap->pixels32();
    // Over black, half-transparent white (alpha 128) becomes 0x808080. Without it the alpha byte
    // is dropped and the colours are kept as stored. The single index relies on rows lying exactly
    // width pixels apart.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        dst[i] = over_black ? blend(image.pixels[i], 0) : image.pixels[i] & 0x00FFFFFFu;
    // The cast to the Object base comes first, so the handle carries that base's address even if
    // it differs from the Bitmap's.
    return reinterpret_cast<HBITMAP>(static_cast<gdi::Object*>(bitmap));
}

Result<HBITMAP> load_bitmap_file(const char* path) {
    bool png = false;
    Result<Image> image = decode_bitmap_file(path, &png);
    if (!image)
        return image.failure();
    return bitmap_of_image(image.value(), png);
}

void draw_image_blended(HDC handle, const Image& image, int sx, int sy, int width, int height,
                        int dx, int dy) {
    gdi::DC* dc = gdi::to_dc(handle);
    gdi::Bitmap* bitmap = dc ? gdi::target_of(dc) : nullptr;
    if (!bitmap || bitmap->bits_per_pixel != 32 || width <= 0 || height <= 0)
        return;
    // Device pixels of the piece, cut to the DC's drawable area and to the image.
    const int64_t left = int64_t(dx) - dc->state.origin.x, top = int64_t(dy) - dc->state.origin.y;
    const RECT area = gdi::drawable_area(dc);
    // The third term keeps the source column in range. With left = 10 and sx = -5 drawing starts
    // at 15, column 0; with sx = 3 and an image 8 wide it stops before 15, after column 7.
    const int64_t x0 = std::max({int64_t(area.left), left, left - sx});
    const int64_t x1 = std::min({int64_t(area.right), left + width, left - sx + image.width});
    const int64_t y0 = std::max({int64_t(area.top), top, top - sy});
    const int64_t y1 = std::min({int64_t(area.bottom), top + height, top - sy + image.height});
    if (x0 >= x1 || y0 >= y1)
        return;
    vyrel::window::PixelAccess access(bitmap);
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* src = image.pixels.data() + size_t(y - top + sy) * image.width;
        uint32_t* out = reinterpret_cast<uint32_t*>(bitmap->row(int(y)));
        for (int64_t x = x0; x < x1; ++x) {
            const uint32_t p = src[x - left + sx];
            // The destination's fourth byte is not a colour: it stays as it was.
            if (p >> 24)
                out[x] = (out[x] & 0xFF000000u) | blend(p, out[x]);
        }
    }
    gdi::report_damage(dc, RECT{LONG(x0), LONG(y0), LONG(x1), LONG(y1)});
}

} // namespace vyrel::codec

// Only what the image object asks for is supported: a .bmp or .png file from disk at its own
// size.
// Resources, scaling, other image types and other flags give null.
extern "C" HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int width, int height,
                             UINT flags) {
    constexpr UINT kSupported = LR_LOADFROMFILE | LR_CREATEDIBSECTION;
    // The null test precedes the resource test so that neither a null nor an integer identifier is
    // used as a path. LR_LOADFROMFILE is required; LR_CREATEDIBSECTION is accepted but changes
    // nothing.
    if (module || !name || IS_INTRESOURCE(name) || type != IMAGE_BITMAP || width != 0 ||
        height != 0 || !(flags & LR_LOADFROMFILE) || (flags & ~kSupported))
        return nullptr;
    return vyrel::codec::load_bitmap_file(name).value();
}
