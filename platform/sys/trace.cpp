/*
 * Writes printf-style diagnostics to stderr; the printing functions do not test the on/off switch
 * themselves, so a caller that wants it respected asks first.
 */
#include "platform/sys/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace vyrel::sys {

bool trace_enabled() {
    // Decided on the first call and kept, so changing VYREL_TRACE later has no effect.
    static const bool enabled = [] {
#ifndef NDEBUG
        return true;
#else
        const char* v = std::getenv("VYREL_TRACE");
        return v && std::atoi(v) >= 1; // 2 adds the effect timings
#endif
    }();
    return enabled;
}

void trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void trace_once(const char* key, const char* format, ...) {
    static std::mutex lock;
    static std::set<std::string> seen;
    {
        // The lock covers only the set, not the printing; a null key counts as the empty one.
        std::lock_guard<std::mutex> guard(lock);
        if (!seen.insert(key ? key : "").second)
            return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void assert_failed(const char* file, int line, const char* expression) {
    std::fprintf(stderr, "%s(%d): assertion failed: %s\n", file, line, expression);
}

} // namespace vyrel::sys
