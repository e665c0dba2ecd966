/*
 * Checks the ejecting of a removable drive against a scripted fake platform, so no real device is
 * needed. The first two tests build a fresh platform with one drive at /E for each case, run the
 * eject through a helper that turns its callback into a return value, and compare the text, the
 * answering thread and the platform's step log. The last test calls the builder of the failure
 * texts directly.
 */
#include "link/VolumeEject.h"
#include "link/platform/FakeVolumePlatform.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace riffvault::app {
namespace {

using Steps = std::vector<std::string>;

struct Outcome {
    bool ok = false;
    std::string message;
    // True for a refused root, which is answered inside the call itself; an eject that gets as far
    // as opening the volume answers from another thread.
    bool onCallersThread = false;
};

// The promise keeps a value that is set before its future is fetched, so a refusal answered during
// the call is not lost.
Outcome eject(const std::shared_ptr<FakeVolumePlatform>& platform, const std::string& root)
{
    std::promise<Outcome> promise;
    const auto caller = std::this_thread::get_id();
    ejectVolumeAsync(root, [&](bool ok, std::string message) {
        promise.set_value({ok, std::move(message), std::this_thread::get_id() == caller});
    }, platform);
    auto future = promise.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
}

TEST(VolumeEject, RefusesWhatIsNotADrivesOwnRoot)
{
    // The first path is on no drive at all; the second is on the drive but below its root.
    for (const std::string root : {"/home/me/pedal-copy", "/E/ROLAND"}) {
        auto platform = std::make_shared<FakeVolumePlatform>();
        platform->addDrive("/E", DriveType::Removable);
        const auto outcome = eject(platform, root);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, "not the root of a mounted removable drive: " + root);
        EXPECT_FALSE(ejectFailedBusy(outcome.message)) << "nothing holds a folder that is no drive";
        EXPECT_TRUE(outcome.onCallersThread);
        EXPECT_EQ(platform->ejectSteps(), Steps{}) << "nothing of the drive is touched";
    }
}

TEST(VolumeEject, StepsRetriesAndTexts)
{
    const std::string locked = "locking the volume (something still holds it) failed (error 32)";
    struct Case {
        const char* name;
        FakeVolumePlatform::EjectScript script;
        bool ok;
        std::string message;
        Steps steps;
    };
    // The script's numbers go by position: the open error, how many lock tries fail, their error,
    // then the errors of dismount, allow and eject. Locking gets five tries 400 ms apart: after 4
    // failures the one at 1600 ms succeeds, after 5 the volume is closed without a dismount.
    const std::vector<Case> cases = {
        {"clean eject", {}, true, "", {"open /E", "lock @0ms", "dismount", "allow", "eject", "close"}},
        {"held for four tries",
         {0, 4, 32},
         true,
         "",
         {"open /E", "lock @0ms", "lock @400ms", "lock @800ms", "lock @1200ms", "lock @1600ms", "dismount", "allow", "eject",
          "close"}},
        {"held for good",
         {0, 5, 32},
         false,
         locked + ": The process cannot access the file",
         {"open /E", "lock @0ms", "lock @400ms", "lock @800ms", "lock @1200ms", "lock @1600ms", "close"}},
        {"will not open", {5}, false, "opening the volume failed (error 5): Access is denied", {"open /E"}},
        {"will not dismount", {0, 0, 0, 21}, false, "dismounting the volume failed (error 21)",
         {"open /E", "lock @0ms", "dismount", "close"}},
        {"device refuses removal and eject", {0, 0, 0, 0, 1, 1}, true, "",
         {"open /E", "lock @0ms", "dismount", "allow", "eject", "close"}},
        {"lock refused for good", {0, 5, 1, 0, 0, 0, true}, false,
         "locking the volume failed (error 1): Operation not permitted \xE2\x80\x94 ask for the rights",
         {"open /E", "lock @0ms", "close"}},
    };
    for (const auto& c : cases) {
        auto platform = std::make_shared<FakeVolumePlatform>();
        platform->addDrive("/E", DriveType::Removable);
        platform->setErrorText(32, "The process cannot access the file.\r\n");
        platform->setErrorText(5, "Access is denied. ");
        platform->setErrorText(1, "Operation not permitted");
        platform->setStepHelp(1, "ask for the rights");
        platform->setEject(c.script);
        // The trailing slash must not matter: the log still says "open /E".
        const auto outcome = eject(platform, "/E/");
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_FALSE(outcome.onCallersThread) << c.name;
        EXPECT_EQ(platform->ejectSteps(), c.steps) << c.name;
    }
}

TEST(VolumeEject, FailureTextForm)
{
    struct Case {
        std::string systemText;
        std::string expected;
    };
    const Case cases[] = {
        {"Access is denied.\r\n", "dismounting the volume failed (error 5): Access is denied"},
        {"", "dismounting the volume failed (error 5)"},
        {". \r\n", "dismounting the volume failed (error 5)"},
        {"v1.2 of the driver", "dismounting the volume failed (error 5): v1.2 of the driver"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepFailureText("dismounting the volume", 5, c.systemText), c.expected);
    // The code is printed as an unsigned 32-bit number, so -1 becomes 4294967295.
    EXPECT_EQ(stepFailureText("x", -1, ""), "x failed (error 4294967295)");
}

} // namespace
} // namespace riffvault::app
