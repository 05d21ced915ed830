// The image object: loading from files and module resources, the 32-bit pixel view and its
// commit, copies, save and restore, and the colour-key mask.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/codec/decoders.h"
#include "platform/codec/picture.h"
#include "platform/raster/stretch.h"
#include "platform/sys/memory.h"
#include "platform/sys/trace.h"
#include "src/imaging/vybitmap_internal.h"

namespace {

// Passed as a colour it means "none given". It lies outside the 0x00RRGGBB range of ordinary
// colours, so black (0) and white (0xFFFFFF) stay usable as real values.
constexpr DWORD kNoColour = 0xFFFFFFFFu;

// Builds the top-down 32-bit description of a width x height bitmap.
void describe_view32(BITMAPINFO& info, int width, int height) {
    std::memset(&info, 0, sizeof info);
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    // A negative height makes row 0 the top row, so pixel (x, y) sits at index y * width + x in
    // every buffer described here.
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so the size is exact: 10 x 5 gives 200 bytes.
    // CopyImage and GetDIBits32 size their buffers from this field, and CopyImage also works the
    // width back out of it.
    h.biSizeImage = static_cast<DWORD>(width) * 4u * static_cast<DWORD>(height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
}

// a·b/c rounded to the nearest integer, halves away from zero; -1 when c is 0.
int mul_div(int a, int b, int c) {
    if (c == 0)
        return -1;
    // The product is widened first because two ints can overflow an int. Sign and magnitude are
    // then handled apart, so adding half the divisor rounds both signs alike: 5/2 gives 3 and -5/2
    // gives -3.
    const long long product = static_cast<long long>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const long long num = product < 0 ? -product : product;
    const long long den = c < 0 ? -static_cast<long long>(c) : c;
    const long long q = (num + den / 2) / den;
    return static_cast<int>(negative ? -q : q);
}

// The screen DC for one operation.
struct ScreenDC {
    // The destructor hands the DC back on every return path, so functions holding one can leave
    // early. Callers must still test dc for null.
    HDC dc = ::GetDC(nullptr);
    ~ScreenDC() {
        if (dc)
            ::ReleaseDC(nullptr, dc);
    }
};

// Gives a freshly loaded bitmap to the image; 1 when it was attached, else it is deleted.
int attach_loaded(CBitmap& image, HBITMAP loaded) {
    // A null bitmap means the load failed and was already traced. Otherwise ownership passes to
    // the image on success, and a refused bitmap is deleted here so that it does not leak.
    if (!loaded)
        return 0;
    if (!image.Attach(loaded)) {
        ::DeleteObject(loaded);
        return 0;
    }
    return 1;
}

using vyrel::codec::Failure;
using vyrel::codec::Fault;
using vyrel::codec::Result;

// The kind of picture a file name promises: 0 BMP, 1 ICO, 2 JPEG, 3 GIF, 4 none, 5 PNG.
int file_kind(const char* path) {
    if (!path)
        return 4;
    std::string upper(path);
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // A text at the very first character is a bare extension, not a file name.
    static const struct {
        const char* text;
        int code;
    } kinds[] = {{".BMP", 0}, {".ICO", 1}, {".JPG", 2}, {".JPEG", 2}, {".GIF", 3}, {".PNG", 5}};
    // The text may stand anywhere from the second character on, in either case, and the table
    // order decides when several occur: "a.png.bmp" gives 0.
    for (const auto& kind : kinds)
        if (upper.find(kind.text, 1) != std::string::npos)
            return kind.code;
    return 4;
}

// Renders the picture at its natural size on the screen's resolution into a new bitmap, over
// the colour unless it is -1 (then the transparent pixels stay black).
HBITMAP render_picture(IPicture* picture, DWORD colour) {
    if (!picture)
        return nullptr;
    ScreenDC screen;
    if (!screen.dc)
        return nullptr;
    HDC dc = ::CreateCompatibleDC(screen.dc);
    if (!dc)
        return nullptr;
    // Both start at zero so that a size the picture does not fill in ends as a zero pixel size,
    // which creates no bitmap and returns null.
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    picture->get_Width(&hmWidth);
    picture->get_Height(&hmHeight);
    // Picture sizes are in hundredths of a millimetre, 2540 to the inch. At 96 dots per inch a
    // width of 1000 gives 96000 / 2540, which rounds to 38 pixels.
    const int width =
        mul_div(static_cast<int>(hmWidth), ::GetDeviceCaps(screen.dc, LOGPIXELSX), 2540);
    const int height =
        mul_div(static_cast<int>(hmHeight), ::GetDeviceCaps(screen.dc, LOGPIXELSY), 2540);
    HBITMAP bitmap =
        width > 0 && height > 0 ? ::CreateCompatibleBitmap(screen.dc, width, height) : nullptr;
    if (!bitmap) {
        ::DeleteDC(dc);
        return nullptr;
    }
    // The bitmap must be selected out again before it is returned, since GDI lets a bitmap be in
    // only one DC at a time.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    if (colour != kNoColour)
        ::VyFillSolidRect(dc, 0, 0, width, height, colour);
    // The source rectangle starts at hmHeight and has a negative height because picture
    // coordinates run upwards while the DC's run down. Without the flip the image would come out
    // upside down.
    picture->Render(dc, 0, 0, width, height, 0, hmHeight, hmWidth, -hmHeight, nullptr);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return bitmap;
}

// The bitmap of a loaded picture, which is released either way.
Result<HBITMAP> bitmap_of(Result<IPicture*> picture, DWORD colour) {
    if (!picture)
        return picture.failure();
    HBITMAP bitmap = render_picture(picture.value(), colour);
    // The rendered bitmap does not depend on the picture, so the reference can go before the
    // result is tested. That way the failure path releases it too.
    picture.value()->Release();
    if (!bitmap)
        return Failure{Fault::TooLarge, "no bitmap of the picture's size can be made"};
    return bitmap;
}

Result<HBITMAP> load_file(const char* path, DWORD colour) {
    if (!path || !*path)
        return Failure{Fault::Unreadable, "no file name"};
    // The name alone picks the route: BMP files come back as a bitmap directly and ignore the
    // colour, unrecognised names are refused without opening the file, and the rest are rendered
    // over the colour.
    switch (file_kind(path)) {
    case 0:
        return vyrel::codec::load_bitmap_file(path);
    case 4:
        return Failure{Fault::NotAPicture,
                       "the name ends in none of .bmp .png .ico .jpg .jpeg .gif"};
    default:
        return bitmap_of(vyrel::codec::load_picture_path(path), colour);
    }
}

Result<HBITMAP> load_resource(UINT id, const char* type, HINSTANCE module, DWORD colour) {
    size_t size = 0;
    const void* data = ::VyFindResource(module, MAKEINTRESOURCEA(id), type, &size);
    if (!data)
        return Failure{Fault::Unreadable, "no such resource"};
    if (size == 0)
        return Failure{Fault::Truncated, "empty resource"};
    // Sizes beyond INT_MAX are refused here, the same limit that GetResource applies.
    if (size > static_cast<size_t>(INT_MAX))
        return Failure{Fault::TooLarge, "resource larger than 2 GiB"};
    return bitmap_of(vyrel::codec::load_picture(static_cast<const uint8_t*>(data), size), colour);
}

// Every load that fails says why on the trace channel, in one line.
HBITMAP reported(Result<HBITMAP> loaded, const char* path) {
    if (!loaded)
        VY_TRACE("vyrel: image \"%s\" not loaded (%s): %s\n", path ? path : "(null)",
                 vyrel::codec::fault_name(loaded.failure().fault), loaded.failure().message);
    return loaded.value();
}

// The id is masked to 16 bits in the trace because MAKEINTRESOURCEA keeps only those bits, so the
// line names the id that was really looked up.
HBITMAP reported(Result<HBITMAP> loaded, UINT id, const char* type) {
    if (!loaded)
        VY_TRACE("vyrel: image resource %u of type \"%s\" not loaded (%s): %s\n", id & 0xFFFFu,
                 type ? type : "(null)", vyrel::codec::fault_name(loaded.failure().fault),
                 loaded.failure().message);
    return loaded.value();
}

} // namespace

namespace vyrel::imaging {

std::string double_density_name(const char* path) {
    std::string name = path ? path : "";
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot that begins the file's name (".icon") or lies in a folder's name is no extension.
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= base)
        return name + "@2x";
    return name.substr(0, dot) + "@2x" + name.substr(dot);
}

// At scale 3 a double-density file is tried first and, if found, enlarged by 1.5; otherwise the
// plain file is enlarged by 3. Below 2 only the plain file is tried. The result fails only when no
// file could be decoded.
Result<vyrel::codec::Image> decode_picture_for_scale(const char* path, float scale, bool* png) {
    double factor = scale;
    // Starting as a failure lets one test below cover both cases: a scale under 2, and a
    // double-density file that did not decode.
    Result<vyrel::codec::Image> decoded = Failure{Fault::Unreadable, "not tried"};
    if (scale >= 2) {
        decoded = vyrel::codec::decode_bitmap_file(double_density_name(path).c_str(), png);
        if (decoded)
            factor = scale / 2;
    }
    if (!decoded)
        decoded = vyrel::codec::decode_bitmap_file(path, png);
    // A factor of exactly 1 needs no resampling, as with scale 1 and the plain file or scale 2 and
    // the double-density one.
    if (!decoded || factor == 1)
        return decoded;
    const vyrel::codec::Image& picture = decoded.value();
    const double width = std::round(picture.width * factor);
    const double height = std::round(picture.height * factor);
    // The range is tested while the sizes are still doubles, since converting an oversized double
    // to int is undefined. A zero or NaN scale also fails these comparisons, and the picture is
    // then returned at its own size.
    Result<vyrel::codec::Image> enlarged =
        width >= 1 && height >= 1 && width < INT_MAX && height < INT_MAX
            ? vyrel::codec::allocate_image(int(width), int(height), 0)
            : Result<vyrel::codec::Image>(Failure{Fault::TooLarge, "no size at this scale"});
    if (!enlarged) {
        VY_TRACE("vyrel: picture \"%s\" kept at its own size: %s\n", path,
                 enlarged.failure().message);
        return decoded;
    }
    vyrel::codec::Image& out = enlarged.value();
    vyrel::raster::stretch_nearest(out.pixels.data(), out.width, out.height, out.width,
                                   picture.pixels.data(), picture.width, picture.height,
                                   picture.width);
    out.has_transparency = picture.has_transparency;
    return enlarged;
}

// The buffer must hold width * height top-down pixels and stays the caller's. The image gets a new
// screen-compatible bitmap, so handles taken from it earlier are no longer valid after success.
bool commit_pixels(CBitmap& image, const RGBX* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0)
        return false;
    ScreenDC screen;
    if (!screen.dc)
        return false;
    HBITMAP fresh = ::CreateCompatibleBitmap(screen.dc, width, height);
    if (!fresh)
        return false;
    BITMAPINFO info;
    describe_view32(info, width, height);
    if (!::SetDIBits(screen.dc, fresh, 0, height, pixels, &info, DIB_RGB_COLORS)) {
        ::DeleteObject(fresh);
        return false;
    }
    // The old bitmap goes only once the new one is filled, so a failure up to this point leaves
    // the image as it was. It must go before Attach, which needs an empty image.
    image.DeleteObject();
    if (!image.Attach(fresh)) {
        ::DeleteObject(fresh);
        return false;
    }
    return true;
}

