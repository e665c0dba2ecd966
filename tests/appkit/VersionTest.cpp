/*
 * Tables of cases pin down which strings count as version tags and when a candidate counts as
 * newer than the current version. Rows are independent: a failing one prints its strings and the
 * rest still run.
 */
#include "appkit/Version.h"

#include <gtest/gtest.h>

#include <string>

using namespace kettleworks::appkit;

TEST (VersionTag, GrammarAcceptsOnlyThreeShortDigitGroups)
{
    struct Case
    {
        std::string text;
        bool tag;
    };
    // Six digits in a group pass, seven fail. The last row passes its length, 6, to keep the
    // trailing NUL; without it the string would end at a valid 1.2.3.
    const Case cases[] = {
        { "v1.2.3", true },        { "V1.2.3", true },      { "1.2.3", true },
        { "123456.0.999999", true }, { "0.0.0", true },      { "", false },
        { "v", false },            { "V", false },          { "1.2", false },
        { "1.2.3.4", false },      { "1.2.3-rc1", false },  { "1234567.0.0", false },
        { " 1.2.3", false },       { "1.2.3 ", false },     { "1..2.3", false },
        { ".1.2.3", false },       { "1.2.3.", false },     { "vv1.2.3", false },
        { "v 1.2.3", false },      { "1.2.a", false },      { "+1.2.3", false },
        { "1.2.3\n", false },      { std::string ("1.2.3\0", 6), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isVersionTag (c.text), c.tag) << '"' << c.text << '"';
}

TEST (VersionTag, NewerComparesNumbersNotText)
{
    struct Case
    {
        std::string current, candidate;
        bool newer;
    };
    // As text, 0.10.0 would sort before 0.9.5. A current version of dev acts like 0.0.0: older
    // than 1.0.0, not older than 0.0.0. An unparsable candidate is not newer.
    const Case cases[] = {
        { "0.9.5", "v0.10.0", true },
        { "0.9.5", "0.9.5", false },
        { "v0.9.5", "0.9.5", false },
        { "0.9.5", "V0.9.5", false },
        { "0.9.5", "0.9.6", true },
        { "0.9.5", "0.9.4", false },
        { "1.9.9", "2.0.0", true },
        { "2.0.0", "1.99.99", false },
        { "0.10.0", "0.9.99", false },
        { "dev", "1.0.0", true },
        { "", "0.0.1", true },
        { "1.0.0", "0.0.0", false },
        { "0.0.1", "0.0.0", false },
        { "dev", "0.0.0", false },
        { "0.9.5", "release", false },
        { "0.9.5", "1.0", false },
        { "999999.999999.999998", "999999.999999.999999", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.current, c.candidate), c.newer) << c.current << " -> " << c.candidate;
}
