// Small in-memory image writers for the codec tests and the seed generator.
// Everything returns bytes by value; nothing is shared between calls.
// Single-threaded test helpers.
#pragma once

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Low byte first, and bits above 16 are dropped, which lets callers pass a wider or converted
// negative value.
inline void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// The low half goes first, so 0x11223344 is stored as 44 33 22 11.
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// more must not be b itself, since a vector cannot insert a range of its own elements.
inline void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// An info header of the given size (40, 52, 56, 108, 124, or 16..64 for OS/2 v2), masks
// placed inside it when it has room (52 and up).
struct DibHeader {
    // The defaults describe a 1x1 uncompressed 24-bit image, so callers set only what differs. A
    // negative height means top-down rows.
    uint32_t size = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
};

inline Bytes dib_header(const DibHeader& h) {
    Bytes b;
    // The 12-byte core header is a layout of its own, with 16-bit sides and no compression, colour
    // count or masks; those fields of h are ignored here.
    if (h.size == 12) {
        put32(b, 12);
        put16(b, uint32_t(h.width));
        put16(b, uint32_t(h.height));
        put16(b, 1);
        put16(b, h.bits);
        return b;
    }
    put32(b, h.size);
    put32(b, uint32_t(h.width));
    put32(b, uint32_t(h.height));
    put16(b, 1);
    put16(b, h.bits);
    put32(b, h.compression);
    put32(b, 0);    // size of image
    put32(b, 3780); // 96 dpi
    put32(b, 3780);
    put32(b, h.colours_used);
    put32(b, 0);
    // b is 40 bytes long at this point, and a mask is written only if it fits whole: none for size
    // 40, three for 52, four for 56 and up.
    for (int i = 0; i < 4 && b.size() + 4 <= h.size; ++i)
        put32(b, h.masks[i]);
    // This works both ways. Sizes 108 and 124 are filled up with zeros, while size 16 is cut back
    // to the fields up to the bit depth.
    b.resize(h.size, 0);
    return b;
}

// A whole file: header, then `extra` (masks after a 40-byte header, palette), then pixels.
inline Bytes bmp_file(const Bytes& header, const Bytes& extra, const Bytes& pixels) {
    Bytes b = {'B', 'M'};
    put32(b, uint32_t(14 + header.size() + extra.size() + pixels.size()));
    put32(b, 0);
    // The pixel offset counts extra too, so a decoder that follows it lands behind the masks and
    // palette. A 24-bit file with a 40-byte header and no extra has 14 + 40 = 54 here.
    put32(b, uint32_t(14 + header.size() + extra.size()));
    append(b, header);
    append(b, extra);
    append(b, pixels);
    return b;
}

inline Bytes palette(const std::vector<uint32_t>& rgb, size_t entry_size = 4) {
    Bytes b;
    for (uint32_t c : rgb) {
        b.push_back(uint8_t(c));       // blue
        b.push_back(uint8_t(c >> 8));  // green
        b.push_back(uint8_t(c >> 16)); // red
        // Core headers use 3-byte entries, the other kinds a fourth byte of zero.
        if (entry_size == 4)
            b.push_back(0);
    }
    return b;
}

// Rows of 0xRRGGBB as 24-bit BMP rows, bottom-up, padded.
inline Bytes rows24(int width, const std::vector<uint32_t>& top_down) {
    // The count must be a multiple of width, which must not be 0; a remainder is dropped.
    const int height = int(top_down.size()) / width;
    Bytes b;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = top_down[size_t(y) * width + x];
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
            b.push_back(uint8_t(c >> 16));
        }
        // Each row starts on a multiple of 4, so the total size shows the padding needed: 3 pixels
        // take 9 bytes and get 3 more.
        while (b.size() % 4)
            b.push_back(0);
    }
    return b;
}

inline Bytes bmp24(int width, const std::vector<uint32_t>& top_down) {
    DibHeader h;
    h.width = width;
    h.height = int32_t(top_down.size()) / width;
    return bmp_file(dib_header(h), {}, rows24(width, top_down));
}

