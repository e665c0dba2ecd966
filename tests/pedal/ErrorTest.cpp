/*
 * Throws Error, catches it as std::runtime_error and checks that the message survives both the
 * catch and a copy.
 */
#include "pedal/Error.h"

#include <gtest/gtest.h>

namespace riffvault {

TEST(Error, IsARuntimeErrorCarryingItsMessage)
{
    try {
        throw Error("slot out of range 1..99: 0");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("slot out of range 1..99: 0", e.what());
        const Error copy(dynamic_cast<const Error&>(e));
        EXPECT_STREQ(e.what(), copy.what());
    }
}

} // namespace riffvault
