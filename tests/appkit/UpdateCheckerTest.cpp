/*
 * Drives UpdateChecker through real HTTP requests to a local server and checks what reaches the
 * callback, the settings file and the server's log. The server tests choose an answer by case
 * name, which becomes part of the requested repository path, then pump the message loop until the
 * callback has run. Stored values are read back through a second reader, so a value held just in
 * memory does not pass. The remaining tests need no server: they cover what construction does with
 * a stored tag, and the rules for origins and redirects. One nesting case runs in a child process,
 * where a stack overflow would not end the whole test program.
 */
#include "CheckerConfig.h"
#include "ReleaseServer.h"
#include "SettingsOnDisk.h"

#include "appkit/UpdateChecker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace kettleworks::appkit;

namespace
{
UpdateChecker::Config configFor (const ReleaseServer& server, const juce::String& caseName,
                                 juce::PropertiesFile* file, const juce::String& version = "0.9.5")
{
    auto c = checkerConfig (caseName, file, version, server.origin());
    // The space is deliberate input: the request test expects the user agent
    // "Riffvault-UpdateChecker", so the space has to be dropped on the way to the header.
    c.productName = "Riff vault";
    return c;
}

// Turns the asynchronous check into a blocking call by pumping the message loop until the callback
// fills the local result. After a time-out the optional is empty, so callers test it before they
// read the result.
std::optional<UpdateChecker::Result> checkOnce (UpdateChecker& checker, int timeoutMs = 15000)
{
    std::optional<UpdateChecker::Result> got;
    checker.startCheck ([&] (UpdateChecker::Result r) { got = r; });
    pumpUntil ([&] { return got.has_value(); }, timeoutMs);
    return got;
}

// GoogleTest builds a new fixture for each test, so every test gets its own server, an empty
// request log and an empty settings folder. Request counts can therefore be compared with exact
// numbers.
class UpdateCheckerServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The members are constructed before SetUp runs, so the wait for the port is already over.
        // Skipping here also keeps the test body from running.
        if (! server.running())
            GTEST_SKIP() << "python3 could not start the release server";
    }
    ReleaseServer server;
    SettingsOnDisk settings;
};
} // namespace