// The decoded picture is kept beside the attached bitmap because DrawBlended draws from the
// picture, not from the bitmap. m_hPictureBitmap is set only when the attach succeeded.
BlendedImage::BlendedImage(vyrel::codec::Image picture, HBITMAP bitmap)
    : m_Picture(std::move(picture)) {
    if (Attach(bitmap)) // a new image holds nothing: only a null bitmap is refused
        m_hPictureBitmap = bitmap;
}

void BlendedImage::DrawBlended(HDC dc, int sx, int sy, int width, int height, int dx,
                               int dy) const {
    vyrel::codec::draw_image_blended(dc, m_Picture, sx, sy, width, height, dx, dy);
}

} // namespace vyrel::imaging

CVyBitmap::CVyBitmap(DWORD defaultColour) : m_dwDefaultColor(defaultColour) {}

// The base is built empty rather than copied, so the two images never share one GDI handle.
// CopyFrom then gives this one pixels of its own.
CVyBitmap::CVyBitmap(const CVyBitmap& other) : CBitmap(), m_dwDefaultColor(other.m_dwDefaultColor) {
    CopyFrom(other);
}

// Self-assignment has to be caught first, because the next step would delete the bitmap about to
// be copied. The saved copy is cleared here since CopyFrom overwrites that pointer without freeing
// it, and leaves it alone when the source has none.
CVyBitmap& CVyBitmap::operator=(const CVyBitmap& other) {
    if (this == &other)
        return *this;
    DeleteObject();
    delete m_pSavedBitmap;
    m_pSavedBitmap = nullptr;
    m_dwDefaultColor = other.m_dwDefaultColor;
    CopyFrom(other);
    return *this;
}

