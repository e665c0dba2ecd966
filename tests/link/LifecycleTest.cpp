/*
 * Checks the rules for connecting to, ejecting and quitting around a volume, mostly as tables with
 * one row per case. LifecycleStatus changes state through onScan and apply, while QuitGate holds
 * back a quit until fire runs the stored continuation. ConnectAttempt and QuitWait are polled
 * timers that take the time as a millisecond argument, so no test here sleeps. The table tests
 * build a new object for each row, because the calls change it. Refusals are compared by their
 * exact text through errorOf, so rewording a message breaks these tests.
 */
#include "link/Lifecycle.h"
#include "pedal/Error.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace riffvault {
namespace {

using S = LifecycleState;
using E = PedalEvent;

// The UTF-8 bytes of an em dash, written as escapes so that the expected texts do not depend on
// the encoding the compiler assumes for the source.
const std::string dash = "\xE2\x80\x94";

// Gives the text of the Error that f throws, or an empty string when f returns normally. Another
// kind of exception passes through and fails the test, so an empty result does mean that nothing
// was thrown, unless the Error itself had no text.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

TEST(Lifecycle, StateNames)
{
    EXPECT_STREQ(lifecycle::stateName(S::Disconnected), "disconnected");
    EXPECT_STREQ(lifecycle::stateName(S::Connected), "connected");
    EXPECT_STREQ(lifecycle::stateName(S::Ghost), "ghost");
    EXPECT_STREQ(lifecycle::stateName(S::Ejecting), "ejecting");
    EXPECT_STREQ(lifecycle::stateName(S::Ejected), "ejected");
    for (int bad : {5, -1})
        EXPECT_EQ(errorOf([&] { lifecycle::stateName(static_cast<S>(bad)); }), "unknown lifecycle state");
}

TEST(Lifecycle, EveryScanOutcomeInEveryState)
{
    struct Case {
        S from;
        // The state expected after a scan that finds a ghost, finds a live volume, or finds
        // nothing.
        S ghostFound, liveFound, nothing;
    };
    // Scans leave Ejecting alone, since the eject's own completion decides what follows. Ejected
    // survives a scan that finds nothing instead of falling back to Disconnected, but any volume
    // found replaces it.
    const Case cases[] = {
        {S::Disconnected, S::Ghost, S::Connected, S::Disconnected},
        {S::Connected, S::Ghost, S::Connected, S::Disconnected},
        {S::Ghost, S::Ghost, S::Connected, S::Disconnected},
        {S::Ejecting, S::Ejecting, S::Ejecting, S::Ejecting},
        {S::Ejected, S::Ghost, S::Connected, S::Ejected},
    };
    for (const auto& c : cases) {
        struct Scan {
            bool found, ghost;
            S expected;
        };
        for (const auto& scan : {Scan{true, true, c.ghostFound}, Scan{true, false, c.liveFound}, Scan{false, false, c.nothing}}) {
            LifecycleStatus status;
            status.state = c.from;
            EXPECT_EQ(status.onScan(scan.found, scan.ghost), scan.expected)
                << lifecycle::stateName(c.from) << " found=" << scan.found << " ghost=" << scan.ghost;
            // The returned state and the stored one must agree.
            EXPECT_EQ(status.state, scan.expected);
        }
    }
    // A state outside the enum is an error for both entry points. The second check also relies on
    // the first having left the bad value in place.
    LifecycleStatus broken;
    broken.state = static_cast<S>(9);
    EXPECT_EQ(errorOf([&] { broken.onScan(true, false); }), "unknown lifecycle state");
    EXPECT_EQ(errorOf([&] { broken.apply(E::VolumeGone); }), "unknown lifecycle state");
}

TEST(Lifecycle, EveryEventInEveryState)
{
    const std::string notConnected = " " + dash + " eject is only legal while connected";
    const std::string notInFlight = " " + dash + " no eject was in flight";
    struct Case {
        S from;
        E event;
        S expected;
        std::string error;
        // True only where the volume goes while an eject is in flight: the state stays Ejecting
        // and the flag remembers the loss for the completion.
        bool goneFlag = false;
    };
    // A refused event reports an error and leaves the state as it was. The last two rows cast
    // numbers to events: unlike an unknown state, an unknown event is ignored without an error.
    const std::vector<Case> cases = {
        {S::Disconnected, E::VolumeGone, S::Disconnected, ""},
        {S::Connected, E::VolumeGone, S::Ghost, ""},
        {S::Ghost, E::VolumeGone, S::Ghost, ""},
        {S::Ejecting, E::VolumeGone, S::Ejecting, "", true},
        {S::Ejected, E::VolumeGone, S::Disconnected, ""},
        {S::Disconnected, E::EjectRequested, S::Disconnected, "eject requested while disconnected" + notConnected},
        {S::Connected, E::EjectRequested, S::Ejecting, ""},
        {S::Ghost, E::EjectRequested, S::Ghost, "eject requested while ghost" + notConnected},
        {S::Ejecting, E::EjectRequested, S::Ejecting, "eject requested while ejecting" + notConnected},
        {S::Ejected, E::EjectRequested, S::Ejected, "eject requested while ejected" + notConnected},
        {S::Disconnected, E::EjectSucceeded, S::Disconnected, "eject completion while disconnected" + notInFlight},
        {S::Connected, E::EjectSucceeded, S::Connected, "eject completion while connected" + notInFlight},
        {S::Ghost, E::EjectSucceeded, S::Ghost, "eject completion while ghost" + notInFlight},
        {S::Ejecting, E::EjectSucceeded, S::Ejected, ""},
        {S::Ejected, E::EjectSucceeded, S::Ejected, "eject completion while ejected" + notInFlight},
        {S::Disconnected, E::EjectFailed, S::Disconnected, "eject completion while disconnected" + notInFlight},
        {S::Connected, E::EjectFailed, S::Connected, "eject completion while connected" + notInFlight},
        {S::Ghost, E::EjectFailed, S::Ghost, "eject completion while ghost" + notInFlight},
        {S::Ejecting, E::EjectFailed, S::Connected, ""},
        {S::Ejected, E::EjectFailed, S::Ejected, "eject completion while ejected" + notInFlight},
        {S::Connected, static_cast<E>(4), S::Connected, ""},
        {S::Ghost, static_cast<E>(-1), S::Ghost, ""},
    };
    for (const auto& c : cases) {
        LifecycleStatus status;
        status.state = c.from;
        // Records each root handed to the eject starter, so that a second start or a start on a
        // refused request shows up.
        std::vector<std::string> started;
        const auto error = errorOf([&] {
            status.apply(c.event, [&](const std::string& root) { started.push_back(root); }, "/media/RC5");
        });
        EXPECT_EQ(error, c.error) << lifecycle::stateName(c.from) << " event " << static_cast<int>(c.event);
        EXPECT_EQ(status.state, c.expected) << lifecycle::stateName(c.from) << " event " << static_cast<int>(c.event);
        EXPECT_EQ(status.volumeGoneDuringEject, c.goneFlag);
        // Only an accepted request may call the starter, and then once, with the root given to
        // apply.
        const bool startsEject = c.event == E::EjectRequested && c.error.empty();
        EXPECT_EQ(started, startsEject ? std::vector<std::string>{"/media/RC5"} : std::vector<std::string>{});
    }
}

TEST(Lifecycle, VolumeGoneDuringEjectDecidesTheOutcome)
{
    struct Case {
        bool gone, ok;
        S expected;
    };
    // A loss during the eject changes both outcomes: success ends in Disconnected instead of
    // Ejected, and failure in Ghost instead of Connected.
    for (const auto& c : {Case{true, true, S::Disconnected}, Case{true, false, S::Ghost},
                          Case{false, true, S::Ejected}, Case{false, false, S::Connected}}) {
        LifecycleStatus status;
        status.state = S::Connected;
        // The starter does nothing, so the eject stays in flight until a completion is applied
        // below. The loss has to come after this request: before it, the state would turn to Ghost
        // and the request would be refused.
        status.apply(E::EjectRequested, [](const std::string&) {});
        if (c.gone)
            status.apply(E::VolumeGone);
        status.apply(c.ok ? E::EjectSucceeded : E::EjectFailed);
        EXPECT_EQ(status.state, c.expected);
    }
}

TEST(Lifecycle, AnEjectThatCannotStartReturnsToConnected)
{
    LifecycleStatus status;
    status.state = S::Connected;
    // Without a starter no completion would ever arrive, so the state must not be left at
    // Ejecting.
    EXPECT_EQ(errorOf([&] { status.apply(E::EjectRequested); }), "eject requested but no eject starter is wired");
    EXPECT_EQ(status.state, S::Connected);

    // The starter's own exception reaches the caller, and the state is still put back. That this
    // request gets as far as the starter also shows that the failed one before it left the status
    // usable.
    EXPECT_THROW(status.apply(E::EjectRequested, [](const std::string&) { throw std::runtime_error("no thread"); }),
                 std::runtime_error);
    EXPECT_EQ(status.state, S::Connected);
}

TEST(QuitGate, DecisionPerState)
{
    struct Case {
        S state;
        QuitDecision decision;
        // Whether the gate keeps the continuation. Where the decision is QuitNow it is neither
        // kept nor run, so quitting is left to the caller.
        bool armed;
    };
    const Case cases[] = {
        {S::Disconnected, QuitDecision::QuitNow, false},   {S::Connected, QuitDecision::DisconnectFirst, true},
        {S::Ghost, QuitDecision::QuitNow, false},          {S::Ejecting, QuitDecision::WaitForEject, true},
        {S::Ejected, QuitDecision::QuitNow, false},
    };
    for (const auto& c : cases) {
        QuitGate gate;
        int runs = 0;
        EXPECT_EQ(gate.decide(c.state, [&] { ++runs; }), c.decision);
        EXPECT_EQ(static_cast<bool>(gate.continuation), c.armed);
        // Fired twice on purpose: the first call runs an armed continuation and disarms the gate,
        // the second finds nothing to run. Firing a gate that was not armed is harmless too.
        gate.fire();
        gate.fire();
        EXPECT_EQ(runs, c.armed ? 1 : 0);
    }
    QuitGate gate;
    EXPECT_EQ(errorOf([&] { gate.decide(static_cast<S>(7), [] {}); }), "unknown lifecycle state");
}

TEST(QuitGate, FirstContinuationWinsAndRunsDisarmed)
{
    QuitGate gate;
    std::vector<int> runs;
    // Starts as true so that the check at the end fails if the continuation did not run.
    bool armedWhileRunning = true;
    EXPECT_EQ(gate.decide(S::Connected, [&] {
        runs.push_back(1);
        // Reads the gate from inside its own continuation: fire must empty the gate before making
        // the call, not after.
        armedWhileRunning = static_cast<bool>(gate.continuation);
    }),
              QuitDecision::DisconnectFirst);
    // Disconnected would give QuitNow on an unarmed gate. A gate that is already armed answers
    // AlreadyWaiting whatever the state, and drops the new continuation.
    EXPECT_EQ(gate.decide(S::Disconnected, [&] { runs.push_back(2); }), QuitDecision::AlreadyWaiting);
    gate.fire();
    EXPECT_EQ(runs, std::vector<int>{1});
    EXPECT_FALSE(armedWhileRunning);
}

TEST(QuitGate, OnlyArmingRejectsAnEmptyContinuation)
{
    QuitGate gate;
    EXPECT_EQ(errorOf([&] { gate.decide(S::Connected, {}); }), "quit gate armed without a continuation");
    EXPECT_FALSE(gate.continuation);
    // Uses the same gate again: had the rejected call armed it, the answer would be
    // AlreadyWaiting. QuitNow stores nothing, so an empty continuation is accepted.
    EXPECT_EQ(gate.decide(S::Disconnected, {}), QuitDecision::QuitNow);
}

TEST(ConnectAttempt, RejectsBadSettingsAndMisuse)
{
    EXPECT_EQ(errorOf([] { ConnectAttempt(0, 3); }), "connect attempt: resendAfterMs must be positive");
    EXPECT_EQ(errorOf([] { ConnectAttempt(2000, 0); }), "connect attempt: sendBudget must be at least 1");
    ConnectAttempt attempt(2000, 3);
    attempt.begin(100);
    EXPECT_EQ(errorOf([&] { attempt.begin(200); }), "connect attempt already in flight");
    // The attempt began at 100, so 99 is the nearest time that counts as backwards.
    EXPECT_EQ(errorOf([&] { attempt.poll(99); }), "connect attempt: the clock went backwards");
}

TEST(ConnectAttempt, Timelines)
{
    using P = ConnectPoll;
    struct Step {
        std::int64_t at;
        enum { Poll, Arrive, Cancel } what;
        // Must be set for Poll steps, because the loop dereferences it without a check. Arrive and
        // Cancel leave it empty.
        std::optional<P> answer;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool inFlightAfter;
    };
    // With 2000 ms between sends and a budget of 3, begin at 0 counts as the first send, and the
    // resends at 2000 and 4000 use up the rest. An arrival stops further resends and allows 3 *
    // 2000 ms from the last send: 0 + 6000 = 6000 in the second case, 4000 + 6000 = 10000 in the
    // third. Once an attempt has given up or been cancelled, poll answers Wait.
    const std::vector<Case> cases = {
        {"pedal ignores every message",
         {{1999, Step::Poll, P::Wait}, {2000, Step::Poll, P::Resend}, {3999, Step::Poll, P::Wait},
          {4000, Step::Poll, P::Resend}, {5999, Step::Poll, P::Wait}, {6000, Step::Poll, P::GaveUp},
          {9000, Step::Poll, P::Wait}},
         false},
        {"volume arrives after the first send: no resend, gives up when nothing is reported",
         {{500, Step::Arrive, {}}, {2000, Step::Poll, P::Wait}, {5999, Step::Poll, P::Wait},
          {6000, Step::Poll, P::GaveUp}},
         false},
        {"volume arrives after the last send",
         {{2000, Step::Poll, P::Resend}, {4000, Step::Poll, P::Resend}, {4100, Step::Arrive, {}},
          {6000, Step::Poll, P::Wait}, {9999, Step::Poll, P::Wait}, {10000, Step::Poll, P::GaveUp}},
         false},
        {"cancelled once the pedal is reported",
         {{500, Step::Arrive, {}}, {900, Step::Cancel, {}}, {7000, Step::Poll, P::Wait}},
         false},
        {"still waiting for the volume",
         {{500, Step::Arrive, {}}, {1000, Step::Arrive, {}}, {3000, Step::Poll, P::Wait}},
         true},
    };
    for (const auto& c : cases) {
        ConnectAttempt attempt(2000, 3);
        attempt.begin(0);
        for (const auto& step : c.steps) {
            if (step.what == Step::Arrive)
                attempt.noteVolumeArrived();
            else if (step.what == Step::Cancel)
                attempt.cancel();
            else
                EXPECT_EQ(attempt.poll(step.at), *step.answer) << c.name << " at " << step.at;
        }
        // Wait is the answer both during an attempt and after it, so only inFlight tells the two
        // apart.
        EXPECT_EQ(attempt.inFlight(), c.inFlightAfter) << c.name;
        EXPECT_LE(attempt.sends, 3) << c.name;
    }
}

TEST(ConnectAttempt, ArrivalOutsideAnAttemptChangesNothing)
{
    ConnectAttempt attempt(2000, 3);
    // An arrival with no attempt running must not start one, nor get in the way of the begin that
    // follows.
    attempt.noteVolumeArrived();
    EXPECT_FALSE(attempt.inFlight());
    attempt.begin(0);
    EXPECT_TRUE(attempt.inFlight());
}

TEST(QuitWait, Timelines)
{
    using P = QuitPoll;
    struct Poll {
        std::int64_t at;
        bool jobRunning;
        bool cardDead;
        P answer;
    };
    struct Case {
        const char* name;
        bool forJob; // else behind an eject asked at 0
        std::vector<Poll> polls;
    };
    // For a job, the five seconds run from the first poll that sees the card dead: 1000 + 5000 =
    // 6000. One live answer clears the count, so the dead poll at 9000 starts a new one that ends
    // at 14000. A job that has ended takes precedence over a dead card. For an eject the time runs
    // from the request, and a clock that jumps back to -100 restarts it there, which gives 4900.
    const std::vector<Case> cases = {
        {"a long job on a card that answers is waited for, however long",
         true,
         {{0, true, false, P::Wait}, {600000, true, false, P::Wait}, {600250, false, false, P::JobEnded},
          {700000, false, false, P::Wait}}},
        {"a card judged dead is given up on after five seconds on end",
         true,
         {{1000, true, true, P::Wait}, {5999, true, true, P::Wait}, {6000, true, true, P::CardDead}}},
        {"one answer from the card and the job is waited for again",
         true,
         {{1000, true, true, P::Wait}, {5000, true, false, P::Wait}, {9000, true, true, P::Wait},
          {13999, true, true, P::Wait}, {14000, true, true, P::CardDead}}},
        {"a job that ends on a dead card still ends the wait as ended",
         true,
         {{1000, true, true, P::Wait}, {3000, false, true, P::JobEnded}}},
        {"an eject that never reports is given up on after five seconds",
         false,
         {{4999, true, false, P::Wait}, {5000, true, false, P::EjectOverdue}, {9000, true, false, P::Wait}}},
        {"a clock that went backwards starts the wait again",
         false,
         {{-100, false, false, P::Wait}, {4899, false, false, P::Wait}, {4900, false, false, P::EjectOverdue}}},
    };
    for (const auto& c : cases) {
        QuitWait wait(5000);
        // An idle poll must not start the dead-card count. If it did, the count would run from 0
        // and the second case would give up by 5999, where Wait is expected.
        EXPECT_EQ(wait.poll(0, true, true), P::Wait) << c.name << ": nothing waits yet";
        if (c.forJob)
            wait.forJob();
        else
            wait.forEject(0);
        for (const auto& poll : c.polls)
            EXPECT_EQ(wait.poll(poll.at, poll.jobRunning, poll.cardDead), poll.answer) << c.name << " at " << poll.at;
        // Each row includes the poll that ends its wait. Polls after that one answer Wait again,
        // so an ending is reported just once.
        EXPECT_FALSE(wait.waiting()) << c.name;
    }
    EXPECT_EQ(errorOf([] { QuitWait(-1); }), "quit wait: graceMs must not be negative");
}

} // namespace
} // namespace riffvault
