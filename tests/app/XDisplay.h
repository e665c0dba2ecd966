#pragma once

#include <sys/types.h>

namespace riffvault::testing {

// A client of the test's X display ($DISPLAY), standing in for the window manager a user has.
class XDisplay {
public:
    // Also creates the atoms a window manager's close button uses: the framework looks them up
    // only if they exist when it starts, and a bare X server has none until a client makes them.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool connected() const { return handle != nullptr; }
    // The top-level window with this title that the process pid shows; 0 when there is none yet.
    unsigned long windowOf(pid_t pid, const char* title);
    // What a window manager sends when the user clicks the close button.
    void askToClose(unsigned long window);

private:
    void* handle = nullptr; // the Xlib display, kept out of this header
};

} // namespace riffvault::testing