void CVyBitmap::CopyFrom(const CVyBitmap& other) {
    // An empty source is skipped because CopyImage asserts on a null bitmap.
    if (other.GetSafeHandle())
        CopyImage(static_cast<HBITMAP>(other.GetSafeHandle()));
    // The saved image is cloned through the copy constructor, so each image owns and deletes its
    // own.
    if (other.m_pSavedBitmap)
        m_pSavedBitmap = new CVyBitmap(*other.m_pSavedBitmap);
    m_pBackGround = other.m_pBackGround; // not owned: shared as a reference
    m_nBackGroundX = other.m_nBackGroundX;
    m_nBackGroundY = other.m_nBackGroundY;
}

CVyBitmap::~CVyBitmap() {
    // The saved copy belongs to the image; the held bitmap goes with the base class.
    delete m_pSavedBitmap;
}

// Loads only into an empty image; one that already holds a bitmap is refused and left unchanged.
// With no colour given the image's default is used, and if that is also "none" nothing is painted
// behind the picture.
int CVyBitmap::LoadImageA(const char* path, DWORD colour) {
    VY_ASSERT("src/imaging/vybitmap", GetSafeHandle() == nullptr);
    if (GetSafeHandle())
        return 0;
    if (colour == kNoColour)
        colour = m_dwDefaultColor;
    return attach_loaded(*this, reported(load_file(path, colour), path));
}

