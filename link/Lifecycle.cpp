/*
 * Tracks whether the pedal's volume is usable and paces the waits around connecting, ejecting and
 * quitting. Scans and posted events both move LifecycleStatus, but once an eject has started only
 * its outcome ends the Ejecting state. QuitGate reads that state to choose between quitting at
 * once and holding a continuation until fire() runs it. QuitWait and ConnectAttempt own no timer:
 * the caller passes in the time at each poll and acts on the answer.
 */
#include "link/Lifecycle.h"

#include "pedal/Error.h"

namespace riffvault {
namespace lifecycle {

const char* stateName(LifecycleState state)
{
    switch (state) {
    case LifecycleState::Disconnected: return "disconnected";
    case LifecycleState::Connected: return "connected";
    case LifecycleState::Ghost: return "ghost";
    case LifecycleState::Ejecting: return "ejecting";
    case LifecycleState::Ejected: return "ejected";
    }
    throw Error("unknown lifecycle state");
}

LifecycleState LifecycleStatus::onScan(bool pedalVolumeFound, bool ghostVerdict)
{
    stateName(state); // rejects a corrupted state before it is acted on
    if (state == LifecycleState::Ejecting)
        return state; // the eject's outcome decides, not a scan racing it
    // A scan that finds nothing leaves Ejected as it is, so a finished eject stays visible until
    // VolumeGone arrives or a volume is found again.
    if (pedalVolumeFound)
        state = ghostVerdict ? LifecycleState::Ghost : LifecycleState::Connected;
    else if (state == LifecycleState::Connected || state == LifecycleState::Ghost)
        state = LifecycleState::Disconnected;
    return state;
}

void LifecycleStatus::apply(PedalEvent event, const EjectStarter& ejectStarter, const std::string& lastRoot)
{
    switch (event) {
    case PedalEvent::VolumeGone:
        stateName(state);
        if (state == LifecycleState::Connected)
            state = LifecycleState::Ghost;
        else if (state == LifecycleState::Ejecting)
            volumeGoneDuringEject = true;
        else if (state == LifecycleState::Ejected)
            state = LifecycleState::Disconnected;
        return;
    case PedalEvent::EjectRequested:
        if (state != LifecycleState::Connected)
            throw Error(std::string("eject requested while ") + stateName(state)
                        + " \xE2\x80\x94 eject is only legal while connected");
        // Set before the starter runs, so an outcome reported from inside that call already finds
        // an eject in flight. The flag is cleared with it, or a removal seen during an earlier
        // eject would colour this one.
        state = LifecycleState::Ejecting;
        volumeGoneDuringEject = false;
        // Ejecting with nothing in flight would wait for an outcome that never comes.
        if (!ejectStarter) {
            state = LifecycleState::Connected;
            throw Error("eject requested but no eject starter is wired");
        }
        try {
            ejectStarter(lastRoot);
        } catch (...) {
            // Nothing was started, so the state goes back and a later request is legal again; the
            // caller still gets the starter's own exception.
            state = LifecycleState::Connected;
            throw;
        }
        return;
    case PedalEvent::EjectSucceeded:
        completeEject(true);
        return;
    case PedalEvent::EjectFailed:
        completeEject(false);
        return;
    }
    // Codes from a newer sender are ignored.
}

void LifecycleStatus::completeEject(bool ok)
{
    if (state != LifecycleState::Ejecting)
        throw Error(std::string("eject completion while ") + stateName(state)
                    + " \xE2\x80\x94 no eject was in flight");
    // With the volume already gone, success means Disconnected, because no further removal will
    // come to move Ejected on; failure then means Ghost rather than Connected.
    if (ok)
        state = volumeGoneDuringEject ? LifecycleState::Disconnected : LifecycleState::Ejected;
    else
        state = volumeGoneDuringEject ? LifecycleState::Ghost : LifecycleState::Connected;
}

QuitDecision QuitGate::decide(LifecycleState state, std::function<void()> next)
{
    // The first quit wins: while one is held, a later continuation is dropped without being called
    // or stored.
    if (continuation)
        return QuitDecision::AlreadyWaiting;
    switch (state) {
    case LifecycleState::Disconnected:
    case LifecycleState::Ghost:
    case LifecycleState::Ejected:
        // Here next is neither stored nor called; quitting is left to the caller.
        return QuitDecision::QuitNow;
    case LifecycleState::Connected:
        continuation = arm(std::move(next));
        return QuitDecision::DisconnectFirst;
    case LifecycleState::Ejecting:
        continuation = arm(std::move(next));
        return QuitDecision::WaitForEject;
    }
    throw Error("unknown lifecycle state");
}

void QuitGate::fire()
{
    if (!continuation)
        return;
    // Moved out and cleared before the call, so the continuation may itself call decide() and arm
    // the gate anew. The explicit null matters because a moved-from std::function has an
    // unspecified value.
    auto next = std::move(continuation);
    continuation = nullptr;
    next();
}

std::function<void()> QuitGate::arm(std::function<void()> next)
{
    if (!next)
        throw Error("quit gate armed without a continuation");
    return next;
}

QuitWait::QuitWait(std::int64_t grace) : graceMs(grace)
{
    if (graceMs < 0)
        throw Error("quit wait: graceMs must not be negative");
}

void QuitWait::forJob()
{
    phase = ForJob;
    // No start time yet: the grace runs from the first poll that finds the card dead, not from
    // here.
    sinceMs.reset();
}

void QuitWait::forEject(std::int64_t nowMs)
{
    phase = ForEject;
    sinceMs = nowMs;
}

QuitPoll QuitWait::poll(std::int64_t nowMs, bool jobRunning, bool cardDead)
{
    // A clock that went backwards starts the wait again from now.
    auto overdue = [&] {
        if (!sinceMs || nowMs < *sinceMs)
            sinceMs = nowMs;
        // With graceMs 2000 and a first dead poll at 5000, a poll at 6999 still waits and one at
        // 7000 is overdue.
        return nowMs - *sinceMs >= graceMs;
    };
    switch (phase) {
    case ForJob:
        if (!jobRunning) {
            phase = Idle;
            return QuitPoll::JobEnded;
        }
        if (!cardDead) {
            sinceMs.reset(); // one answer and the job is waited for again
            return QuitPoll::Wait;
        }
        if (!overdue())
            return QuitPoll::Wait;
        phase = Idle;
        return QuitPoll::CardDead;
    case ForEject:
        // The job and card arguments play no part here; only the time since forEject counts.
        if (!overdue())
            return QuitPoll::Wait;
        phase = Idle;
        return QuitPoll::EjectOverdue;
    default:
        return QuitPoll::Wait;
    }
}

} // namespace lifecycle

ConnectAttempt::ConnectAttempt(std::int64_t resendAfter, int budget)
    : resendAfterMs(resendAfter), sendBudget(budget)
{
    if (resendAfterMs <= 0)
        throw Error("connect attempt: resendAfterMs must be positive");
    if (sendBudget < 1)
        throw Error("connect attempt: sendBudget must be at least 1");
}

void ConnectAttempt::begin(std::int64_t nowMs)
{
    if (phase != Idle)
        throw Error("connect attempt already in flight");
    phase = Sending;
    // The caller's first send counts against the budget, so a budget of 3 leaves two Resend
    // answers.
    sends = 1;
    lastSendMs = nowMs;
}

ConnectPoll ConnectAttempt::poll(std::int64_t nowMs)
{
    if (phase == Idle)
        return ConnectPoll::Wait;
    if (nowMs < lastSendMs)
        throw Error("connect attempt: the clock went backwards");
    const auto waited = nowMs - lastSendMs;
    if (phase == VolumeArrived) {
        // Some volume arrived, but it may be a USB stick or a ghost: the attempt still ends,
        // after as long again as all its sends could have taken, unless the pedal is reported.
        if (waited < resendAfterMs * sendBudget)
            return ConnectPoll::Wait;
        phase = Idle;
        return ConnectPoll::GaveUp;
    }
    // With 1000 ms and a budget of 3, begun at 0 and polled on time, Resend comes at 1000 and 2000
    // and GaveUp at 3000.
    if (waited < resendAfterMs)
        return ConnectPoll::Wait;
    if (sends < sendBudget) {
        ++sends;
        lastSendMs = nowMs;
        return ConnectPoll::Resend;
    }
    phase = Idle;
    return ConnectPoll::GaveUp;
}

void ConnectAttempt::noteVolumeArrived()
{
    // lastSendMs stays put, so the longer wait counts from the last send, not the arrival. In that
    // example, a volume arriving at 1200 moves GaveUp to 4000. Arrivals while idle are ignored.
    if (phase == Sending)
        phase = VolumeArrived;
}

void ConnectAttempt::cancel() { phase = Idle; }

} // namespace riffvault
