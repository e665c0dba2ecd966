#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#endif

namespace riffvault::app {

#if JUCE_LINUX || JUCE_BSD
namespace {

constexpr int handled[] = { SIGTERM, SIGINT, SIGHUP };

// The handler may only write: the pipe wakes the message loop, which does the quitting.
std::atomic<int> wakeFd{ -1 };
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

extern "C" void wakeForQuit(int)
{
    const int savedErrno = errno;
    if (const int fd = wakeFd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

struct QuitSignals::State {
    std::function<void()> onQuit;
    int pipe[2] = { -1, -1 };
    struct sigaction previous[std::size(handled)] {};
    bool installed = false;
};

QuitSignals::QuitSignals(std::function<void()> onQuit) : state(std::make_unique<State>())
{
    state->onQuit = std::move(onQuit);
    if (wakeFd.load() >= 0 || ::pipe2(state->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(state->pipe[0], [s = state.get()](int fd) {
        char bytes[64];
        bool asked = false;
        while (::read(fd, bytes, sizeof bytes) > 0)
            asked = true;
        // Every signal that came meanwhile is one request; a second one while the quit waits is
        // the quit's own business.
        if (asked && s->onQuit)
            s->onQuit();
    });
    wakeFd = state->pipe[1];
    struct sigaction action {};
    action.sa_handler = wakeForQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        ::sigaction(handled[i], nullptr, &state->previous[i]);
        // One the starter chose to ignore stays ignored (nohup: the window outlives its terminal).
        if (state->previous[i].sa_handler != SIG_IGN)
            ::sigaction(handled[i], &action, nullptr);
    }
    state->installed = true;
}

QuitSignals::~QuitSignals()
{
    if (state->installed) {
        for (std::size_t i = 0; i < std::size(handled); ++i)
            ::sigaction(handled[i], &state->previous[i], nullptr);
        wakeFd = -1;
        juce::LinuxEventLoop::unregisterFdCallback(state->pipe[0]);
    }
    for (const int fd : state->pipe)
        if (fd >= 0)
            ::close(fd);
}

bool QuitSignals::active() const
{
    return state->installed;
}

#else

// Elsewhere the system asks a window to close through the window itself.
struct QuitSignals::State {};

QuitSignals::QuitSignals(std::function<void()>) : state(std::make_unique<State>()) {}
QuitSignals::~QuitSignals() = default;
bool QuitSignals::active() const
{
    return false;
}

#endif

} // namespace riffvault::app
