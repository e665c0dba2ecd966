#include "tests/support/TestDisplay.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>

namespace riffvault::testing {
namespace {

// Xlib's default handler ends the process on any X error. The framework replaces it only in a
// standalone application, whose handler lets the error pass; a test program gets the same, and
// says what it let pass.
int reportAndGoOn(Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error let pass: %s (request %d, resource 0x%lx)\n", text, event->request_code,
                 event->resourceid);
    return 0;
}

} // namespace

TestDisplay::TestDisplay()
{
    XSetErrorHandler(reportAndGoOn);
    // Without a window manager the display lacks atoms that the framework looks up only if they
    // exist when it starts, and its windows would lack what they name (a close button's protocol
    // among them). Interned on a connection kept open, so the server never resets and forgets them.
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                              "_NET_WM_STATE_FULLSCREEN" })
        XInternAtom(display, name, False);
    XSync(display, False);
    keeper = display;
}

// Closed, so the connection is not left for the leak checker to find.
TestDisplay::~TestDisplay()
{
    if (keeper != nullptr)
        XCloseDisplay(static_cast<Display*>(keeper));
}

} // namespace riffvault::testing
