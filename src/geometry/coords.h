// The one rule for coordinates near the ends of the int range, shared by every family: sums are
// made in 64 bits, so a test compares the true values, and a result kept in a 32-bit field wraps
// as two's complement. Where a test has just ordered a value against the range, the value kept
// saturates instead, so that it keeps that order: the pen's far corners (a wrapped one would draw
// across the whole plane) and a container's growth (a wrapped one would shrink it). Nothing here
// has state; any thread may use it.
#pragma once

#include <cmath>
#include <cstdint>

namespace vyrel::coords {

constexpr int32_t wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

constexpr int32_t saturate(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// The first column (or row) past a span.
constexpr int64_t end(int32_t start, int32_t length) {
    return int64_t(start) + length;
}

// Truncated toward zero, then wrapped exactly; a value without an integer (NaN, infinities)
// gives 0. The remainder by 2^32 is exact, so huge values wrap as integers would.
inline int32_t wrap_truncated(double value) {
    if (!std::isfinite(value))
        return 0;
    return wrap(static_cast<int64_t>(std::fmod(std::trunc(value), 4294967296.0)));
}

} // namespace vyrel::coords
