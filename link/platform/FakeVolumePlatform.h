#pragma once

#include "link/platform/VolumePlatform.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace riffvault::app {

// A scripted platform for tests: drives with types, reads that succeed, fail or hang until
// released, eject steps that fail on cue, notices on demand and a clock that moves only when
// told (sleeping moves it at once). Safe to use from the threads the code under test starts.
class FakeVolumePlatform final : public VolumePlatform {
public:
    enum class Read { Succeed, Fail, Hang };

    struct EjectScript {
        int openError = 0;
        int lockFailures = 0; // the first k lock calls fail with lockError
        int lockError = 0;
        int dismountError = 0;
        int allowRemovalError = 0;
        int ejectError = 0;
        bool lockRefused = false; // lockError is for good, not something holding the volume for now
    };

    // Scripting, from the test's thread.
    void addDrive(const std::string& root, DriveType type);
    void setDriveType(const std::string& root, DriveType type);
    void removeDrive(const std::string& root);
    void setRead(const std::string& file, Read outcome);
    // The reads held back end in an error, as on a device that went; `answered`: they come back
    // with their data, as on a card that was only slow.
    void releaseHungReads(bool answered = false);
    void setEject(EjectScript script);
    void setErrorText(int code, std::string text);
    // What the platform says helps after a step failed with this code.
    void setStepHelp(int code, std::string text);
    // The label of the file system mounted at root; paths within it have it too.
    void setVolumeLabel(const std::string& root, std::string label);
    void advance(std::chrono::milliseconds step);
    // Notices of drives that came or went; an arrival naming none is some other volume's.
    void arrive(const std::vector<std::string>& drives = {});
    void remove(const std::vector<std::string>& drives);

    // Observation.
    int readsStarted(const std::string& file) const;
    // Blocks until that many reads of the file have begun (or a second of real time passed).
    bool waitForReadsStarted(const std::string& file, int count) const;
    // Steps of the ejects so far, e.g. "open /E", "lock @400ms", "dismount", "allow", "eject", "close".
    std::vector<std::string> ejectSteps() const;
    Clock::duration elapsed() const;

    // VolumePlatform
    std::vector<std::filesystem::path> driveRoots() override;
    std::string driveOf(const std::filesystem::path& path) override;
    DriveType driveType(const std::string& drive) override;
    std::string volumeLabel(const std::filesystem::path& path) override;
    bool probeRead(const std::string& file) override;
    std::unique_ptr<VolumeHandle> openVolume(const std::string& drive, int& error) override;
    std::string errorText(int code) override;
    bool lockHeldForNow(int code) override;
    std::string stepHelp(EjectStep step, int code) override;
    Clock::time_point now() override;
    void sleepUntil(Clock::time_point when) override;
    std::unique_ptr<Watch> watch(Notices notices) override;

private:
    friend class FakeVolume;
    friend class FakeWatch;
    void step(const std::string& text);
    Notices currentNotices() const;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Only a release wakes a hung read, as only the device's answer wakes a read stuck in the kernel.
    std::condition_variable hungReadsReleased;
    std::vector<std::pair<std::string, DriveType>> drives;
    std::map<std::string, Read> reads;
    std::map<std::string, int> started;
    int releases = 0;
    bool releasedAnswered = false;
    EjectScript script;
    int locksTried = 0;
    std::map<int, std::string> errorTexts;
    std::map<int, std::string> helpTexts;
    std::map<std::string, std::string> labels;
    std::vector<std::string> steps;
    Clock::time_point origin{std::chrono::hours(1)};
    Clock::time_point clock = origin;
    Notices notices;
};

} // namespace riffvault::app
