/*
 * Plays a volume platform from memory: setters store outcomes, the VolumePlatform overrides answer
 * from them, and eject steps are logged as text for a test to read back. One non-recursive mutex
 * guards the shared state, so code that holds it must not call step(), removeDrive() or another
 * method that locks. Handles and watches refer back to the platform, which must outlive them. Time
 * is a stored value moved by advance() and sleepUntil(), while hung reads block their thread for
 * real.
 */
#include "link/platform/FakeVolumePlatform.h"

#include <algorithm>

namespace riffvault::app {
namespace fs = std::filesystem;

// The handle openVolume gives out; it logs its steps to the platform and answers from the script.
// It stands outside the unnamed namespace because the platform's friend declaration names
// riffvault::app::FakeVolume.
class FakeVolume final : public VolumeHandle {
public:
    FakeVolume(FakeVolumePlatform& platform, std::string drive) : platform_(platform), drive_(std::move(drive)) {}
    // Logged whenever the handle goes, so a failed lock or dismount still ends in "close".
    ~FakeVolume() override { platform_.step("close"); }

    int lock() override
    {
        std::lock_guard<std::mutex> guard(platform_.mutex);
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(platform_.clock - platform_.origin);
        // Pushed directly, since step() would lock the mutex already held here. The time is
        // relative to origin: a retry after one 400 ms sleep logs "lock @400ms".
        platform_.steps.push_back("lock @" + std::to_string(at.count()) + "ms");
        // The count runs on across handles until setEject resets it. With lockFailures = 2, tries
        // 0 and 1 return lockError and the third returns 0.
        return platform_.locksTried++ < platform_.script.lockFailures ? platform_.script.lockError : 0;
    }
    // A dismounted volume is no longer listed among the drives; no notice says so.
    int dismount() override
    {
        // answer() has released the mutex by the time it returns, so removeDrive can take it.
        const int error = answer("dismount", platform_.script.dismountError);
        if (error == 0)
            platform_.removeDrive(drive_);
        return error;
    }
    int allowRemoval() override { return answer("allow", platform_.script.allowRemovalError); }
    int eject() override { return answer("eject", platform_.script.ejectError); }

private:
    // Taking the error by reference delays reading the script's field until the mutex is held; by
    // value, it would be read at the call, without the lock.
    int answer(const char* name, const int& error)
    {
        platform_.step(name);
        std::lock_guard<std::mutex> guard(platform_.mutex);
        return error;
    }

    FakeVolumePlatform& platform_;
    std::string drive_;
};

namespace {

// The length of root when the path lies within it, else 0.
std::size_t within(const std::string& text, const std::string& root)
{
    // The character after the root must be a separator unless the root ends in one: "/E" holds
    // "/E" and "/E/ROLAND" but not "/EX".
    const bool inside = !root.empty() && text.compare(0, root.size(), root) == 0
                        && (text.size() == root.size() || text[root.size()] == '/' || root.back() == '/');
    return inside ? root.size() : 0;
}

// The (root, value) entry whose root holds the path most deeply; null when none holds it.
template <typename Entries>
const typename Entries::value_type* deepest(const Entries& entries, const std::string& text)
{
    // Points into the caller's container, so the caller keeps the mutex until it has copied the
    // value. For "/E/ROLAND" with roots "/" and "/E", the depths are 1 and 2 and "/E" wins; on a
    // tie the earlier entry stays.
    const typename Entries::value_type* best = nullptr;
    std::size_t depth = 0;
    for (const auto& entry : entries)
        if (const auto d = within(text, entry.first); d > depth) {
            depth = d;
            best = &entry;
        }
    return best;
}

} // namespace

// Stops the notices when the watcher goes, as a real watch would.
class FakeWatch final : public VolumePlatform::Watch {
public:
    explicit FakeWatch(FakeVolumePlatform& platform) : platform_(platform) {}
    ~FakeWatch() override
    {
        std::lock_guard<std::mutex> guard(platform_.mutex);
        // A notice whose copy was taken before this can still run afterwards.
        platform_.notices = {};
    }

private:
    FakeVolumePlatform& platform_;
};

void FakeVolumePlatform::addDrive(const std::string& root, DriveType type)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Order of adding is the order driveRoots returns. Duplicates are not merged: setDriveType and
    // removeDrive act on every match, driveType answers from the first.
    drives.emplace_back(root, type);
}