// An icon directory over already-encoded entries (DIBs or PNGs).
struct IcoEntry {
    // The sides and bits go into the directory only. They are not checked against data, so a test
    // can make the two disagree.
    int width;
    int height;
    int bits;
    Bytes data;
};

inline Bytes ico_file(const std::vector<IcoEntry>& entries) {
    Bytes b;
    put16(b, 0);
    put16(b, 1);
    put16(b, uint32_t(entries.size()));
    // The data starts after the 6-byte header and 16 bytes per entry, so with two entries the
    // first offset is 6 + 32 = 38. Each later offset adds the sizes before it, which holds because
    // the data is appended below in the same order.
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const IcoEntry& e : entries) {
        // A side has one byte in the directory, so 256 cannot be stored as such and is written as
        // 0.
        b.push_back(uint8_t(e.width >= 256 ? 0 : e.width));
        b.push_back(uint8_t(e.height >= 256 ? 0 : e.height));
        b.push_back(0);
        b.push_back(0);
        put16(b, 1);
        put16(b, uint32_t(e.bits));
        put32(b, uint32_t(e.data.size()));
        put32(b, offset);
        offset += uint32_t(e.data.size());
    }
    for (const IcoEntry& e : entries)
        append(b, e.data);
    return b;
}

// A 32-bit icon DIB from top-down 0xAARRGGBB pixels and a top-down transparency mask.
inline Bytes icon_dib32(int width, int height, const std::vector<uint32_t>& argb,
                        const std::vector<bool>& transparent) {
    DibHeader h;
    h.width = width;
    // An icon's DIB states twice the height, because the colour rows and the mask rows count as
    // one image.
    h.height = height * 2;
    h.bits = 32;
    Bytes b = dib_header(h);
    // The colour rows need no padding, since 4-byte pixels always end on a multiple of 4.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            put32(b, argb[size_t(y) * width + x]);
    // The mask has 1 bit per pixel in rows of whole 4-byte units: width 32 gives 4 bytes, width 33
    // gives 8.
    const size_t stride = (size_t(width) + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        // A set bit means transparent, and the leftmost pixel is the highest bit: x = 9 sets 0x40
        // in byte 1.
        for (int x = 0; x < width; ++x)
            if (transparent[size_t(y) * width + x])
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        append(b, row);
    }
    return b;
}

// --- PNG --------------------------------------------------------------------------------

inline void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the one given to png_set_write_fn(), so the Bytes must stay alive and in
    // place until writing ends. libpng calls this many times, so data is added at the end.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Given in place of libpng's default flush, which would treat the I/O pointer as a FILE while it
// is a Bytes here.
inline void png_flush_nothing(png_structp) {}

// Top-down 0xAARRGGBB pixels as an RGBA PNG.
inline Bytes encode_png(int width, int height, const std::vector<uint32_t>& argb,
                        bool interlaced = false) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler of its own, libpng reports a fatal error by jumping back here. The
    // caller then gets an empty result, not half a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // argb must not hold more than width * height pixels, as the loop writes four bytes for each
    // of them.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        // PNG wants the bytes in the order red, green, blue, alpha, so 0x80FF0000 becomes FF 00 00
        // 80.
        rgba[i * 4 + 0] = uint8_t(argb[i] >> 16);
        rgba[i * 4 + 1] = uint8_t(argb[i] >> 8);
        rgba[i * 4 + 2] = uint8_t(argb[i]);
        rgba[i * 4 + 3] = uint8_t(argb[i] >> 24);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = rgba.data() + size_t(y) * width * 4;
    // png_write_image() goes through the Adam7 passes itself when the header asks for them, which
    // is why it gets pointers to all the rows at once.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG of any colour type and depth; samples come from a fixed hash of (x, y, channel).
struct PngKind {
    const char* name;
    int colour_type;
    int depth;
    bool interlaced = false;
    bool trns = false; // a tRNS chunk: palette alphas, or one transparent grey or colour
    bool libpng_differs = false;
};

