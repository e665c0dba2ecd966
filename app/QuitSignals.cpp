#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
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

extern "C" void wakeForQuit(int signal)
{
    const int savedErrno = errno;
    if (const int fd = wakeFd.load(); fd >= 0) {
        const auto byte = static_cast<char>(signal);
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// Made once and never closed: a handler still running on another thread while the handlers are put
// back may write after that, and it must write into this pipe, never into a file that took its number.
const int* wakePipe()
{
    static const auto made = [] {
        std::array<int, 2> fds { -1, -1 };
        if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            fds = { -1, -1 };
        return fds;
    }();
    return made[0] >= 0 ? made.data() : nullptr;
}

void drain(int fd, int& last)
{
    char bytes[64];
    for (ssize_t count; (count = ::read(fd, bytes, sizeof bytes)) > 0;)
        last = static_cast<unsigned char>(bytes[count - 1]);
}

} // namespace

struct QuitSignals::State {
    std::function<void()> onQuit;
    const int* pipe = nullptr;
    struct sigaction previous[std::size(handled)] {};
    bool installed = false;
    int received = 0;
};

QuitSignals::QuitSignals(std::function<void()> onQuit) : state(std::make_unique<State>())
{
    state->onQuit = std::move(onQuit);
    if (wakeFd.load() >= 0 || (state->pipe = wakePipe()) == nullptr)
        return;
    // What came after an earlier owner had gone was meant for that one.
    int stale = 0;
    drain(state->pipe[0], stale);
    juce::LinuxEventLoop::registerFdCallback(state->pipe[0], [s = state.get()](int fd) {
        int last = 0;
        drain(fd, last);
        if (last == 0)
            return;
        s->received = last;
        // Every signal that came meanwhile is one request; a second one while the quit waits is
        // the quit's own business.
        if (s->onQuit)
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
    if (!state->installed)
        return;
    for (std::size_t i = 0; i < std::size(handled); ++i)
        ::sigaction(handled[i], &state->previous[i], nullptr);
    wakeFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback(state->pipe[0]);
}

bool QuitSignals::active() const
{
    return state->installed;
}

int QuitSignals::received() const
{
    return state->received;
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
int QuitSignals::received() const
{
    return 0;
}

#endif

} // namespace riffvault::app
