/*
 * Runs the picture readers over sample files on disk, kept under VYREL_TEST_DATA in one folder per
 * format. A table pairs each folder with its reader; both tests walk that table, load a file whole
 * and decode it twice, once with the folder's reader and once through decode(), which gets nothing
 * but the bytes. Good samples must give equal pixels both ways, malformed ones the listed fault
 * and message both ways. The tests count the files they visit, so absent data is a failure and not
 * an empty pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codec_reasons.h"
#include "platform/codec/decoders.h"

namespace fs = std::filesystem;
using vyrel::codec::Fault;
using vyrel::codec::Image;
using vyrel::codec::Result;

namespace {

using Reader = Result<Image> (*)(const uint8_t*, size_t);

struct Kind {
    const char* folder;
    Reader read;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {{"bmp", vyrel::codec::decode_bmp},
                                        {"ico", vyrel::codec::decode_ico},
                                        {"jpeg", vyrel::codec::decode_jpeg},
                                        {"gif", vyrel::codec::decode_gif},
                                        {"png", vyrel::codec::decode_png}};
    return k;
}

// A file that cannot be opened gives an empty vector rather than an error, so the problem shows up
// later as the reader's verdict on zero bytes.
std::vector<uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Lists one level only, so a format's malformed subfolder stays out of the good samples. A missing
// folder gives an empty list. Directory order is unspecified; sorting keeps runs comparable.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file())
                out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CodecSamples, EverySampleDecodesWithItsReaderAndBySniffing) {
    size_t seen = 0;
    for (const Kind& kind : kinds()) {
        for (const fs::path& path : files_in(fs::path(VYREL_TEST_DATA) / kind.folder)) {
            SCOPED_TRACE(path.string());
            const std::vector<uint8_t> bytes = read_all(path);
            const Result<Image> direct = kind.read(bytes.data(), bytes.size());
            ASSERT_TRUE(direct) << direct.failure().message;
            EXPECT_EQ(direct.value().pixels.size(),
                      size_t(direct.value().width) * direct.value().height);
            const Result<Image> sniffed = vyrel::codec::decode(bytes.data(), bytes.size());
            ASSERT_TRUE(sniffed) << sniffed.failure().message;
            EXPECT_EQ(sniffed.value().pixels, direct.value().pixels);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0u) << "samples missing under " << VYREL_TEST_DATA;
}

// Every input that ever upset a reader stays here and must keep failing, for its reason, by its
// own reader and by sniffing alike. A sample added without a reason here fails the test.
TEST(CodecSamples, EveryMalformedSampleFailsForItsReason) {
    const std::map<std::string, fixtures::Reason> reasons = {
        {"gif/malformed/huge_frame_below_empty_screen.gif",
         {Fault::Truncated, "frame larger than its data could hold"}},
        {"gif/malformed/huge_screen_no_image.gif",
         {Fault::TooLarge, "no image on a screen larger than 4096x4096"}},
        {"ico/malformed/png_entry_area_overflow.ico",
         {Fault::TooLarge, "image larger than the limit"}},
        {"png/malformed/long_chunk_before_image.png", {Fault::Truncated, "PNG data cut short"}},
        {"jpeg/malformed/huge_cut_in_first_scan.jpg",
         {Fault::Truncated, "first scan larger than its data could hold"}},
    };
    size_t seen = 0;
    for (const Kind& kind : kinds()) {
        for (const fs::path& path :
             files_in(fs::path(VYREL_TEST_DATA) / kind.folder / "malformed")) {
            // Joined with plain slashes instead of taken from the path, so it matches the keys
            // above whatever separator the platform uses.
            const std::string name =
                std::string(kind.folder) + "/malformed/" + path.filename().string();
            SCOPED_TRACE(name);
            const auto reason = reasons.find(name);
            // Must stop the test here: the lines below dereference the iterator.
            ASSERT_NE(reason, reasons.end()) << "no reason written down for this sample";
            const std::vector<uint8_t> bytes = read_all(path);
            // A failed ASSERT inside the helper leaves only the helper, so the sniffing check and
            // the count still run.
            fixtures::expect_reason(kind.read(bytes.data(), bytes.size()), reason->second);
            fixtures::expect_reason(vyrel::codec::decode(bytes.data(), bytes.size()),
                                    reason->second);
            ++seen;
        }
    }
    EXPECT_EQ(seen, reasons.size()) << "a sample named here is missing";
}

} // namespace