// The same arguments give the same value in each run, so the images are repeatable. The arithmetic
// is unsigned and wraps. The constant added to y keeps (0, 0, 0) from hashing to 0.
inline uint32_t hash(uint32_t x, uint32_t y, uint32_t c) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// A palette image has one channel, the index. RGBA takes the default branch.
inline int channels_of(int colour_type) {
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// The sample of one channel; every third pixel repeats pixel (0, 0) so that a tRNS colour or
// grey taken from it is met often.
inline uint32_t sample(const PngKind& k, int x, int y, int c) {
    // In row 0 this meets x = 0, 3, 6 and in row 1 x = 1, 4, 7, so the repeats shift from row to
    // row.
    if ((x + 2 * y) % 3 == 0)
        x = y = 0;
    // The mask keeps the value within the depth: 0 to 15 for 4 bits, 0 to 65535 for 16. For
    // palette images this also keeps each index inside the palette of 2^depth entries.
    return hash(uint32_t(x), uint32_t(y), uint32_t(c)) & ((1u << k.depth) - 1);
}

inline Bytes encode_png_of_kind(const PngKind& k, int width, int height) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), k.depth, k.colour_type,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int channels = channels_of(k.colour_type);
    if (k.colour_type == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette(size_t(1) << k.depth);
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = {png_byte(hash(uint32_t(i), 1, 0)), png_byte(hash(uint32_t(i), 2, 0)),
                          png_byte(hash(uint32_t(i), 3, 0))};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (k.trns) {
            // One alpha fewer than there are colours, so the last entry has none and counts as
            // opaque. The others are i * 97 cut to a byte: 0, 97, 194, 35 and so on, which makes
            // entry 0 fully transparent.
            std::vector<png_byte> alphas(palette.size() > 1 ? palette.size() - 1 : 1);
            for (size_t i = 0; i < alphas.size(); ++i)
                alphas[i] = png_byte(i * 97);
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        }
    } else if (k.trns) {
        png_color_16 key{};
        // The key is the colour of pixel (0, 0), computed by the same sample() as the image, so
        // that pixel and its repeats match it exactly. gray serves grey images and the other three
        // serve RGB.
        key.gray = png_uint_16(sample(k, 0, 0, 0));
        key.red = png_uint_16(sample(k, 0, 0, 0));
        key.green = png_uint_16(sample(k, 0, 0, 1));
        key.blue = png_uint_16(sample(k, 0, 0, 2));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // The palette and tRNS have to be set before this call, because it writes the chunks that
    // precede the pixels.
    png_write_info(png, info);
    // PNG rows end on a whole byte, not on a multiple of 4: ten 1-bit pixels take (10 + 7) / 8 = 2
    // bytes.
    const size_t row_bytes = (size_t(width) * channels * k.depth + 7) / 8;
    std::vector<png_byte> pixels(row_bytes * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = sample(k, x, y, c);
                const size_t bit = (size_t(x) * channels + c) * k.depth;
                png_byte* at = pixels.data() + size_t(y) * row_bytes + bit / 8;
                if (k.depth == 16) {
                    // 16-bit PNG samples are stored high byte first.
                    at[0] = png_byte(v >> 8);
                    at[1] = png_byte(v);
                } else if (k.depth == 8) {
                    at[0] = png_byte(v);
                } else {
                    // Small samples fill a byte from its high end: at depth 2, x = 1 has bit 2 and
                    // a shift of 4. ORing relies on the buffer starting as zeros.
                    at[0] |= png_byte(v << (8 - k.depth - bit % 8));
                }
            }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = pixels.data() + size_t(y) * row_bytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// --- JPEG -------------------------------------------------------------------------------

struct JpegOptions {
    J_COLOR_SPACE input = JCS_RGB;      // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    J_COLOR_SPACE stored = JCS_UNKNOWN; // JCS_UNKNOWN: the library's default for the input
    bool progressive = false;
    bool adobe_marker = true; // CMYK and YCCK only
    int quality = 100;
    // Only the pointer is kept, so the script must stay alive until encode_jpeg() returns.
    const jpeg_scan_info* scans = nullptr; // a scan script of its own (progressive)
    int scan_count = 0;
};

// Samples: 3 (RGB), 1 (gray) or 4 (CMYK) bytes per pixel, top-down.
inline Bytes encode_jpeg(int width, int height, const std::vector<uint8_t>& samples,
                         const JpegOptions& o = {}) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The standard error manager ends the process on a fatal error, so there is no failure result
    // to check here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // A null buffer of size 0 makes jpeg_mem_dest() allocate the memory and grow it as needed. It
    // belongs to this function, which has to free it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.in_color_space = o.input;
    cinfo.input_components = o.input == JCS_GRAYSCALE ? 1 : o.input == JCS_CMYK ? 4 : 3;
    // The defaults are derived from the input colour space, so that must be set first, and the
    // changes below must come after or they would be overwritten.
    jpeg_set_defaults(&cinfo);
    if (o.stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&cinfo, o.stored);
    // Choosing the stored colour space also sets the Adobe marker flag, so the option has to be
    // applied after that.
    if (o.input == JCS_CMYK)
        cinfo.write_Adobe_marker = o.adobe_marker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    // Full-resolution chroma so flat colour areas come back nearly exact.
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    // A script of the caller's replaces the one jpeg_simple_progression() may have just set.
    if (o.scans) {
        cinfo.scan_info = o.scans;
        cinfo.num_scans = o.scan_count;
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(width) * cinfo.input_components;
    // The library advances next_scanline after each row written, which both ends the loop and
    // picks the next row.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size have their final values only after jpeg_finish_compress(), since the memory
    // may have moved while growing.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// --- GIF --------------------------------------------------------------------------------

struct GifFrame {
    int screen_width = 4, screen_height = 4;
    int left = 0, top = 0, width = 4, height = 4;
    std::vector<uint32_t> colours = {0x000000, 0xFFFFFF}; // 0xRRGGBB, padded to a power of 2
    bool local_map = false; // the map goes with the frame instead of the screen
    bool no_map = false;    // neither map
    // An index into colours; -1 leaves the frame without a transparent colour.
    int transparent = -1;
    bool interlaced = false;
    std::vector<uint8_t> indices; // width * height, top-down in display order
    bool second_frame = false;    // append another frame that must be ignored
    int delay = -1;               // the first frame's delay; -1: none stated
};

inline int gif_write_bytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    // giflib compares this count with the length it asked for and treats a difference as a failed
    // write.
    return length;
}

inline Bytes encode_gif(const GifFrame& f) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write_bytes, &error);
    if (!gif)
        return {};
    // giflib makes colour maps only in powers of 2, so 3 colours become 4, with black in the spare
    // place.
    int count = 2;
    while (count < int(f.colours.size()))
        count *= 2;
    std::vector<GifColorType> colours(static_cast<size_t>(count), GifColorType{0, 0, 0});
    for (size_t i = 0; i < f.colours.size(); ++i)
        colours[i] = GifColorType{uint8_t(f.colours[i] >> 16), uint8_t(f.colours[i] >> 8),
                                  uint8_t(f.colours[i])};
    ColorMapObject* map = GifMakeMapObject(count, colours.data());
    // The version is written together with the screen, so it has to be chosen first; control
    // extensions belong to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, f.screen_width, f.screen_height, 8, 0,
                      f.local_map || f.no_map ? nullptr : map);
    auto put_frame = [&](const std::vector<uint8_t>& indices, int transparent, int delay) {
        // The control extension applies to the image that follows it, so it is written first, and
        // only if there is something to state.
        if (transparent >= 0 || delay >= 0) {
            GraphicsControlBlock gcb{};
            gcb.TransparentColor = transparent;
            gcb.DelayTime = delay < 0 ? 0 : delay;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        }
        // no_map wins over local_map: with both set, neither the screen nor the frame gets a map.
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced,
                         f.local_map && !f.no_map ? map : nullptr);
        std::vector<int> order;
        // For interlaced images giflib sets the flag but does not reorder rows, so they are handed
        // over in pass order. A height of 10 gives 0 8, then 4, then 2 6, then 1 3 5 7 9.
        if (f.interlaced) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < f.height; y += step[pass])
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        for (int y : order)
            EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + size_t(y) * f.width),
                        f.width);
    };
    put_frame(f.indices, f.transparent, f.delay);
    // The extra frame has the same place and size but is all index 1, so it can be told from the
    // first if a decoder draws it by mistake. The two -1 values leave out its control extension.
    if (f.second_frame)
        put_frame(std::vector<uint8_t>(f.indices.size(), 1), -1, -1);
    EGifCloseFile(gif, &error);
    // giflib keeps its own copies of the maps it is given, so this one is still ours to free.
    GifFreeMapObject(map);
    return out;
}

