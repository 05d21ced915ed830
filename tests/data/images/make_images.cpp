// Writes the small sample images under tests/data (fuzz seeds and resource fixtures).
// Build by hand when the samples need remaking (from the source root):
//   g++ -std=c++20 -I include -I tests tests/data/images/make_images.cpp -ljpeg -lgif -lpng16 -o
//   /tmp/mk /tmp/mk tests/data
#include <string>
#include <vector>

#include "vyrel/platform.h"
#include "codec_fixtures.h"

using namespace fixtures;

namespace {

// Pixels come out row by row from y = 0, as 0x00RRGGBB with the top byte zero. Both sides must be
// at least 2, since w - 1 and h - 1 are divisors.
std::vector<uint32_t> gradient(int w, int h) {
    std::vector<uint32_t> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.push_back(uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 |
                        uint32_t((x + y) * 8 & 0xFF));
    return p;
}

// Pixels are packed from the high bits of each byte down, which works because every depth passed
// here (1, 2, 4, 8) divides 8, so no index straddles two bytes.
Bytes indexed(int w, int h, int bits) {
    Bytes b;
    // Rows are rounded up to whole 32-bit words, as DIBs require: 12 pixels at 4 bits are 48 bits,
    // (48 + 31) / 32 = 2 words, so 8 bytes.
    const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    for (int y = 0; y < h; ++y) {
        Bytes row(stride, 0);
        for (int x = 0; x < w; ++x) {
            const int v = (x + y) % (1 << bits);
            const int bit = x * bits;
            // At 4 bits, x = 1 gives bit = 4 and a shift of 0, the low nibble; x = 0 shifts by 4
            // into the high one.
            row[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
        }
        append(b, row);
    }
    return b;
}

// Spreads n greys evenly from black to white, so n must be at least 2. With n = 16, entry 1 is 255
// / 15 = 17, and the multiplication copies it into all three channels as 0x111111.
std::vector<uint32_t> grey_palette(int n) {
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(uint32_t(i * 255 / (n - 1)) * 0x010101);
    return p;
}

DibHeader hdr(uint32_t size, int w, int h, int bits, uint32_t comp = 0) {
    DibHeader d;
    d.size = size, d.width = w, d.height = h, d.bits = uint16_t(bits), d.compression = comp;
    return d;
}

} // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : "tests/data";
    const int w = 12, h = 8;
    const std::vector<uint32_t> g = gradient(w, h);
    write_file(root + "/bmp/rgb24.bmp", bmp24(w, g));
    write_file(root + "/images/pattern.bmp", bmp24(w, g));
    // The palette holds 1 << bits entries, the same bound indexed() wraps its values at, so no
    // pixel points past it.
    for (int bits : {1, 2, 4, 8})
        write_file(root + "/bmp/pal" + std::to_string(bits) + ".bmp",
                   bmp_file(dib_header(hdr(40, w, h, bits)), palette(grey_palette(1 << bits)),
                            indexed(w, h, bits)));
    // The 12-byte core header goes with three-byte palette entries, hence the 3.
    write_file(root + "/bmp/core8.bmp", bmp_file(dib_header(hdr(12, w, h, 8)),
                                                 palette(grey_palette(256), 3), indexed(w, h, 8)));
    write_file(root + "/bmp/os2v2.bmp", bmp_file(dib_header(hdr(64, w, h, 24)), {}, rows24(w, g)));
    // A negative height marks rows as stored top first, so the pixel bytes of os2v2.bmp appear
    // here the other way up.
    write_file(root + "/bmp/topdown.bmp",
               bmp_file(dib_header(hdr(40, w, -h, 24)), {}, rows24(w, g)));
    {
        Bytes masks;
        put32(masks, 0xF800), put32(masks, 0x07E0), put32(masks, 0x001F);
        Bytes px;
        // The fields fit their masks only at this size: x * 2 reaches 22 of 31, y * 8 reaches 56
        // of 63, x + y reaches 18 of 31. A larger picture could carry into the neighbouring field.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                put16(px, uint32_t((x * 2) << 11 | (y * 8) << 5 | (x + y)));
            // Pads each row to four bytes. Twelve 16-bit pixels already take 24, so this adds
            // bytes only if w becomes odd.
            while (px.size() % 4)
                px.push_back(0);
        }
        write_file(root + "/bmp/bitfields565.bmp",
                   bmp_file(dib_header(hdr(40, w, h, 16, BI_BITFIELDS)), masks, px));
        // The same words without masks are read as 5-5-5, so the colours differ: the last pixel,
        // 0xB712, is (22, 56, 18) under the masks above but (13, 24, 18) here.
        write_file(root + "/bmp/rgb555.bmp", bmp_file(dib_header(hdr(40, w, h, 16)), {}, px));
    }
    {
        DibHeader d = hdr(124, w, h, 32, BI_BITFIELDS);
        d.masks[0] = 0x00FF0000, d.masks[1] = 0x0000FF00, d.masks[2] = 0x000000FF;
        d.masks[3] = 0xFF000000;
        Bytes px;
        // gradient() leaves the top byte zero, so the OR gives every pixel an alpha of exactly
        // 0x80.
        for (uint32_t c : g)
            put32(px, 0x80000000u | c);
        write_file(root + "/bmp/v5argb.bmp", bmp_file(dib_header(d), {}, px));
        d.size = 108;
        write_file(root + "/bmp/v4argb.bmp", bmp_file(dib_header(d), {}, px));
    }
    {
        DibHeader d = hdr(40, w, h, 8, BI_RLE8);
        // Eight bits would allow 256 colours; the count must match the 16 palette entries written
        // below, and the stream's indices must stay under 16.
        d.colours_used = 16;
        const Bytes rle = {4, 1, 0, 3,  5, 6, 7, 0, 2, 9, 0, 0, 0, 2, 2, 1, 6,
                           3, 0, 0, 12, 9, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 1};
        write_file(root + "/bmp/rle8.bmp", bmp_file(dib_header(d), palette(grey_palette(16)), rle));
        d = hdr(40, w, h, 4, BI_RLE4);
        d.colours_used = 16;
        const Bytes rle4 = {5, 0x12, 0, 3,    0x34, 0x50, 0,  0,    0, 2,
                            3, 2,    4, 0xAB, 0,    0,    12, 0xCD, 0, 1};
        write_file(root + "/bmp/rle4.bmp",
                   bmp_file(dib_header(d), palette(grey_palette(16)), rle4));
    }

    // Icons: a 32-bit DIB with alpha, a 4-bit DIB with mask, a PNG entry.
    std::vector<uint32_t> argb;
    std::vector<bool> mask;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // A disc around (8, 8): on row 8 it covers x = 2 to 14, leaving row 0 and column 0
            // outside.
            const bool inside = (x - 8) * (x - 8) + (y - 8) * (y - 8) < 49;
            argb.push_back(inside ? 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) : 0);
            // In an icon's mask a set bit means transparent, so this is the inverse of the alpha
            // above.
            mask.push_back(!inside);
        }
    const Bytes dib32 = icon_dib32(16, 16, argb, mask);
    // An icon DIB's height counts the colour rows and the mask rows together, so an 8 by 8 image
    // declares 16. Palette, colours and mask must follow in that order.
    Bytes dib4 = dib_header(hdr(40, 8, 16, 4));
    append(dib4, palette(grey_palette(16)));
    append(dib4, indexed(8, 8, 4));
    // One mask bit per pixel makes one byte a row, padded to four; zeros leave the image opaque.
    append(dib4, Bytes(8 * 4, 0));
    // Rows are stored bottom up, so the last four bytes are the top row, and 0xF0 cuts out its
    // four leftmost pixels.
    dib4[dib4.size() - 4] = 0xF0;
    write_file(root + "/ico/two_dibs.ico", ico_file({{8, 8, 4, dib4}, {16, 16, 32, dib32}}));
    write_file(root + "/ico/png_entry.ico",
               ico_file({{8, 8, 4, dib4}, {16, 16, 32, encode_png(16, 16, argb)}}));
    write_file(root + "/ico/mask4.ico", ico_file({{8, 8, 4, dib4}}));
    write_file(root + "/images/round.ico", ico_file({{16, 16, 32, dib32}}));
    write_file(root + "/png/round.png", encode_png(16, 16, argb));
    write_file(root + "/png/round_interlaced.png", encode_png(16, 16, argb, true));
    // One small file per colour type, so the fuzzer starts from every path of the reader.
    const PngKind kinds[] = {
        {"palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, false, true},
        {"grey1_interlaced", PNG_COLOR_TYPE_GRAY, 1, true},
        {"grey16_trns", PNG_COLOR_TYPE_GRAY, 16, false, true},
        {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"rgb16_trns", PNG_COLOR_TYPE_RGB, 16, false, true},
    };
    // A width of 9 makes the 1-bit and 4-bit rows end partway through a byte.
    for (const PngKind& k : kinds)
        write_file(root + "/png/" + k.name + ".png", encode_png_of_kind(k, 9, 6));
    // A PNG as image files come: for sniffing.
    write_file(root + "/images/alpha.png", encode_png(16, 16, argb));

    // JPEG: baseline, progressive, grey, CMYK (Adobe), YCCK.
    std::vector<uint8_t> rgb, grey, cmyk;
    for (uint32_t c : gradient(16, 16)) {
        rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        // Grey takes the green channel, which depends on y alone, so the picture is a vertical
        // ramp.
        grey.push_back(uint8_t(c >> 8));
        cmyk.insert(cmyk.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 200});
    }
    JpegOptions o;
    o.quality = 75;
    write_file(root + "/jpeg/baseline.jpg", encode_jpeg(16, 16, rgb, o));
    write_file(root + "/images/photo.jpg", encode_jpeg(16, 16, rgb, o));
    // The options object is shared, so the baseline files have to be written before this is set.
    o.progressive = true;
    write_file(root + "/jpeg/progressive.jpg", encode_jpeg(16, 16, rgb, o));
    JpegOptions og;
    og.input = JCS_GRAYSCALE;
    og.quality = 75;
    write_file(root + "/jpeg/grey.jpg", encode_jpeg(16, 16, grey, og));
    JpegOptions oc;
    oc.input = JCS_CMYK;
    oc.quality = 75;
    write_file(root + "/jpeg/cmyk_adobe.jpg", encode_jpeg(16, 16, cmyk, oc));
    // Input samples stay CMYK; only the colour space stored in the file changes.
    oc.stored = JCS_YCCK;
    write_file(root + "/jpeg/ycck.jpg", encode_jpeg(16, 16, cmyk, oc));

    // GIF: plain, keyed and offset, interlaced, local map, two frames.
    GifFrame f;
    f.screen_width = f.width = 10, f.screen_height = f.height = 10;
    f.colours = grey_palette(16);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            f.indices.push_back(uint8_t((x + y) % 16));
    write_file(root + "/gif/plain.gif", encode_gif(f));
    GifFrame k = f;
    // The 10 by 10 frame sits inside a larger screen, leaving two columns bare on each side and
    // one row above and below. Index 3 occurs only where x + y = 3, so a short diagonal of four
    // pixels turns transparent.
    k.screen_width = 14, k.screen_height = 12, k.left = 2, k.top = 1, k.transparent = 3;
    write_file(root + "/gif/keyed_offset.gif", encode_gif(k));
    write_file(root + "/images/keyed.gif", encode_gif(k));
    GifFrame i = f;
    i.interlaced = true;
    write_file(root + "/gif/interlaced.gif", encode_gif(i));
    // Copied from the plain frame, so neither the offset and key nor the interlacing carries over.
    GifFrame l = f;
    l.local_map = true, l.second_frame = true;
    write_file(root + "/gif/local_two_frames.gif", encode_gif(l));
    return 0;
}
