#pragma once

#include "tests/app/Program.h"

#include <sys/types.h>

#include <string>

namespace riffvault::testing {

// An X server of the test's own, which any user may draw on. The windows of the programs a test
// starts stay off the display the other tests share: a focused window that goes while a
// framework program asks about it ends that program with an X error.
class XServer {
public:
    XServer();
    ~XServer() { server.terminate(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool running() { return server.running() && !name.empty(); }
    std::string name; // ":N", for DISPLAY

private:
    Program server;
};

// A client of an X display, standing in for the window manager a user has.
class XDisplay {
public:
    // Also creates the atoms a window manager's close button uses: the framework looks them up
    // only if they exist when it starts, and a bare X server has none until a client makes them.
    explicit XDisplay(const std::string& name);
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
