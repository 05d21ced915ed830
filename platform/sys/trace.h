// Debug trace and assertions. Neither changes behaviour: assertions report and go on.
// VY_TRACE prints in debug builds, or when the environment sets VYREL_TRACE=1 (2 adds timings).
// Safe from any thread.
#pragma once

#include <cstdarg>

namespace vyrel::sys {
bool trace_enabled();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Like trace, but prints only the first time a given key is seen in this process.
void trace_once(const char* key, const char* format, ...) __attribute__((format(printf, 2, 3)));
void assert_failed(const char* file, int line, const char* expression);
} // namespace vyrel::sys

#define VY_TRACE(...)                                                                              \
    do {                                                                                           \
        if (::vyrel::sys::trace_enabled())                                                         \
            ::vyrel::sys::trace(__VA_ARGS__);                                                      \
    } while (0)

#define VY_TRACE_ONCE(key, ...)                                                                    \
    do {                                                                                           \
        if (::vyrel::sys::trace_enabled())                                                         \
            ::vyrel::sys::trace_once(key, __VA_ARGS__);                                            \
    } while (0)

#ifdef NDEBUG
#define VY_ASSERT(file, expression) ((void)(file)) // the expression is not evaluated
#else
#define VY_ASSERT(file, expression)                                                                \
    ((expression) ? (void)0 : ::vyrel::sys::assert_failed(file, __LINE__, #expression))
#endif
