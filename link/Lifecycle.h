#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace riffvault {
namespace lifecycle {

// The pedal volume's lifecycle; values travel in snapshots and must not be renumbered.
enum class LifecycleState : std::int32_t { Disconnected = 0, Connected = 1, Ghost = 2, Ejecting = 3, Ejected = 4 };

// Codes other threads post to the pedal worker.
enum class PedalEvent : std::int32_t { VolumeGone = 0, EjectRequested = 1, EjectSucceeded = 2, EjectFailed = 3 };

// Verdict of the volume check: does the listed volume still answer reads?
enum class Backing : std::int32_t { Backed = 0, Ghost = 1, Unknown = 2 };

// "disconnected", "connected", ...; throws Error for a value outside the enumeration.
const char* stateName(LifecycleState state);

using EjectStarter = std::function<void(const std::string& root)>;

// Owned and changed by the pedal worker's thread only.
struct LifecycleStatus {
    LifecycleState state = LifecycleState::Disconnected;
    bool volumeGoneDuringEject = false;

    LifecycleState onScan(bool pedalVolumeFound, bool ghostVerdict);
    // EjectRequested calls the starter with the root of the last scan.
    void apply(PedalEvent event, const EjectStarter& ejectStarter = {}, const std::string& lastRoot = {});
    void completeEject(bool ok);
};

enum class QuitDecision : int { QuitNow = 0, DisconnectFirst = 1, WaitForEject = 2, AlreadyWaiting = 3 };

// Makes a quit wait for the eject. Message thread only.
struct QuitGate {
    std::function<void()> continuation;

    QuitDecision decide(LifecycleState state, std::function<void()> next);
    void fire();
    static std::function<void()> arm(std::function<void()> next);
};

enum class QuitPoll { Wait, JobEnded, CardDead, EjectOverdue };

// Paces a quit that must wait, on the owner's clock. Behind the job the worker runs it waits
// without bound while the card answers (stopping the job could cut a write in half), and gives up
// once the card has been judged dead for graceMs on end. Behind an eject it waits graceMs at most,
// whether the eject reports or not. Message thread only.
struct QuitWait {
    static constexpr std::int32_t Idle = 0;
    static constexpr std::int32_t ForJob = 1;
    static constexpr std::int32_t ForEject = 2;

    std::int64_t graceMs;
    std::int32_t phase = Idle;
    // ForEject: when the eject was asked. ForJob: since when the card has been dead; none while it answers.
    std::optional<std::int64_t> sinceMs;

    explicit QuitWait(std::int64_t graceMs);

    void forJob();
    void forEject(std::int64_t nowMs);
    // JobEnded, CardDead and EjectOverdue end the wait.
    QuitPoll poll(std::int64_t nowMs, bool jobRunning, bool cardDead);
    void end() { phase = Idle; }
    bool waiting() const { return phase != Idle; }
};

} // namespace lifecycle

using lifecycle::LifecycleState;
using lifecycle::LifecycleStatus;
using lifecycle::PedalEvent;
using lifecycle::QuitDecision;
using lifecycle::QuitGate;
using lifecycle::QuitPoll;
using lifecycle::QuitWait;

enum class ConnectPoll { Wait, Resend, GaveUp };

// Paces the message that asks the pedal to hand over its card. Message thread only; times are
// readings of the high-resolution millisecond counter.
struct ConnectAttempt {
    static constexpr std::int32_t Idle = 0;
    static constexpr std::int32_t Sending = 1;
    static constexpr std::int32_t VolumeArrived = 2;

    std::int64_t resendAfterMs;
    std::int32_t sendBudget;
    std::int32_t phase = Idle;
    std::int32_t sends = 0;
    std::int64_t lastSendMs = 0;

    ConnectAttempt(std::int64_t resendAfterMs, int sendBudget);

    void begin(std::int64_t nowMs);
    // Resend every resendAfterMs up to the budget, then GaveUp. Once a volume arrived nothing is
    // resent, and the attempt still gives up resendAfterMs × sendBudget after the last send
    // unless it is cancelled (the pedal was reported) first.
    ConnectPoll poll(std::int64_t nowMs);
    void noteVolumeArrived();
    void cancel();
    bool inFlight() const { return phase != Idle; }
};

} // namespace riffvault
