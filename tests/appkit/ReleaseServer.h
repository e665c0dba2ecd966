/*
 * Starts a Python script as a child process and gives tests the address it listens on and the
 * requests it has logged. The constructor blocks until the script has written its port to a file
 * in a new temporary folder, so running() is settled once construction ends. requests() rereads
 * the log at each call.
 */
#pragma once

#include "tests/support/MessageLoop.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

// A release server on 127.0.0.1 started by the test itself (tests/appkit/release_server.py).
// It stops when this object goes, after its own lifetime, or when the test program dies.
class ReleaseServer
{
public:
    ReleaseServer()
    {
        const auto script = juce::File (RIFFVAULT_TEST_DATA_DIR).getSiblingFile ("appkit").getChildFile ("release_server.py");
        const juce::File systemPython ("/usr/bin/python3");
        folder.createDirectory();
        const auto portFile = folder.getChildFile ("port");
        log = folder.getChildFile ("requests.log");
        juce::StringArray args { systemPython.existsAsFile() ? systemPython.getFullPathName() : "python3", script.getFullPathName(), "--port-file", portFile.getFullPathName(),
                                 "--log", log.getFullPathName(), "--lifetime", "120" };
        if (! process.start (args, 0))
            return;
        // Polls for up to 600 x 25 ms = 15 s. If the port file never appears, the text read is
        // empty and converts to 0, so running() is false.
        for (int i = 0; i < 600 && ! portFile.existsAsFile(); ++i)
            juce::Thread::sleep (25);
        port = portFile.loadFileAsString().getIntValue();
    }

    ~ReleaseServer()
    {
        // The child is stopped first because its log lies in the folder deleted next.
        if (process.isRunning())
            process.kill();
        folder.deleteRecursively();
    }

    bool running() const { return port > 0; }
    juce::String origin() const { return "http://127.0.0.1:" + juce::String (port); }

    // Every request so far, one parsed JSON object each (method, path, headers).
    juce::Array<juce::var> requests() const
    {
        juce::Array<juce::var> out;
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        for (const auto& line : lines)
            if (line.isNotEmpty())
                out.add (juce::JSON::parse (line));
        return out;
    }

private:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("release-server-" + juce::Uuid().toString());
    juce::File log;
    juce::ChildProcess process;
    int port = 0;
};

using riffvault::testing::pumpUntil;
