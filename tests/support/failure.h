// failure.h — a Result seen as its failure, so a test compares an outcome in
// one expectation: EXPECT_EQ(failure_of(r), "choose a region first"), or
// ASSERT_TRUE(succeeded(r)), which shows the failure when there is one.
#pragma once

#include "platform/result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace support {

// What a page would receive for the failure (its code, else its text), or none.
template <class T, class E>
std::optional<std::string> failure_of(const Result<T, E>& r) {
    if (r) return std::nullopt;
    return reply_text(r.error());
}

// The value, or none when it failed.
template <class T, class E>
std::optional<T> value_of(const Result<T, E>& r) {
    if (!r) return std::nullopt;
    return *r;
}

template <class T, class E>
::testing::AssertionResult succeeded(const Result<T, E>& r) {
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << reply_text(r.error());
}

}  // namespace support
