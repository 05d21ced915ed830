// JPEG reader over libjpeg-turbo. Library errors unwind through longjmp, never exit().
#include "platform/codec/decoders.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace vyrel::codec {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void on_error(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void on_message(j_common_ptr info, int level) {
    // A scan that ends early (at the end of the data or at a marker) would be padded with grey
    // by the library; treat it as broken. Other warnings (stray bytes) are tolerated.
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Holding the decoder's whole-image buffers (progressive files) to this bound keeps a small
// file with a huge header from taking the machine's memory; past it the library fails.
constexpr long kMaxDecoderMemory = 768L << 20;

// A Huffman-coded scan that starts with DC spends at least one bit on every block, and every
// scan has at least as many blocks as the image has MCUs. Data shorter than that cannot hold
// the first scan: refusing it here spares allocating a huge image for a tiny file.
bool first_scan_fits(const jpeg_decompress_struct& cinfo) {
    if (cinfo.arith_code || cinfo.Ss != 0 || cinfo.max_h_samp_factor <= 0 ||
        cinfo.max_v_samp_factor <= 0)
        return true;
    const int64_t mcu_w = int64_t(DCTSIZE) * cinfo.max_h_samp_factor;
    const int64_t mcu_h = int64_t(DCTSIZE) * cinfo.max_v_samp_factor;
    const int64_t mcus = (int64_t(cinfo.image_width) + mcu_w - 1) / mcu_w *
                         ((cinfo.image_height + mcu_h - 1) / mcu_h);
    return int64_t(cinfo.src->bytes_in_buffer) * 8 >= mcus;
}

bool read_jpeg(jpeg_decompress_struct& cinfo, ErrorManager& errors, const uint8_t* data,
               size_t size, Image& out, std::vector<uint8_t>& row) {
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!dimensions_allowed(cinfo.image_width, cinfo.image_height))
        return false;
    if (!first_scan_fits(cinfo))
        return false;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    const int width = int(cinfo.output_width), height = int(cinfo.output_height);
    if (cinfo.output_components != 4 || !allocate_image(out, width, height, kOpaque))
        return false;
    // Adobe writes CMYK (and YCCK, which the library turns into CMYK) inverted.
    const bool inverted = cinfo.saw_Adobe_marker;
    if (cmyk)
        row.resize(size_t(width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t* dst = out.pixels.data() + size_t(cinfo.output_scanline) * width;
        JSAMPROW target = cmyk ? row.data() : reinterpret_cast<JSAMPROW>(dst);
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1)
            return false;
        if (!cmyk)
            continue;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &row[size_t(x) * 4];
            unsigned c = p[0], m = p[1], y = p[2], k = p[3];
            if (!inverted)
                c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            // Stored inverted, the channels already are (1 - ink): colour = c' * k' / 255.
            dst[x] = argb(uint8_t((c * k + 127) / 255), uint8_t((m * k + 127) / 255),
                          uint8_t((y * k + 127) / 255));
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

bool decode_jpeg(const uint8_t* data, size_t size, Image& out) {
    out = Image{};
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    std::vector<uint8_t> row;
    const bool ok = read_jpeg(cinfo, errors, data, size, out, row);
    jpeg_destroy_decompress(&cinfo);
    if (!ok)
        out = Image{};
    return ok;
}

} // namespace vyrel::codec
