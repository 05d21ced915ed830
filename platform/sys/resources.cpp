// Module resources: a process-wide table of named byte blocks, keyed as the platform keys them.
#include <dlfcn.h>
#include <sys/auxv.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/sys/thread_stash.h"
#include "platform/sys/resources.h"
#include "vyrel/platform.h"
#include "platform/sys/memory.h"

namespace {

std::atomic<size_t> g_held{0};

// A registered block, shared by the table and the threads that found it last.
using Block = std::shared_ptr<const uint8_t[]>;

Block make_block(const void* data, size_t size) {
    std::unique_ptr<uint8_t[]> bytes = vyrel::sys::try_new_array<uint8_t>(size ? size : 1);
    if (!bytes)
        return nullptr;
    if (size)
        std::memcpy(bytes.get(), data, size);
    g_held.fetch_add(size, std::memory_order_relaxed);
    return Block(bytes.release(), [size](const uint8_t* b) {
        g_held.fetch_sub(size, std::memory_order_relaxed);
        delete[] b;
    });
}

struct Entry {
    Block bytes;
    // The size as registered. It can be 0 while bytes still holds a one-byte block.
    size_t size = 0;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
};

Table& table() {
    static Table* t = new Table; // never destroyed: registrars and finders may run during exit
    return *t;
}

// The block this thread found last, kept for it so that another thread registering the same
// name again cannot free it while this one reads. In a thread stash: a finder running in a
// destructor after the thread's end keeps nothing.
struct Pinned {
    Block block;
};

// Called with the table's lock held.
void pin(const Block& block) {
    if (Pinned* pinned = vyrel::sys::ThreadStash<Pinned>::Get())
        pinned->block = block;
}

const void* main_program_base() {
    static const void* base = [] {
        Dl_info info{};
        // AT_PHDR is the address of the main program's own program headers, so dladdr on it finds
        // that program's load base. If either lookup fails the base stays null and normalise
        // changes nothing.
        const auto phdr = reinterpret_cast<const void*>(getauxval(AT_PHDR));
        return phdr && dladdr(phdr, &info) ? static_cast<const void*>(info.dli_fbase) : nullptr;
    }();
    return base;
}

// The main program is module null, whichever way the caller names it.
HINSTANCE normalise(HINSTANCE module) {
    const void* base = main_program_base();
    return base && static_cast<const void*>(module) == base ? nullptr : module;
}

// Integer ids and "#123" strings name the same resource; string names ignore ASCII case.
bool encode_part(const char* part, std::string& key) {
    if (!part)
        return false;
    // Must come before strlen: such a value is a small number held in a pointer, not an address
    // that can be read. Id 0 is a null pointer and was rejected above.
    if (IS_INTRESOURCE(part)) {
        key += '#';
        key += std::to_string(uintptr_t(part));
        return true;
    }
    const size_t length = std::strlen(part);
    if (length == 0)
        return false;
    // Allows one to five digits, enough for 65535. "#0042" becomes "#42", the same key as integer
    // id 42, while "#0", "#70000" and "#12a" fall through and are treated as names.
    if (part[0] == '#' && length >= 2 && length <= 6) {
        unsigned value = 0;
        bool digits = true;
        for (size_t i = 1; i < length && digits; ++i) {
            digits = part[i] >= '0' && part[i] <= '9';
            value = value * 10 + unsigned(part[i] - '0');
        }
        if (digits && value > 0 && value <= 0xFFFF) {
            key += '#';
            key += std::to_string(value);
            return true;
        }
    }
    // The prefix keeps names apart from ids: "#70000" is stored as "$#70000".
    key += '$';
    for (size_t i = 0; i < length; ++i) {
        const char c = part[i];
        key += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return true;
}

// Builds module address, name and type, separated by NUL bytes. C strings can't contain a NUL, so
// two different triples can't run together into one key. On failure key may be left partly filled.
bool make_key(HINSTANCE module, const char* name, const char* type, std::string& key) {
    char address[2 * sizeof(void*) + 3];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(normalise(module)));
    key = address;
    key += '\0';
    if (!encode_part(name, key))
        return false;
    key += '\0';
    return encode_part(type, key);
}

} // namespace

// Null comes back both for an address in no loaded module and for one in the main program.
extern "C" HINSTANCE VyModuleHandle(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info))
        return nullptr;
    return normalise(static_cast<HINSTANCE>(info.dli_fbase));
}

extern "C" int VyRegisterResource(HINSTANCE module, const char* name, const char* type,
                                  const void* data, size_t size) {
    if (!data && size)
        return 0;
    std::string key;
    bool made = false;
    if (!vyrel::sys::try_allocate([&] { made = make_key(module, name, type, key); }) || !made)
        return 0;
    Block bytes = make_block(data, size);
    if (!bytes)
        return 0;
    Block replaced; // freed outside the lock, unless a thread that found it still holds it
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Entry& entry = t.entries[key];
    replaced = std::move(entry.bytes);
    entry.bytes = std::move(bytes);
    entry.size = size;
    return 1;
}

extern "C" const void* VyFindResource(HINSTANCE module, const char* name, const char* type,
                                      size_t* size) {
    if (size)
        *size = 0;
    std::string key;
    bool made = false;
    if (!vyrel::sys::try_allocate([&] { made = make_key(module, name, type, key); }) || !made)
        return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.entries.find(key);
    if (it == t.entries.end())
        return nullptr;
    if (size)
        *size = it->second.size;
    pin(it->second.bytes);
    return it->second.bytes.get();
}

namespace vyrel::sys {

size_t resource_bytes_held() {
    return g_held.load(std::memory_order_relaxed);
}

} // namespace vyrel::sys