TEST_F (UpdateCheckerServer, AnswersFromTheTableReachTheCallerAndTheSettingsFile)
{
    // An empty urlTail means that an empty URL is expected; otherwise the tail is appended to the
    // server's origin, whose port differs from run to run.
    struct Case
    {
        const char* name;
        bool ok, update;
        juce::String tag, urlTail, title, stored;
    };
    const juce::String absent = "<absent>";
    // A refused answer leaves a default result and the settings as they were; an accepted 1.0.0
    // without a page of its own links the repository's latest release.
    const auto refused = [] (const char* name) { return Case { name, false, false, {}, {}, {}, "7.7.7" }; };
    const auto newer = [] (const char* name, const juce::String& title) {
        return Case { name, true, true, "1.0.0", "/case/" + juce::String (name) + "/releases/latest", title, "1.0.0" };
    };
    // Three outcomes for the stored tag appear here. A newer release replaces the seeded 7.7.7
    // with its own tag, "same" removes it because 0.9.5 is not newer than the running version, and
    // a refused answer leaves 7.7.7. "apostrophe", "escapedquote" and "brackets" carry 40 or more
    // brackets inside a title and must still be accepted with the title intact.
    const Case cases[] = {
        { "newer", true, true, "1.0.0", "/case/newer/releases/tag/v1.0.0", "Release newer", "1.0.0" },
        { "same", true, false, "0.9.5", "/case/same/releases/tag/0.9.5", "Release same", absent },
        { "nohtml", true, true, "2.3.4", "/case/nohtml/releases/latest", "Release nohtml", "2.3.4" },
        newer ("foreignurl", {}),
        newer ("otherrepo", {}),
        { "redirect3", true, true, "1.0.0", "/case/redirect3/releases/tag/v1.0.0", "Release redirect3", "1.0.0" },
        refused ("word"),
        refused ("forbidden"),
        refused ("missing"),
        refused ("empty"),
        refused ("array"),
        refused ("badutf8"),
        refused ("huge"),
        refused ("deep"),
        // The nesting limit holds however strings are quoted, escaped or filled.
        refused ("singlequoted"),
        refused ("squotebypass"),
        refused ("backslashend"),
        refused ("pastlimit"),
        newer ("atlimit", "Release atlimit"),
        newer ("apostrophe", "it's " + juce::String::repeatedString ("[", 44)),
        newer ("escapedquote", "say \"" + juce::String::repeatedString ("[", 40) + "\" twice"),
        newer ("brackets", juce::String::repeatedString ("]}", 20) + juce::String::repeatedString ("{[", 40)),
        // Only well-formed UTF-8 is read: an overlong "0" must not turn v9.?.? into 9.0.1.
        refused ("overlong2"),
        refused ("overlong3"),
        refused ("overlong4"),
        refused ("surrogate"),
        refused ("beyondmax"),
        refused ("truncated"),
        newer ("wellformed", juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\x94 \xe2\x9c\x93 \xf0\x9d\x84\x9e")),
        refused ("redirect4"),
        refused ("unknown"),
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A newer tag seen earlier: successful checks replace or remove it, failed ones keep it.
        settings.file->setValue ("updateLastSeenLatest", "7.7.7");
        // The previous row may have succeeded and stored a time. Without this removal a following
        // refused row would find that old value and fail its check for an absent one.
        settings.file->removeValue ("updateLastCheckEpoch");
        // The options switch off timed saving, so the seed values reach the disk through this
        // call. It comes before the checker is built, which reads the stored tag during
        // construction.
        settings.file->saveIfNeeded();

        UpdateChecker checker (configFor (server, c.name, settings.file.get()));
        // Taken before the check starts, so that the stored time can be bounded from both sides:
        // before <= epoch <= now, all in milliseconds.
        const auto before = juce::Time::currentTimeMillis();
        const auto result = checkOnce (checker);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->ok, c.ok);
        EXPECT_EQ (result->updateAvailable, c.update);
        EXPECT_EQ (result->tag, c.tag);
        EXPECT_EQ (result->url, c.urlTail.isEmpty() ? juce::String() : server.origin() + c.urlTail);
        EXPECT_EQ (result->name, c.title);
        EXPECT_EQ (settings.onDisk ("updateLastSeenLatest"), c.stored);
        const auto epoch = settings.onDisk ("updateLastCheckEpoch");
        if (c.ok)
        {
            // Milliseconds since 1970 do not fit in 32 bits, hence the 64-bit conversion.
            EXPECT_GE (epoch.getLargeIntValue(), before);
            EXPECT_LE (epoch.getLargeIntValue(), juce::Time::currentTimeMillis());
        }
        else
            EXPECT_EQ (epoch, absent);
    }
}

TEST_F (UpdateCheckerServer, RequestCarriesMethodPathAndHeaders)
{
    UpdateChecker checker (configFor (server, "newer", settings.file.get()));
    ASSERT_TRUE (checkOnce (checker).has_value());

    const auto requests = server.requests();
    // One check must cost exactly one request. The assertion also guards the access to element 0
    // below.
    ASSERT_EQ (requests.size(), 1);
    const auto& r = requests.getReference (0);
    EXPECT_EQ (r["method"].toString(), "GET");
    EXPECT_EQ (r["path"].toString(), "/repos/case/newer/releases/latest");
    EXPECT_EQ (r["headers"]["user-agent"].toString(), "Riffvault-UpdateChecker");
    EXPECT_EQ (r["headers"]["accept"].toString(), "application/vnd.github+json");
    EXPECT_EQ (r["headers"]["x-github-api-version"].toString(), "2022-11-28");
}

TEST_F (UpdateCheckerServer, SlowStalledOrSilentServersEndAsFailureWithinTheirBudget)
{
    // "drip" sends its headers and then 23 bytes every 200 ms, just above the transport's own
    // low-speed floor.
    struct Case
    {
        const char* name;
        int timeoutMs;
    };
    // "drip" runs with two time-outs because its data keeps arriving: 23 bytes every 200 ms is 115
    // bytes a second, so a limit on idle time alone would never end it. The bounds below come to
    // 4500 ms for a time-out of 1000 and 16500 ms for one of 5000.
    const Case cases[] = { { "stall", 1000 }, { "silent", 1000 }, { "drip", 1000 }, { "drip", 5000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.timeoutMs));
        auto config = configFor (server, c.name, settings.file.get());
        config.timeoutMs = c.timeoutMs;
        UpdateChecker checker (std::move (config));
        const auto start = juce::Time::getMillisecondCounter();
        // The 30 s wait is longer than the largest permitted time of 16.5 s, so an overlong check
        // that still ends within the wait shows up as a failed time comparison and not as a
        // missing result.
        const auto result = checkOnce (checker, 30000);
        // Both readings are unsigned 32-bit values, so the difference stays right even if the
        // counter wraps between them.
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->ok);
        // the connection time-out plus twice it for reading, with slack for a loaded machine
        EXPECT_LT (elapsed, 3u * static_cast<juce::uint32> (c.timeoutMs) + 1500u);
        EXPECT_EQ (settings.onDisk ("updateLastCheckEpoch"), "<absent>");
    }
}

