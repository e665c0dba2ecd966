/*
 * Starts a private X server as a child process and acts on a display as a plain Xlib client. The
 * server's display name is read from the child's standard output; a client opened on that name
 * looks up a program's window by pid and title and can ask it to close. A failed connection leaves
 * a null handle, and window 0 stands for "none", so a lookup's result can go straight into the
 * close request.
 */
#include "tests/app/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace riffvault::testing {
namespace {

// A program makes short-lived windows of its own before its main one; only that one has the title.
bool isShownWithTitle(Display* display, Window window, const char* title)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    XTextProperty name;
    if (XGetWMName(display, window, &name) == 0 || name.value == nullptr)
        return false;
    const bool same = std::strcmp(reinterpret_cast<const char*>(name.value), title) == 0;
    XFree(name.value);
    return same;
}

} // namespace

XServer::XServer()
    // It writes the number of the display it took once it accepts clients, keeps its atoms when
    // the last client goes, and ends with the test even when the test crashes.
    : server({ "setpriv", "--pdeathsig", "TERM", "--", "Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp",
               "-screen", "0", "1280x800x24" })
{
    // Up to 200 rounds of 50 ms, about ten seconds. Waiting for the newline keeps a half-written
    // number, such as "1" of "12", from being taken. If the server ends or stays silent, the name
    // stays empty and running() is false.
    for (int i = 0; i < 200 && server.running(); ++i) {
        if (const auto out = server.standardOutput(); out.find('\n') != std::string::npos) {
            name = ":" + out.substr(0, out.find('\n'));
            return;
        }
        server.waitForExit(50);
    }
}

XDisplay::XDisplay(const std::string& name) : handle(XOpenDisplay(name.c_str()))
{
    auto* display = static_cast<Display*>(handle);
    if (display == nullptr)
        return;
    XInternAtom(display, "WM_PROTOCOLS", False);
    XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Waits until the server has handled the requests, so a program started after this constructor
    // finds both atoms.
    XSync(display, False);
}

XDisplay::~XDisplay()
{
    if (handle != nullptr)
        XCloseDisplay(static_cast<Display*>(handle));
}

unsigned long XDisplay::windowOf(pid_t pid, const char* title)
{
    auto* display = static_cast<Display*>(handle);
    if (display == nullptr)
        return 0;
    // True looks the atom up without creating it: if nobody has made it, no window can carry a
    // pid.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data)
                == Success
            && data != nullptr) {
            // Xlib hands out 32-bit properties as an array of long, which is 8 bytes wide on
            // 64-bit Linux, hence the cast to unsigned long.
            if (format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid
                && isShownWithTitle(display, children[i], title))
                found = children[i];
            XFree(data);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

void XDisplay::askToClose(unsigned long window)
{
    auto* display = static_cast<Display*>(handle);
    if (display == nullptr || window == 0)
        return;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // The event is only queued until the connection is flushed, and no later request may come to
    // do it.
    XFlush(display);
}

} // namespace riffvault::testing
