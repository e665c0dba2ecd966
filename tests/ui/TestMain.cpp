#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace {

// Without a window manager the display lacks atoms the framework's windows name, and the first window
// would end the program with an X error. Interned before the framework reads them, on a connection
// kept open so the display server does not reset and forget them.
// Closed once the tests are done, so the connection is not left for the leak checker to find.
struct AtomsKeeper {
    using Close = int (*)(void*);
    void* display = nullptr;
    Close close = nullptr;
    ~AtomsKeeper()
    {
        if (display != nullptr && close != nullptr)
            close(display);
    }
};

AtomsKeeper internWindowManagerAtoms()
{
    auto* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return {};
    using Open = void* (*)(const char*);
    using Intern = unsigned long (*)(void*, const char*, int);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<Intern>(dlsym(x11, "XInternAtom"));
    auto close = reinterpret_cast<AtomsKeeper::Close>(dlsym(x11, "XCloseDisplay"));
    if (open == nullptr || intern == nullptr || close == nullptr)
        return {};
    if (auto* display = open(nullptr)) {
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE_SKIP_TASKBAR",
                                 "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                 "_NET_WM_STATE_FULLSCREEN"})
            intern(display, name, 0);
        return {display, close};
    }
    return {};
}


} // namespace

// Views, their timers and drag-and-drop need the framework and a message thread.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    auto atomsKeeper = internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