TEST_F (UpdateCheckerServer, DestroyingDuringAHangReturnsPromptlyWithoutCallback)
{
    auto config = configFor (server, "silent", settings.file.get());
    config.timeoutMs = 8000;
    bool called = false;
    auto checker = std::make_unique<UpdateChecker> (std::move (config));
    checker->startCheck ([&] (UpdateChecker::Result) { called = true; });
    // Waits until the server has logged the request, so that the checker is destroyed while an
    // answer is outstanding and not before the connection was made.
    pumpUntil ([&] { return server.requests().size() > 0; }, 5000);

    const auto start = juce::Time::getMillisecondCounter();
    checker.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 8000u + 3000u);
    // With a time-out of 8000 ms, returning within 2000 ms cannot come from waiting the request
    // out; the destructor has to cancel it.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u) << "the open request should be cancelled";
    // The condition is never true, so this simply runs the message loop for 200 ms. A callback
    // that was already queued when the checker went would run here and set the flag.
    pumpUntil ([] { return false; }, 200);
    EXPECT_FALSE (called);
}

// The later callback replaces the earlier one: the first is never called, the second is called
// once, and the server sees a single request.
TEST_F (UpdateCheckerServer, SecondQuickStartReusesTheRunningCheck)
{
    UpdateChecker checker (configFor (server, "newer", settings.file.get()));
    int first = 0, second = 0;
    checker.startCheck ([&] (UpdateChecker::Result) { ++first; });
    checker.startCheck ([&] (UpdateChecker::Result) { ++second; });
    pumpUntil ([&] { return second > 0; }, 15000);
    // Keeps the loop running after the second callback, so that a late call to the first one or a
    // repeated delivery would be counted.
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
    EXPECT_EQ (server.requests().size(), 1);
}

// A check may be started while the callback of the previous one is still on the stack. If the
// checker cleared its running state or its callback after the delivery, the new check would be
// lost and the count would stop at 1.
TEST_F (UpdateCheckerServer, CheckStartedFromInsideADeliveryIsNotLost)
{
    UpdateChecker checker (configFor (server, "newer", settings.file.get()));
    int deliveries = 0;
    // The type is spelled out because the lambda refers to itself by name, which an auto variable
    // does not allow in its own initialiser. It is captured by reference, so it has to live until
    // the last delivery.
    std::function<void (UpdateChecker::Result)> again = [&] (UpdateChecker::Result r) {
        EXPECT_TRUE (r.ok);
        if (++deliveries < 3)
            checker.startCheck (again);
    };
    checker.startCheck (again);
    EXPECT_TRUE (pumpUntil ([&] { return deliveries == 3; }, 20000));
    EXPECT_EQ (server.requests().size(), 3);
}

