#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace riffvault::testing {

// Compares whole files' worth of bytes; on a mismatch it reports sizes and the first differing
// offset instead of printing megabytes. Use as EXPECT_TRUE(sameBytes(expected, actual)).
inline ::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    const auto at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
                    expected.begin();
    return ::testing::AssertionFailure() << "bytes differ: expected " << expected.size() << " bytes, got "
                                         << actual.size() << ", first difference at offset " << at;
}

} // namespace riffvault::testing
