/*
 * Runs the image readers over sample files on disk, one folder per format under VYREL_TEST_DATA.
 * Files directly in a folder must decode, and those in its malformed subfolder must be refused.
 * Each is tried twice, with the folder's own reader and through the sniffing decode, except that
 * good PNG samples skip the second. Adding a file to a folder is enough to have it tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codec/decoders.h"

namespace fs = std::filesystem;
using vyrel::codec::Image;

namespace {

using Reader = bool (*)(const uint8_t*, size_t, Image&);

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

std::vector<uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A missing folder gives an empty list, so a format without malformed samples is passed over. The
// scan does not descend, which keeps malformed files out of the good ones, and sorting makes the
// unspecified directory order repeatable.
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
            Image direct, sniffed;
            ASSERT_TRUE(kind.read(bytes.data(), bytes.size(), direct));
            EXPECT_EQ(direct.pixels.size(), size_t(direct.width) * direct.height);
            if (std::string(kind.folder) != "png") { // PNG is read only inside icons
                ASSERT_TRUE(vyrel::codec::decode(bytes.data(), bytes.size(), sniffed));
                EXPECT_EQ(sniffed.pixels, direct.pixels);
            }
            ++seen;
        }
    }
    // Without this the test would pass when the data path is wrong and no file is found.
    EXPECT_GT(seen, 0u) << "samples missing under " << VYREL_TEST_DATA;
}

// Every input that ever upset a reader stays here and must keep failing cleanly.
TEST(CodecSamples, EveryMalformedSampleFailsCleanly) {
    for (const Kind& kind : kinds()) {
        for (const fs::path& path :
             files_in(fs::path(VYREL_TEST_DATA) / kind.folder / "malformed")) {
            SCOPED_TRACE(path.string());
            const std::vector<uint8_t> bytes = read_all(path);
            Image direct, sniffed;
            EXPECT_FALSE(kind.read(bytes.data(), bytes.size(), direct));
            // A refused file must leave no half-decoded pixels behind.
            EXPECT_TRUE(direct.pixels.empty());
            EXPECT_FALSE(vyrel::codec::decode(bytes.data(), bytes.size(), sniffed));
            EXPECT_TRUE(sniffed.pixels.empty());
        }
    }
}

} // namespace
