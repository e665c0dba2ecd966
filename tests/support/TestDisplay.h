#pragma once

namespace riffvault::testing {

// The X display ($DISPLAY) a test program's windows go to, made ready as a desktop session has it.
// Built in main before the framework starts and kept until the tests are done; without a display
// it does nothing.
class TestDisplay {
public:
    TestDisplay();
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

private:
    void* keeper = nullptr; // the Xlib display, kept out of this header
};

} // namespace riffvault::testing
