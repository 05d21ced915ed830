/*
 * Exercises the resource table behind VyRegisterResource and VyFindResource, whose entries are
 * keyed by module, name and type; some come from files embedded at build time, others are
 * registered by the tests. Tests run in one process share that table, so those that register use
 * names of their own, and several rely on "Keyed"/"GIF" being there from load. A lookup also gives
 * the calling thread a hold on the block it returns, which lasts until that thread looks again or
 * ends. The lifetime tests steer these holds with extra lookups, so their order of find, register
 * and find again matters, and found() counts as a lookup too.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/resources.h"
#include "vyrel/platform.h"

namespace {

// A file that cannot be opened gives an empty vector, which is also what found() returns for a
// miss.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    // Kept as int so that a 0xFF byte is not mistaken for EOF, which would cut a binary file
    // short.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

// Copies the bytes out, so the result outlives the thread's next lookup. A miss and an empty
// resource both come back empty; only the raw pointer tells them apart.
std::vector<uint8_t> found(HINSTANCE module, const char* name, const char* type) {
    // A value no lookup here yields, so the check below proves that a miss writes 0 rather than
    // leaving size alone.
    size_t size = 99;
    const void* p = VyFindResource(module, name, type, &size);
    if (!p) {
        EXPECT_EQ(size, 0u);
        return {};
    }
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + size);
}

TEST(Resources, FilesEmbeddedAtBuildTimeAreRegisteredAtLoad) {
    const std::string images = std::string(VYREL_TEST_DATA) + "/images/";
    const auto gif = file_bytes(images + "keyed.gif");
    const auto bmp = file_bytes(images + "pattern.bmp");
    const auto ico = file_bytes(images + "round.ico");
    // Without this a missing test file would compare equal to a failed lookup.
    ASSERT_FALSE(gif.empty());
    struct Case {
        const char* name;
        const char* type;
        const std::vector<uint8_t>* expected;
    };
    const std::vector<Case> cases = {
        {"Keyed", "GIF", &gif},
        {"KEYED", "gif", &gif}, // string names ignore case
        {MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(10), &bmp},
        {"#101", "#10", &bmp}, // "#id" strings name integer ids
        {"ROUND ICON", "ico", &ico},
    };
    for (const Case& c : cases) {
        // An integer id is a small number carried in the pointer; building a string from it would
        // read memory at address 101.
        SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::string("#id") : std::string(c.name));
        EXPECT_EQ(found(nullptr, c.name, c.type), *c.expected);
    }
    // An entry of no bytes is still a hit: the pointer is non-null and size goes from 7 to 0.
    size_t size = 7;
    EXPECT_NE(VyFindResource(nullptr, "empty", "raw", &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(Resources, LookupsThatMustMiss) {
    struct Case {
        std::string what;
        HINSTANCE module;
        const char* name;
        const char* type;
    };
    const std::vector<Case> cases = {
        {"wrong type", nullptr, "Keyed", "BMP"},
        {"wrong name", nullptr, "Keyedd", "GIF"},
        {"id in place of a name", nullptr, MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(10)},
        {"other module", reinterpret_cast<HINSTANCE>(0x5000), "Keyed", "GIF"},
        {"null name", nullptr, nullptr, "GIF"},
        {"null type", nullptr, "Keyed", nullptr},
        {"empty name", nullptr, "", "GIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t size = 5;
        EXPECT_EQ(VyFindResource(c.module, c.name, c.type, &size), nullptr);
        EXPECT_EQ(size, 0u);
    }
}

TEST(Resources, RegistrationCopiesAndReplacesWithoutInvalidating) {
    char data[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(VyRegisterResource(nullptr, "copy", "T", data, sizeof data), 1);
    // Changes the caller's buffer after registering; reading "abcd" below shows that the table
    // took its own copy.
    data[0] = 'z';
    size_t size = 0;
    const auto* first = static_cast<const char*>(VyFindResource(nullptr, "COPY", "t", &size));
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string(first, size), "abcd");
    ASSERT_EQ(VyRegisterResource(nullptr, "Copy", "T", "xy", 2), 1);
    // The earlier pointer stays readable on the thread that found it, until its next lookup.
    EXPECT_EQ(std::string(first, 4), "abcd");
    // found() is this thread's next lookup and ends its hold on the old block, so first must not
    // be read from here on.
    EXPECT_EQ(found(nullptr, "copy", "t"), (std::vector<uint8_t>{'x', 'y'}));

    EXPECT_EQ(VyRegisterResource(nullptr, nullptr, "T", data, 1), 0);
    EXPECT_EQ(VyRegisterResource(nullptr, "n", nullptr, data, 1), 0);
    // Null data is refused here because the size is 1, not 0.
    EXPECT_EQ(VyRegisterResource(nullptr, "n", "T", nullptr, 1), 0);
    EXPECT_EQ(VyRegisterResource(nullptr, MAKEINTRESOURCEA(0), "T", data, 1), 0);
}

// Its address lies in the test binary, which is what the handle lookups need; the value is unused.
int in_main_program = 0;

TEST(Resources, ModuleHandlesNameTheBinaryAndTheMainProgramIsNull) {
    EXPECT_EQ(VyModuleHandle(&in_main_program), nullptr);
    EXPECT_EQ(VyModuleHandle(nullptr), nullptr);
    // A function from the shared C library stands for an address in some other binary.
    HINSTANCE libc = VyModuleHandle(reinterpret_cast<const void*>(&std::strlen));
    ASSERT_NE(libc, nullptr);
    ASSERT_EQ(VyRegisterResource(libc, "only there", "T", "1", 1), 1);
    EXPECT_EQ(found(libc, "only there", "t").size(), 1u);
    EXPECT_TRUE(found(nullptr, "only there", "t").empty());
    // The main program's real load address is the same module as null.
    Dl_info info{};
    ASSERT_TRUE(dladdr(&in_main_program, &info));
    auto* base = static_cast<HINSTANCE>(info.dli_fbase);
    ASSERT_EQ(VyRegisterResource(base, "main by address", "T", "2", 1), 1);
    EXPECT_EQ(found(nullptr, "main by address", "T").size(), 1u);
    // The equivalence works in both directions: an entry found through null above is found through
    // the base address too.
    EXPECT_EQ(found(base, "Keyed", "GIF").empty(), false);
}

TEST(Resources, ConcurrentRegistrationAndLookup) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                // Names differ by thread, so no thread replaces another's entry. The 500 rounds go
                // over 50 names, replacing each one nine times after its first registration.
                const std::string name = "r" + std::to_string(t) + "_" + std::to_string(i % 50);
                const uint8_t value = uint8_t(i);
                VyRegisterResource(nullptr, name.c_str(), "CONC", &value, 1);
                size_t size = 0;
                const void* p = VyFindResource(nullptr, name.c_str(), "conc", &size);
                ASSERT_TRUE(p);
                ASSERT_EQ(size, 1u);
                // Moves this thread's hold to a block that all the threads look up at once.
                VyFindResource(nullptr, "Keyed", "GIF", &size);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // The last round, i = 499, wrote name 49 (499 % 50) with the value 499 - 256 = 243. The
    // capital R also checks that case is ignored.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(found(nullptr, ("R" + std::to_string(t) + "_49").c_str(), "CONC"),
                  (std::vector<uint8_t>{uint8_t(499)}));
}

// A host that reloads its resources does not grow: a replaced block is freed once the table no
// longer holds it and no thread that found it still reads it (here, another thread holds the
// first one until its next lookup).
TEST(Resources, ReplacedBlocksAreFreedOnceNothingHoldsThem) {
    constexpr size_t kSize = 64 * 1024;
    std::vector<uint8_t> block(kSize);
    auto reload = [&](uint8_t value) {
        std::fill(block.begin(), block.end(), value);
        ASSERT_EQ(VyRegisterResource(nullptr, "reloaded", "BLOB", block.data(), kSize), 1);
    };
    reload(1);
    found(nullptr, "reloaded", "blob");
    // Measured while the table and this thread share the one block, so that block counts once in
    // the baseline.
    const size_t before = vyrel::sys::resource_bytes_held();
    const uint8_t* held = nullptr;
    std::thread reader([&] {
        held = static_cast<const uint8_t*>(VyFindResource(nullptr, "reloaded", "blob", nullptr));
    });
    reader.join(); // its hold ends with the thread
    // Makes 198 reloads; a block kept from each would add 64 KiB every time. The last fill value
    // is 199, which the finder thread checks below.
    for (int n = 2; n < 200; ++n) {
        reload(uint8_t(n));
        ASSERT_EQ(found(nullptr, "reloaded", "blob"), std::vector<uint8_t>(kSize, uint8_t(n)));
    }
    // Only the pointer's value is tested: the block was replaced after its reader ended, so it
    // must not be read.
    EXPECT_NE(held, nullptr);
    // The table's block and this thread's hold on it: one block.
    EXPECT_EQ(vyrel::sys::resource_bytes_held(), before);
    // Needed for the count below: if this thread still held block 199, the finder letting go would
    // not free it.
    found(nullptr, "Keyed", "GIF"); // this thread now holds another one

    // A block found by one thread survives another's reload until the finder looks again.
    std::atomic<int> step{0};
    // step orders the two threads: 1 means the finder has its block, 2 that the table has replaced
    // it.
    std::thread finder([&] {
        const auto* first =
            static_cast<const uint8_t*>(VyFindResource(nullptr, "reloaded", "blob", nullptr));
        step.store(1);
        while (step.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ(first[kSize - 1], 199) << "still the block it found";
        // Counts both blocks, 199 held by this thread and 200 held by the table. The lookup that
        // follows moves the hold to 200, so the total drops by 65536 bytes.
        const size_t holding = vyrel::sys::resource_bytes_held();
        VyFindResource(nullptr, "reloaded", "blob", nullptr);
        EXPECT_EQ(vyrel::sys::resource_bytes_held(), holding - kSize) << "freed as it let go";
    });
    while (step.load() != 1)
        std::this_thread::yield();
    reload(200);
    step.store(2);
    finder.join();
}

} // namespace