int CVyBitmap::LoadImageA(UINT id, const char* type, HINSTANCE module, DWORD colour) {
    VY_ASSERT("src/imaging/vybitmap", GetSafeHandle() == nullptr);
    if (GetSafeHandle())
        return 0;
    if (colour == kNoColour)
        colour = m_dwDefaultColor;
    return attach_loaded(*this, reported(load_resource(id, type, module, colour), id, type));
}

void CVyBitmap::SetBackGround(CVyBitmap* background, int x, int y) {
    m_pBackGround = background;
    m_nBackGroundX = x;
    m_nBackGroundY = y;
}

// When no background is set, x and y are left untouched, so callers must test the result before
// reading them.
CVyBitmap* CVyBitmap::GetBackGround(int& x, int& y) {
    if (!m_pBackGround)
        return nullptr;
    x = m_nBackGroundX;
    y = m_nBackGroundY;
    return m_pBackGround;
}

void CVyBitmap::Save() {
    if (!GetSafeHandle())
        return; // an empty image keeps whatever was saved before
    // The holder is created once and reused. Each later Save replaces its pixels, so only the
    // latest state can be restored.
    if (!m_pSavedBitmap)
        m_pSavedBitmap = new CVyBitmap(0xFFFFFF);
    m_pSavedBitmap->CopyImage(this);
}

