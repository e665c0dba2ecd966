#pragma once

#include <functional>
#include <memory>

namespace riffvault::app {

// While it lives, the requests the system sends to end the process (SIGTERM at log-out or shutdown,
// SIGINT from the terminal, SIGHUP when the terminal goes) reach `onQuit` on the message thread
// instead of ending the process where it stands: killed mid-job, a rewrite is left half-written and
// the card stays mounted, so the window's quit has to run, as its close button runs it. The
// handlers it replaced come back when it goes. Message thread only; one at a time.
class QuitSignals {
public:
    explicit QuitSignals(std::function<void()> onQuit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False where the signals could not be taken over; they then end the process as before.
    bool active() const;
    // The last of the signals that has reached the message thread; 0 while none has.
    int received() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace riffvault::app