void FakeVolumePlatform::setVolumeLabel(const std::string& root, std::string label)
{
    std::lock_guard<std::mutex> guard(mutex);
    labels[root] = std::move(label);
}

void FakeVolumePlatform::setDriveType(const std::string& root, DriveType type)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (auto& drive : drives)
        if (drive.first == root)
            drive.second = type;
}

void FakeVolumePlatform::removeDrive(const std::string& root)
{
    std::lock_guard<std::mutex> guard(mutex);
    drives.erase(std::remove_if(drives.begin(), drives.end(), [&](const auto& d) { return d.first == root; }), drives.end());
}

void FakeVolumePlatform::setRead(const std::string& file, Read outcome)
{
    std::lock_guard<std::mutex> guard(mutex);
    reads[file] = outcome;
}

void FakeVolumePlatform::releaseHungReads(bool answered)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A count rather than a flag, so a release frees the reads already waiting, while a read
        // that starts later hangs until the next one.
        ++releases;
        releasedAnswered = answered;
    }
    hungReadsReleased.notify_all();
    changed.notify_all();
}

void FakeVolumePlatform::setEject(EjectScript s)
{
    std::lock_guard<std::mutex> guard(mutex);
    script = s;
    // Lets the new script's lockFailures count from its first try; the steps logged so far stay.
    locksTried = 0;
}

void FakeVolumePlatform::setErrorText(int code, std::string text)
{
    std::lock_guard<std::mutex> guard(mutex);
    errorTexts[code] = std::move(text);
}

void FakeVolumePlatform::setStepHelp(int code, std::string text)
{
    std::lock_guard<std::mutex> guard(mutex);
    helpTexts[code] = std::move(text);
}

void FakeVolumePlatform::advance(std::chrono::milliseconds step)
{
    std::lock_guard<std::mutex> guard(mutex);
    clock += step;
}

// A copy, so that a notice runs without the lock the watcher's callbacks may need.
VolumePlatform::Notices FakeVolumePlatform::currentNotices() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return notices;
}

// Calls the watcher on the caller's thread and leaves the drive list alone; a test that wants the
// drive listed also calls addDrive. The same split holds for remove and removeDrive.
void FakeVolumePlatform::arrive(const std::vector<std::string>& came)
{
    if (const auto copy = currentNotices(); copy.volumeArrived)
        copy.volumeArrived(came);
}

void FakeVolumePlatform::remove(const std::vector<std::string>& gone)
{
    if (const auto copy = currentNotices(); copy.volumesRemoved)
        copy.volumesRemoved(gone);
}

int FakeVolumePlatform::readsStarted(const std::string& file) const
{
    std::lock_guard<std::mutex> guard(mutex);
    const auto it = started.find(file);
    return it == started.end() ? 0 : it->second;
}

bool FakeVolumePlatform::waitForReadsStarted(const std::string& file, int count) const
{
    std::unique_lock<std::mutex> guard(mutex);
    // The limit is real time, not the scripted clock. The count covers all reads of the file since
    // the platform was made, and false means it was not reached in time.
    return changed.wait_for(guard, std::chrono::seconds(1), [&] {
        const auto it = started.find(file);
        return it != started.end() && it->second >= count;
    });
}

std::vector<std::string> FakeVolumePlatform::ejectSteps() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return steps;
}

VolumePlatform::Clock::duration FakeVolumePlatform::elapsed() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return clock - origin;
}

std::vector<fs::path> FakeVolumePlatform::driveRoots()
{
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<fs::path> roots;
    for (const auto& drive : drives)
        roots.emplace_back(drive.first);
    return roots;
}