void CVyBitmap::Restore() {
    if (!m_pSavedBitmap || !m_pSavedBitmap->GetSafeHandle())
        return;
    // The pixels are copied and not moved, so the same saved state can be restored repeatedly.
    CopyImage(m_pSavedBitmap);
}

// Reads the source into a 32-bit buffer and commits that as a new bitmap, so the source stays the
// caller's. The source may even be this image's own bitmap, since its pixels are read before the
// old one is deleted.
int CVyBitmap::CopyImage(HBITMAP bitmap) {
    VY_ASSERT("src/imaging/vybitmap", bitmap != nullptr);
    if (!bitmap)
        return 0;
    BITMAPINFO info;
    const int height = PrepareBitmapInfo32(info, bitmap);
    if (height <= 0 || info.bmiHeader.biSizeImage == 0)
        return 0;
    // The info carries the size in bytes, so the width comes from dividing by the bytes in one
    // column: 200 / (5 * 4) = 10. The test above rules out a zero height.
    const int width = static_cast<int>(info.bmiHeader.biSizeImage / (height * 4u));
    std::unique_ptr<RGBX[]> pixels =
        vyrel::sys::try_new_array<RGBX>(info.bmiHeader.biSizeImage / 4);
    if (!pixels)
        return 0;
    {
        // The inner scope returns this DC before commit_pixels fetches its own.
        ScreenDC screen;
        if (!screen.dc ||
            !::GetDIBits(screen.dc, bitmap, 0, height, pixels.get(), &info, DIB_RGB_COLORS))
            return 0;
    }
    return vyrel::imaging::commit_pixels(*this, pixels.get(), width, height) ? 1 : 0;
}

int CVyBitmap::CopyImage(CBitmap* bitmap) {
    if (!bitmap)
        return 0;
    return CopyImage(static_cast<HBITMAP>(bitmap->GetSafeHandle()));
}

// Returns a one-bit mask the caller must delete, and changes the image too: its key-coloured
// pixels are blackened so that it can be combined with the mask when drawn.
HBITMAP CVyBitmap::CreateBitmapMask(DWORD colour, int x, int y, int width, int height) {
    BITMAP bm{};
    if (!GetSafeHandle() || !GetBitmap(&bm))
        return nullptr;
    if (width == 0) {
        // A mask of no width is of no use to anyone: take the whole image.
        width = bm.bmWidth;
        height = bm.bmHeight;
    }
    HBITMAP mask = ::CreateBitmap(width, height, 1, 1, nullptr);
    if (!mask)
        return nullptr;
    HDC imageDC = ::CreateCompatibleDC(nullptr);
    HDC maskDC = ::CreateCompatibleDC(nullptr);
    if (imageDC && maskDC) {
        HGDIOBJ oldImage = ::SelectObject(imageDC, GetSafeHandle());
        HGDIOBJ oldMask = ::SelectObject(maskDC, mask);
        // With no colour given, the pixel at (x, y) is the key. Blitting colour to monochrome sets
        // 1 where a pixel equals the background colour. Blitting back turns 1 into the key and 0
        // into black, so with x and y at 0 the XOR gives key ^ key = 0 for key pixels and leaves
        // the others as they were.
        const COLORREF key = colour == kNoColour ? ::GetPixel(imageDC, x, y) : colour;
        ::SetBkColor(imageDC, key);
        ::BitBlt(maskDC, 0, 0, width, height, imageDC, x, y, SRCCOPY);
        ::BitBlt(imageDC, 0, 0, width, height, maskDC, 0, 0, SRCINVERT);
        ::SelectObject(maskDC, oldMask);
        ::SelectObject(imageDC, oldImage);
    }
    if (maskDC)
        ::DeleteDC(maskDC);
    if (imageDC)
        ::DeleteDC(imageDC);
    return mask;
}

