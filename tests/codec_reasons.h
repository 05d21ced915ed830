// Checking why a reader refused its input. Single-threaded test helpers.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/codec/picture.h"

namespace vyrel::codec {
// Lets test output name the kind of a failure instead of dumping its byte.
inline void PrintTo(Fault fault, std::ostream* out) {
    *out << fault_name(fault);
}
} // namespace vyrel::codec

namespace fixtures {

struct Reason {
    vyrel::codec::Fault fault;
    std::string message;
};

// The reader gave no image, for the expected reason.
inline void expect_reason(const vyrel::codec::Result<vyrel::codec::Image>& result,
                          const Reason& want) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure().fault, want.fault);
    EXPECT_EQ(result.failure().message, want.message);
}

} // namespace fixtures