TEST (UpdateCheckerStored, ConstructionDropsAStaleTagAndKeepsANewerOne)
{
    struct Case
    {
        juce::String stored;
        bool available;
        juce::String afterConstruction;
    };
    // The running version is 0.9.5, so of these just 0.9.6 counts as newer. An equal, an older and
    // an unreadable tag are all removed from the file during construction, without any check being
    // started.
    const Case cases[] = {
        { "0.9.5", false, "<absent>" },
        { "0.9.4", false, "<absent>" },
        { "0.9.6", true, "0.9.6" },
        { "garbage", false, "<absent>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        // This opens the settings before the writer below saves its tag, so the holder given to
        // the checker does not have that tag in memory and must reload the file.
        SettingsOnDisk settings;
        {
            // written by another holder of the file: the checker reads it from disk
            juce::PropertiesFile writer (settings.folder.getChildFile ("test.settings"), SettingsOnDisk::options());
            writer.setValue ("updateLastSeenLatest", c.stored);
            writer.saveIfNeeded();
        }

        UpdateChecker::Config config;
        config.repository = "owner/name";
        config.productName = "Riffvault";
        config.currentVersion = "0.9.5";
        auto* file = settings.file.get();
        // The lambda keeps a raw pointer into settings. The checker is declared later than
        // settings and is therefore destroyed first, so the pointer outlasts it.
        config.settings = [file] { return file; };
        config.lastSeenLatestKey = "updateLastSeenLatest";
        UpdateChecker checker (std::move (config));
        EXPECT_EQ (checker.isUpdateAvailable(), c.available);
        EXPECT_EQ (settings.onDisk ("updateLastSeenLatest"), c.afterConstruction);
    }
}

TEST (UpdateCheckerStored, NoSettingsFileMeansNoUpdateAndNoStorage)
{
    // Covers both ways of having no settings: a std::function that was never set, which would
    // throw if called, and one that returns null. The releases page is still available, since it
    // is derived from the repository name.
    for (const bool emptyFunction : { true, false })
    {
        UpdateChecker::Config config;
        config.repository = "owner/name";
        config.currentVersion = "0.9.5";
        config.lastSeenLatestKey = "updateLastSeenLatest";
        if (! emptyFunction)
            config.settings = [] { return static_cast<juce::PropertiesFile*> (nullptr); };
        UpdateChecker checker (std::move (config));
        EXPECT_FALSE (checker.isUpdateAvailable());
        EXPECT_EQ (checker.storedLatestTag(), juce::String());
        EXPECT_EQ (checker.releasesPageUrl(), "https://github.com/owner/name/releases/latest");
    }
}

TEST (UpdateCheckerOrigins, OnlyHttpsOrLoopbackHttpOriginsAreTaken)
{
    struct Case
    {
        juce::String candidate, expected;
    };
    const juce::String fallback = "https://fallback.example";
    // One trailing slash is removed from an accepted origin. Plain http is accepted for a loopback
    // host compared in full: "127.0.0.1.example.org" merely begins with the loopback address and
    // gets the fallback. A path, a user name or a port with a letter in it also leads to the
    // fallback.
    const Case cases[] = {
        { "https://api.github.com", "https://api.github.com" },
        { "https://git.example.org:8443/", "https://git.example.org:8443" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        { "http://localhost:9", "http://localhost:9" },
        { "http://[::1]:9", "http://[::1]:9" },
        { "http://example.org", fallback },
        { "http://127.0.0.1.example.org", fallback },
        { "ftp://127.0.0.1", fallback },
        { "https://host.example/path", fallback },
        { "https://user@host.example", fallback },
        { "https://host.example:80a", fallback },
        { "https://", fallback },
        { "", fallback },
        { "github.com", fallback },
    };
    for (const auto& c : cases)
        EXPECT_EQ (checkedOrigin (c.candidate, fallback), c.expected) << c.candidate;
}

TEST (UpdateCheckerOrigins, RedirectsNeverDowngradeFromHttps)
{
    struct Case
    {
        juce::String from, to;
        bool allowed;
    };
    // From https the target must be https again, though the host may change; even loopback http is
    // refused. From loopback http, both loopback http and https are allowed, but http to another
    // host is not.
    const Case cases[] = {
        { "https://a.example/x", "https://b.example/y", true },
        { "https://a.example/x", "http://a.example/x", false },
        { "https://a.example/x", "http://127.0.0.1:80/x", false },
        { "http://127.0.0.1:5/x", "http://127.0.0.1:5/y", true },
        { "http://127.0.0.1:5/x", "https://a.example/y", true },
        { "http://127.0.0.1:5/x", "http://a.example/y", false },
        { "https://a.example/x", "file:///etc/passwd", false },
        { "https://a.example/x", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (redirectAllowed (c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

namespace
{
// Runs one check against a server of its own; 0 when the answer was refused. Meant for the child
// process of a death test, where a crash fails only the test that ran it.
int refusedInOwnProcess (const char* caseName)
{
    // The exit codes tell the outcomes apart: 2 when no server started, 1 when no result came or
    // the answer was accepted, and 0 when it was refused.
    ReleaseServer server;
    if (! server.running())
        return 2;
    SettingsOnDisk settings;
    UpdateChecker checker (configFor (server, caseName, settings.file.get()));
    const auto result = checkOnce (checker);
    return result.has_value() && ! result->ok ? 0 : 1;
}
} // namespace

TEST (UpdateCheckerNesting, AnAnswerNestedFiftyThousandDeepBehindAQuoteIsRefusedWithoutCrashing)
{
    // The threadsafe style runs the test program afresh for the child instead of continuing in a
    // fork, which would carry over just the calling thread.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The function returns before _Exit is called, so its locals are destroyed and the server and
    // temporary folders are cleaned up. _Exit then ends the child without running static
    // destructors or exit handlers.
    EXPECT_EXIT (std::_Exit (refusedInOwnProcess ("squotecrash")), ::testing::ExitedWithCode (0), "");
}