// Unlike LoadImageA this attaches nothing: the bitmap belongs to the caller, and the colour is
// used as given, with no default put in its place.
HBITMAP CVyBitmap::LoadImageFile(const char* path, DWORD colour) {
    return reported(load_file(path, colour), path);
}

HBITMAP CVyBitmap::LoadImageResource(UINT id, const char* type, HINSTANCE module, DWORD colour) {
    return reported(load_resource(id, type, module, colour), id, type);
}

// Meant to be called twice: with a null buffer it stores the size in length, then with a buffer of
// at least that many bytes it copies the data. The second call does not change length, and a short
// buffer is refused with nothing written.
int CVyBitmap::GetResource(const char* name, const char* type, HINSTANCE module, void* buffer,
                           int& length) {
    size_t size = 0;
    const void* data = ::VyFindResource(module, name, type, &size);
    if (!data || size > static_cast<size_t>(INT_MAX))
        return 0;
    if (!buffer) {
        length = static_cast<int>(size);
        return 1;
    }
    if (length < 0 || static_cast<size_t>(length) < size)
        return 0;
    std::memcpy(buffer, data, size);
    return 1;
}

IPicture* CVyBitmap::LoadFromBuffer(unsigned char* data, int length) {
    // The sign is tested before the cast, because a negative length would turn into a huge size_t.
    if (!data || length <= 0)
        return nullptr;
    return vyrel::codec::OleLoadPicture(data, static_cast<size_t>(length));
}

// The picture is not released here, so the caller keeps its reference and also owns the returned
// bitmap.
HBITMAP CVyBitmap::ExtractBitmap(IPicture* picture, DWORD colour) {
    VY_ASSERT("src/imaging/vybitmap", picture != nullptr);
    return render_picture(picture, colour);
}

int CVyBitmap::GetFileType(const char* path) {
    return file_kind(path);
}

// A null bitmap stands for the image's own. The height doubles as the success value, and on 0 info
// has not been filled in, so callers must test the result before reading it.
int CVyBitmap::PrepareBitmapInfo32(BITMAPINFO& info, HBITMAP bitmap) {
    HGDIOBJ target = bitmap ? static_cast<HGDIOBJ>(bitmap) : GetSafeHandle();
    BITMAP bm{};
    if (!target || !::GetObjectA(target, sizeof bm, &bm))
        return 0;
    describe_view32(info, bm.bmWidth, bm.bmHeight);
    return bm.bmHeight;
}

// Returns a top-down copy of the pixels that the caller must free with delete[]. Edits to it do
// not show in the image until they are written back, for example with commit_pixels.
RGBX* CVyBitmap::GetDIBits32() {
    if (!GetSafeHandle())
        return nullptr;
    BITMAPINFO info;
    const int height = PrepareBitmapInfo32(info, nullptr);
    if (height <= 0 || info.bmiHeader.biSizeImage == 0)
        return nullptr;
    std::unique_ptr<RGBX[]> pixels =
        vyrel::sys::try_new_array<RGBX>(info.bmiHeader.biSizeImage / 4);
    if (!pixels)
        return nullptr;
    ScreenDC screen;
    if (!screen.dc || !::GetDIBits(screen.dc, static_cast<HBITMAP>(GetSafeHandle()), 0, height,
                                   pixels.get(), &info, DIB_RGB_COLORS))
        return nullptr;
    // Ownership leaves the smart pointer only here, so each failure above frees the buffer by
    // itself.
    return pixels.release();
}
