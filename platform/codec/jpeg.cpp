// JPEG reader over libjpeg-turbo. Library errors unwind through longjmp, never exit().
#include "platform/codec/decoders.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/sys/memory.h"

namespace vyrel::codec {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    // Kept for a progressive file whose data is cut short.
    bool dc_before_scan = false; // every scan so far complete and every component has its DC
    bool data_ended = false;     // the data ran out (scans may still have been complete)
    bool scan_short = false;     // a scan lacked data for some of its blocks
    bool dc_before_short = false;
    Failure failure{Fault::Malformed, "corrupt JPEG data"}; // why the jump was taken
};

// libjpeg's error codes in this reader's words.
Failure library_failure(int code) {
    switch (code) {
    case JERR_OUT_OF_MEMORY:
        return {Fault::OutOfMemory, "no memory for the JPEG decoder"};
    case JERR_NO_BACKING_STORE: // past kMaxDecoderMemory
        return {Fault::TooLarge, "image needs more decoder memory than allowed"};
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF:
        return {Fault::Truncated, "JPEG data cut short"};
    case JERR_NO_IMAGE:
        return {Fault::Truncated, "no image in the JPEG data"};
    case JERR_SOF_NO_SOS:
        return {Fault::Truncated, "JPEG data ends before its first scan"};
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
        return {Fault::Unsupported, "unsupported JPEG variant"};
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return {Fault::TooLarge, "image larger than the limit"};
    case JERR_EMPTY_IMAGE:
        return {Fault::Malformed, "width or height zero or negative"};
    default:
        return {Fault::Malformed, "corrupt JPEG data"};
    }
}

void on_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->failure = library_failure(info->err->msg_code);
    longjmp(errors->jump, 1);
}

bool dc_complete(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.coef_bits)
        return false;
    for (int c = 0; c < cinfo.num_components; ++c)
        if (cinfo.coef_bits[c][0] < 0)
            return false;
    return true;
}

void on_message(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    const int code = info->err->msg_code;
    const auto& cinfo = *reinterpret_cast<const jpeg_decompress_struct*>(info);
    if (level > 0 && code == JTRC_SOS) { // a scan header: the scans before it are over
        errors->dc_before_scan = !errors->scan_short && dc_complete(cinfo);
        return;
    }
    if (level >= 0 || (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER))
        return; // other warnings (stray bytes) are tolerated
    // A scan that ends early (at the end of the data or at a marker) would be padded by the
    // library. A sequential file then lacks rows: broken. A progressive one keeps what its
    // earlier scans gave, judged once the file is read.
    if (!cinfo.progressive_mode) {
        errors->failure = code == JWRN_JPEG_EOF
                              ? Failure{Fault::Truncated, "JPEG data cut short"}
                              : Failure{Fault::Truncated, "scan broken off by a marker"};
        longjmp(errors->jump, 1);
    }
    if (code == JWRN_JPEG_EOF) {
        errors->data_ended = true;
    } else if (!errors->scan_short) {
        errors->scan_short = true;
        errors->dc_before_short = errors->dc_before_scan;
    }
}

// A progressive file cut short is shown when the scans that did arrive whole give every
// component its DC: the whole picture at a lower quality. With no complete scan it is refused.
bool cut_short_but_whole(const ErrorManager& errors, const jpeg_decompress_struct& cinfo) {
    if (errors.scan_short && !errors.dc_before_short)
        return false;
    return dc_complete(cinfo);
}

// The length of the data up to a marker segment that it cuts off, or all of it. A file cut
// inside a segment between scans then ends cleanly after its last scan instead of feeding the
// library a half table.
size_t whole_segments(const uint8_t* d, size_t size) {
    size_t pos = 2; // past the start marker
    while (pos + 1 < size) {
        const uint8_t marker = d[pos + 1];
        if (d[pos] != 0xFF || marker == 0xFF) { // entropy data, stray bytes, fill
            ++pos;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2; // stuffed byte, TEM, restart: no length
            continue;
        }
        if (marker == 0xD9)
            return size;
        if (size - pos < 4 || size - pos - 2 < (size_t(d[pos + 2]) << 8 | d[pos + 3]))
            return pos;
        pos += 2 + (size_t(d[pos + 2]) << 8 | d[pos + 3]);
    }
    return size;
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

// Kept out of decode_jpeg so that no object with a destructor lives across setjmp.
Status read_jpeg(jpeg_decompress_struct& cinfo, ErrorManager& errors, const uint8_t* data,
                 size_t size, Image& out, std::vector<uint8_t>& row) {
    if (setjmp(errors.jump))
        return errors.failure;
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(whole_segments(data, size)));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return Failure{Fault::Truncated, "no image in the JPEG data"};
    if (Status allowed = check_dimensions(cinfo.image_width, cinfo.image_height); !allowed)
        return allowed;
    if (!first_scan_fits(cinfo))
        return Failure{Fault::Truncated, "first scan larger than its data could hold"};
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    // A progressive file has been read whole by now.
    if ((errors.data_ended || errors.scan_short) && !cut_short_but_whole(errors, cinfo))
        return Failure{Fault::Truncated, "progressive data cut short before a whole scan"};
    const int width = int(cinfo.output_width), height = int(cinfo.output_height);
    if (cinfo.output_components != 4)
        return Failure{Fault::Unsupported, "unsupported colour space"};
    {
        // Gone before libjpeg runs again: nothing with a destructor may be alive at a longjmp.
        Result<Image> allocated = allocate_image(width, height, kOpaque);
        if (!allocated)
            return allocated.failure();
        out = std::move(allocated).value();
    }
    // Adobe writes CMYK (and YCCK, which the library turns into CMYK) inverted.
    const bool inverted = cinfo.saw_Adobe_marker;
    if (cmyk && !sys::try_allocate([&] { row.resize(size_t(width) * 4); }))
        return Failure{Fault::OutOfMemory, "no memory for the JPEG rows"};
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t* dst = out.pixels.data() + size_t(cinfo.output_scanline) * width;
        JSAMPROW target = cmyk ? row.data() : reinterpret_cast<JSAMPROW>(dst);
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1)
            return Failure{Fault::Truncated, "JPEG data cut short"};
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
    return {};
}

} // namespace

Result<Image> decode_jpeg(const uint8_t* data, size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return Failure{Fault::NotAPicture, "not a JPEG file"};
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    Image image;
    std::vector<uint8_t> row;
    const Status read = read_jpeg(cinfo, errors, data, size, image, row);
    jpeg_destroy_decompress(&cinfo);
    if (!read)
        return read.failure();
    return image;
}

} // namespace vyrel::codec