std::string FakeVolumePlatform::driveOf(const fs::path& path)
{
    std::lock_guard<std::mutex> guard(mutex);
    // The path is normalised but the stored roots are compared as given: "/E/x/../y" is looked up
    // as "/E/y".
    const auto* drive = deepest(drives, path.lexically_normal().string());
    return drive != nullptr ? drive->first : std::string();
}

std::string FakeVolumePlatform::volumeLabel(const fs::path& path)
{
    std::lock_guard<std::mutex> guard(mutex);
    const auto* label = deepest(labels, path.lexically_normal().string());
    return label != nullptr ? label->second : std::string();
}

// Needs the exact root, unlike driveOf, which accepts paths within it. A drive that was removed or
// dismounted answers NoRootDir.
DriveType FakeVolumePlatform::driveType(const std::string& drive)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto& d : drives)
        if (d.first == drive)
            return d.second;
    return DriveType::NoRootDir;
}

bool FakeVolumePlatform::probeRead(const std::string& file)
{
    std::unique_lock<std::mutex> guard(mutex);
    // Counted before any wait, so waitForReadsStarted can see a read that hangs.
    ++started[file];
    changed.notify_all();
    // Files without a setting succeed. The outcome is copied, so a later setRead does not change a
    // read already under way.
    auto outcome = reads.count(file) ? reads[file] : Read::Succeed;
    if (outcome == Read::Hang) {
        // Remembering the current count makes the wait ignore earlier releases and spurious
        // wake-ups: a read that begins at 3 goes on once the count differs from 3.
        const int release = releases;
        hungReadsReleased.wait(guard, [&] { return releases != release; });
        outcome = releasedAnswered ? Read::Succeed : Read::Fail;
    }
    guard.unlock();
    changed.notify_all();
    return outcome == Read::Succeed;
}

std::unique_ptr<VolumeHandle> FakeVolumePlatform::openVolume(const std::string& drive, int& error)
{
    // Must come before the guard, as step() takes the same mutex. A refused open is therefore
    // logged too, but has no "close" because no handle was made.
    step("open " + drive);
    std::lock_guard<std::mutex> guard(mutex);
    if (script.openError != 0) {
        error = script.openError;
        return nullptr;
    }
    return std::make_unique<FakeVolume>(*this, drive);
}

std::string FakeVolumePlatform::errorText(int code)
{
    std::lock_guard<std::mutex> guard(mutex);
    const auto it = errorTexts.find(code);
    return it == errorTexts.end() ? std::string() : it->second;
}

// The code is ignored: the script decides for the whole eject whether ejectVolume keeps trying or
// stops at the first failed lock.
bool FakeVolumePlatform::lockHeldForNow(int)
{
    std::lock_guard<std::mutex> guard(mutex);
    return !script.lockRefused;
}

// Help is looked up by code alone, so the same text answers for whichever step failed with it.
std::string FakeVolumePlatform::stepHelp(EjectStep, int code)
{
    std::lock_guard<std::mutex> guard(mutex);
    const auto it = helpTexts.find(code);
    return it == helpTexts.end() ? std::string() : it->second;
}

VolumePlatform::Clock::time_point FakeVolumePlatform::now()
{
    std::lock_guard<std::mutex> guard(mutex);
    return clock;
}

void FakeVolumePlatform::sleepUntil(Clock::time_point when)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Returns at once with the clock moved on. The maximum keeps time from running backwards: at
    // 1000 ms, a sleep until 400 ms leaves it at 1000.
    clock = std::max(clock, when);
}

std::unique_ptr<VolumePlatform::Watch> FakeVolumePlatform::watch(Notices n)
{
    std::lock_guard<std::mutex> guard(mutex);
    // There is one set of notices, so a second watch replaces the first one's callbacks.
    notices = std::move(n);
    return std::make_unique<FakeWatch>(*this);
}

void FakeVolumePlatform::step(const std::string& text)
{
    std::lock_guard<std::mutex> guard(mutex);
    steps.push_back(text);
}

} // namespace riffvault::app