// One image block of a GIF built block by block.
struct GifBlock {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<uint32_t> colours; // a local map when not empty (0xRRGGBB, padded to a power of 2)
    std::vector<uint8_t> indices;  // width * height, top-down
    int transparent = -1;
    int disposal = 0;
    int delay = -1; // -1 with no transparency and no disposal: no control extension
};

// A logical screen (global map when `global` is not empty) and its blocks, then the trailer.
// Blocks of no width or height are written by hand: a code size and an empty LZW stream.
inline Bytes encode_gif_blocks(int screen_width, int screen_height,
                               const std::vector<uint32_t>& global,
                               const std::vector<GifBlock>& blocks) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write_bytes, &error);
    if (!gif)
        return {};
    // Collects each map made below, so that all of them can be freed once the file is closed.
    std::vector<ColorMapObject*> maps;
    auto make_map = [&](const std::vector<uint32_t>& rgb) -> ColorMapObject* {
        // No colours means no map, in which case a block falls back on the global one.
        if (rgb.empty())
            return nullptr;
        int count = 2;
        while (count < int(rgb.size()))
            count *= 2;
        std::vector<GifColorType> colours(static_cast<size_t>(count), GifColorType{0, 0, 0});
        for (size_t i = 0; i < rgb.size(); ++i)
            colours[i] = GifColorType{uint8_t(rgb[i] >> 16), uint8_t(rgb[i] >> 8), uint8_t(rgb[i])};
        maps.push_back(GifMakeMapObject(count, colours.data()));
        return maps.back();
    };
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, make_map(global));
    for (const GifBlock& b : blocks) {
        if (b.transparent >= 0 || b.disposal != 0 || b.delay >= 0) {
            GraphicsControlBlock gcb{};
            gcb.TransparentColor = b.transparent;
            gcb.DisposalMode = b.disposal;
            gcb.DelayTime = b.delay < 0 ? 0 : b.delay;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        }
        // The bytes go straight into out, behind what giflib has already sent there through
        // gif_write_bytes(). In 0x2C the codes are read from the low end, three bits each: 100 is
        // 4 and 101 is 5. Such a block gets no local map, whatever its colours say.
        if (b.width == 0 || b.height == 0) {
            const uint8_t raw[] = {',',
                                   uint8_t(b.left),
                                   uint8_t(b.left >> 8),
                                   uint8_t(b.top),
                                   uint8_t(b.top >> 8),
                                   uint8_t(b.width),
                                   uint8_t(b.width >> 8),
                                   uint8_t(b.height),
                                   uint8_t(b.height >> 8),
                                   0,
                                   2,
                                   1,
                                   0x2C,
                                   0}; // codes: clear (4), end (5)
            out.insert(out.end(), std::begin(raw), std::end(raw));
            continue;
        }
        EGifPutImageDesc(gif, b.left, b.top, b.width, b.height, false, make_map(b.colours));
        for (int y = 0; y < b.height; ++y)
            EGifPutLine(gif, const_cast<GifPixelType*>(b.indices.data() + size_t(y) * b.width),
                        b.width);
    }
    EGifCloseFile(gif, &error);
    for (ColorMapObject* m : maps)
        GifFreeMapObject(m);
    return out;
}

inline bool write_file(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector may have a null data pointer, so fwrite() is skipped and counts as
    // successful.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() stands first so that the file is closed even after a failed write. Its result
    // matters as well, because buffered data may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace fixtures
