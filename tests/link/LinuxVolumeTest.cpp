#include "link/DeviceWatcher.h"
#include "link/PedalWorker.h"
#include "link/VolumeEject.h"
#include "link/platform/LinuxVolumePlatform.h"
#include "pedal/Volume.h"
#include "tests/support/LoopCard.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ReadThrottle.h"
#include "tests/support/Strace.h"
#include "tests/support/TmpfsFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace riffvault::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path uniqueFolder(const std::string& stem)
{
    std::random_device random;
    auto folder = fs::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(folder);
    return folder;
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The outcome of an asynchronous eject; (false, "no outcome") when none came within 10 seconds.
std::pair<bool, std::string> ejectAndWait(const fs::path& root, std::shared_ptr<VolumePlatform> platform)
{
    auto outcome = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = outcome->get_future();
    ejectVolumeAsync(root, [outcome](bool ok, std::string message) { outcome->set_value({ok, message}); }, std::move(platform));
    if (future.wait_for(10s) != std::future_status::ready)
        return {false, "no outcome"};
    return future.get();
}

// Collects the notices of a platform watch, for the test's thread to wait on.
struct NoticeLog {
    std::mutex mutex;
    std::condition_variable changed;
    int arrivals = 0;
    std::vector<std::string> arrived;
    std::vector<std::string> removed;

    VolumePlatform::Notices notices()
    {
        return {[this](const std::vector<std::string>& drives) {
                    std::lock_guard<std::mutex> guard(mutex);
                    ++arrivals;
                    arrived.insert(arrived.end(), drives.begin(), drives.end());
                    changed.notify_all();
                },
                [this](const std::vector<std::string>& drives) {
                    std::lock_guard<std::mutex> guard(mutex);
                    removed.insert(removed.end(), drives.begin(), drives.end());
                    changed.notify_all();
                }};
    }
    // What was seen so far (arrivals, removed drives), read under the lock.
    std::pair<int, std::vector<std::string>> seen()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return {arrivals, removed};
    }
    std::vector<std::string> arrivedDrives()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return arrived;
    }
    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, 5s, done);
    }
};

TEST(MountInfo, ParsesTheKernelsLines)
{
    const std::string text = "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
                             "98 30 8:17 / /media/me/RC\\0405 rw,nosuid shared:1 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
                             "not a mount line\n"
                             "99 30 7:0 /sub /mnt/back\\134slash rw - ext4 /dev/loop0 rw";
    const auto entries = mounts::parseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPoint, "/proc");
    EXPECT_EQ(entries[0].major, 0u);
    const auto& pedal = entries[1];
    EXPECT_EQ(pedal.id, 98);
    EXPECT_EQ(pedal.parent, 30);
    EXPECT_EQ(pedal.major, 8u);
    EXPECT_EQ(pedal.minor, 17u);
    EXPECT_EQ(pedal.mountPoint, "/media/me/RC 5");
    EXPECT_EQ(pedal.fsType, "vfat");
    EXPECT_EQ(pedal.source, "/dev/sdb1");
    EXPECT_EQ(entries[2].root, "/sub");
    EXPECT_EQ(entries[2].mountPoint, "/mnt/back\\slash");
}

TEST(MountInfo, UnescapesOnlyOctalTriples)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (const auto& c : {Case{"a\\040b", "a b"}, Case{"\\011tab", "\ttab"}, Case{"end\\04", "end\\04"},
                          Case{"\\999", "\\999"}, Case{"plain", "plain"}})
        EXPECT_EQ(mounts::unescapeMountField(c.in), c.out);
}

// A sysfs tree and mount table laid out like a desktop with a USB pedal, an SD card, the
// system disk, a RAM disk and a mount whose USB device has gone.
class FixtureMachine : public ::testing::Test {
protected:
    fs::path base = uniqueFolder("riffvault-sysfs");
    LinuxVolumeOptions options;

    void SetUp() override
    {
        device("8:17", "devices/pci0000:00/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1", "0");
        device("254:1", "devices/pci0000:00/virtio1/block/vda/vda1", "0");
        device("179:1", "devices/platform/mmc0/block/mmcblk0/mmcblk0p1", "1");
        writeFile(base / "mountinfo",
                  "20 1 254:1 / / rw - ext4 /dev/vda1 rw\n"
                  "21 20 0:27 / /dev/shm rw - tmpfs tmpfs rw\n"
                  "30 20 8:17 / /media/me/RC\\0405 rw - vfat /dev/sdb1 rw\n"
                  "31 20 179:1 / /media/me/SDCARD rw - vfat /dev/mmcblk0p1 rw\n"
                  "32 20 8:33 / /media/me/GONE rw - vfat /dev/sdc1 rw\n"
                  "33 20 254:1 /srv /mnt/marked rw - ext4 /dev/vda1 rw\n");
        options.mountInfo = (base / "mountinfo").string();
        options.sysRoot = base.string();
        options.removableMounts = {"/mnt/marked"};
    }
    void TearDown() override { fs::remove_all(base); }

    void device(const std::string& numbers, const std::string& partition, const std::string& removable)
    {
        const auto folder = base / partition;
        writeFile(folder / "partition", "1");
        writeFile(folder.parent_path() / "removable", removable);
        fs::create_directories(base / "dev/block");
        fs::create_symlink(fs::path("../..") / partition, base / "dev/block" / numbers);
    }
};

TEST_F(FixtureMachine, DrivesAreRemovableAndUsbMountsInMountOrder)
{
    struct Case {
        const char* mountPoint;
        mounts::DriveKind kind;
    };
    const Case cases[] = {
        {"/", mounts::DriveKind::NotADrive},
        {"/dev/shm", mounts::DriveKind::NotADrive},
        {"/media/me/RC 5", mounts::DriveKind::Removable},
        {"/media/me/SDCARD", mounts::DriveKind::Removable},
        {"/media/me/GONE", mounts::DriveKind::Ghost},
        {"/mnt/marked", mounts::DriveKind::Removable},
    };
    std::ifstream in(options.mountInfo);
    std::ostringstream text;
    text << in.rdbuf();
    const auto table = mounts::parseMountInfo(text.str());
    ASSERT_EQ(table.size(), std::size(cases));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].mountPoint, cases[i].mountPoint);
        EXPECT_EQ(mounts::classify(table[i], options), cases[i].kind) << cases[i].mountPoint;
    }

    auto platform = makeLinuxVolumePlatform(options);
    EXPECT_EQ(platform->driveRoots(),
              (std::vector<fs::path>{"/media/me/RC 5", "/media/me/SDCARD", "/media/me/GONE", "/mnt/marked"}));
    EXPECT_EQ(platform->driveOf("/media/me/RC 5/ROLAND/DATA"), "/media/me/RC 5");
    EXPECT_EQ(platform->driveOf("/media/me/RC 5"), "/media/me/RC 5");
    EXPECT_EQ(platform->driveOf("/media/me/RC 55"), "");
    EXPECT_EQ(platform->driveOf("/home/me"), "");
    EXPECT_EQ(platform->driveType("/media/me/RC 5"), DriveType::Removable);
    EXPECT_EQ(platform->driveType("/media/me/GONE"), DriveType::NoRootDir);
    EXPECT_EQ(platform->driveType("/media/me/UNMOUNTED"), DriveType::NoRootDir);
}

TEST_F(FixtureMachine, AVolumesLabelIsTheNameOfTheLinkToItsDevice)
{
    const auto labels = base / "by-label";
    fs::create_directories(labels);
    fs::create_symlink("/dev/sdb1", labels / "RC\\x205"); // the device manager's escape for a blank
    fs::create_symlink("/dev/vda1", labels / "SYSTEM");
    fs::create_symlink("/dev/sdc1", labels / "GONE");
    options.labelFolder = labels.string();
    auto platform = makeLinuxVolumePlatform(options);
    struct Case {
        const char* path;
        const char* label;
    };
    const Case cases[] = {
        {"/media/me/RC 5", "RC 5"},
        {"/media/me/RC 5/ROLAND/DATA/", "RC 5"},
        {"/media/me/SDCARD", ""},        // no label
        {"/media/me/GONE", "GONE"},       // known from the tables alone, device or not
        {"/home/me/pedal", "SYSTEM"},     // a folder standing in for the pedal lies on the system disk
        {"/mnt/marked", "SYSTEM"},
        {"/dev/shm/pedal", ""},          // no block device behind it
        {"relative/pedal", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform->volumeLabel(c.path), c.label) << c.path;

    options.labelFolder = (base / "missing").string();
    EXPECT_EQ(makeLinuxVolumePlatform(options)->volumeLabel("/media/me/RC 5"), "");
}

TEST(VolumeLabel, DecodesTheDeviceManagersEscapesOnly)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (const auto& c : {Case{"RC\\x205", "RC 5"}, Case{"a\\x2Fb", "a/b"}, Case{"end\\x2", "end\\x2"},
                          Case{"\\xZZ", "\\xZZ"}, Case{"BOSS_RC-5", "BOSS_RC-5"}})
        EXPECT_EQ(mounts::unescapeLabel(c.in), c.out);
}

TEST_F(FixtureMachine, AGhostMountIsJudgedWithoutAnyRead)
{
    auto platform = makeLinuxVolumePlatform(options);
    DeviceWatcher watcher({}, {}, platform);
    EXPECT_EQ(watcher.checkBacking("/media/me/GONE", "/media/me/GONE/ROLAND/DATA/MEMORY1.RC0"), lifecycle::Backing::Ghost);
    EXPECT_EQ(watcher.checkBacking("/media/me/GONE/ROLAND", "/media/me/GONE/ROLAND/DATA/MEMORY1.RC0"),
              lifecycle::Backing::Unknown);
}

TEST_F(FixtureMachine, ADeviceVanishingUnderItsMountIsARemoval)
{
    options.pollInterval = 20ms;
    auto platform = makeLinuxVolumePlatform(options);
    NoticeLog log;
    auto watch = platform->watch(log.notices());
    const auto link = base / "dev/block/8:17";
    const auto target = fs::read_symlink(link);
    fs::remove(link); // the USB device is pulled; its mount stays listed
    ASSERT_TRUE(log.waitFor([&] { return !log.removed.empty(); }));
    EXPECT_EQ(log.seen().second, std::vector<std::string>{"/media/me/RC 5"});
    EXPECT_EQ(log.seen().first, 0);
    EXPECT_EQ(platform->driveType("/media/me/RC 5"), DriveType::NoRootDir);
    fs::create_symlink(target, link);
    EXPECT_TRUE(log.waitFor([&] { return log.arrivals == 1; }));
    EXPECT_EQ(log.arrivedDrives(), std::vector<std::string>{"/media/me/RC 5"});
}

TEST(LinuxProbe, ReadsWithAndWithoutDirectIo)
{
    auto platform = makeLinuxVolumePlatform();
    const auto folder = uniqueFolder("riffvault-probe");
    const auto onDisk = folder / "MEMORY1.RC0";
    writeFile(onDisk, "<database>");
    EXPECT_TRUE(platform->probeRead(onDisk.string()));
    // A damaged card, or a memory file caught in the instant its rewrite truncated it: the
    // device answered, so the volume is no ghost (a failing device is the loop-volume test's).
    EXPECT_TRUE(platform->probeRead((folder / "missing").string()));
    writeFile(folder / "empty", "");
    EXPECT_TRUE(platform->probeRead((folder / "empty").string()));
    fs::remove_all(folder);

    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const auto inRam = fs::path("/dev/shm") / ("riffvault-probe-" + std::to_string(::getpid()));
    writeFile(inRam, "no direct I/O here");
    EXPECT_TRUE(platform->probeRead(inRam.string()));
    fs::remove(inRam);
}

// A real card this test alone owns, marked removable for the platform under test.
class LoopVolume : public ::testing::Test {
protected:
    std::unique_ptr<riffvault::testing::LoopCard> card;
    fs::path base;
    fs::path mountPoint;
    fs::path image;

    void SetUp() override
    {
        card = std::make_unique<riffvault::testing::LoopCard>();
        if (!card->ready())
            GTEST_SKIP() << card->whyNot();
        base = card->base();
        mountPoint = card->mountPoint();
        image = card->image();
        writeFile(mountPoint / "ROLAND/DATA/MEMORY1.RC0", "<database>");
        fs::create_directories(mountPoint / "ROLAND/WAVE");
    }
    void TearDown() override { card.reset(); }

    void putPedalLayout() { card->putPedalLayout(); }
    std::string mountedDevice() const { return card->device(); }
    static bool run(const std::string& command) { return riffvault::testing::LoopCard::run(command); }
    bool mount() { return card->mount(); }
    bool mounted() const { return card->mounted(); }
    std::shared_ptr<VolumePlatform> platform(std::chrono::milliseconds poll = 500ms,
                                             std::vector<std::string> alsoRemovable = {})
    {
        LinuxVolumeOptions options;
        options.removableMounts = {mountPoint.string()};
        options.removableMounts.insert(options.removableMounts.end(), alsoRemovable.begin(), alsoRemovable.end());
        options.pollInterval = poll;
        return makeLinuxVolumePlatform(options);
    }
};

TEST_F(LoopVolume, IsTheDriveOnlyWhenMarkedRemovable)
{
    auto marked = platform();
    const auto roots = marked->driveRoots();
    EXPECT_NE(std::find(roots.begin(), roots.end(), mountPoint), roots.end());
    EXPECT_EQ(marked->driveOf(mountPoint / "ROLAND"), mountPoint.string());
    EXPECT_EQ(marked->driveType(mountPoint.string()), DriveType::Removable);

    auto plain = makeLinuxVolumePlatform();
    EXPECT_EQ(plain->driveOf(mountPoint), "") << "a loop device is not removable";

    DeviceWatcher watcher({}, {}, marked);
    const auto file = mountPoint / "ROLAND/DATA/MEMORY1.RC0";
    EXPECT_EQ(watcher.checkBacking(mountPoint, file), lifecycle::Backing::Backed);
    ASSERT_TRUE(watcher.waitForProbe(5s));
    EXPECT_EQ(watcher.checkBacking(mountPoint, file), lifecycle::Backing::Backed);
    ASSERT_TRUE(watcher.waitForProbe(5s)); // no read may still hold the volume at teardown
}

TEST_F(LoopVolume, EjectFailsWhileAFileIsHeldAndSucceedsOnceClosed)
{
    auto linux = platform();
    const int held = ::open((mountPoint / "ROLAND/DATA/MEMORY1.RC0").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ejectVolume(*linux, mountPoint.string()),
              "locking the volume (something still holds it) failed (error 16): Device or resource busy");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1600ms) << "five tries, 400 ms apart";
    EXPECT_TRUE(mounted()) << "a failed lock leaves the volume usable";
    ::close(held);

    EXPECT_EQ(ejectAndWait(mountPoint, linux), std::make_pair(true, std::string()));
    EXPECT_FALSE(mounted());
}

TEST_F(LoopVolume, EjectRefusesAFolderInsideTheVolume)
{
    std::promise<std::string> message;
    ejectVolumeAsync(mountPoint / "ROLAND", [&](bool, std::string text) { message.set_value(text); }, platform());
    EXPECT_EQ(message.get_future().get(), "not the root of a mounted removable drive: " + (mountPoint / "ROLAND").string());
    EXPECT_TRUE(mounted());
}

TEST_F(LoopVolume, WatchSeesTheVolumeGoAndComeBack)
{
    NoticeLog log;
    auto watch = platform(50ms)->watch(log.notices());
    ASSERT_TRUE(run("umount '" + mountPoint.string() + "'"));
    ASSERT_TRUE(log.waitFor([&] { return !log.removed.empty(); }));
    EXPECT_EQ(log.seen().second, std::vector<std::string>{mountPoint.string()});
    EXPECT_EQ(log.seen().first, 0);
    ASSERT_TRUE(mount());
    EXPECT_TRUE(log.waitFor([&] { return log.arrivals == 1; }));
    EXPECT_EQ(log.arrivedDrives(), std::vector<std::string>{mountPoint.string()});
}

// The mount table shows the program's own unmount like anyone else's; only the others' are removals.
TEST_F(LoopVolume, TheProgramsOwnUnmountIsNoRemoval)
{
    const auto stickFolder = base / "stick";
    fs::create_directories(stickFolder);
    NoticeLog log;
    auto linux = platform(50ms, {stickFolder.string()});
    auto watch = linux->watch(log.notices());
    EXPECT_EQ(ejectVolume(*linux, mountPoint.string()), "");
    ASSERT_FALSE(mounted());
    {
        // A stick reported after the eject shows that the watch has read the table since.
        riffvault::testing::TmpfsFolder stick(stickFolder, 1 << 20);
        ASSERT_TRUE(stick.mounted());
        ASSERT_TRUE(log.waitFor([&] { return log.arrivals == 1; }));
    }
    ASSERT_TRUE(log.waitFor([&] { return !log.removed.empty(); }));
    EXPECT_EQ(log.seen().second, std::vector<std::string>{stickFolder.string()}) << "the card was let go, not removed";

    // Someone else's unmount is a removal; so is one after a lock that failed and left no mark.
    struct Case {
        const char* name;
        bool failedEjectFirst;
    };
    for (const auto& c : {Case{"another's unmount", false}, Case{"after a failed eject", true}}) {
        SCOPED_TRACE(c.name);
        const auto [arrivalsBefore, removed] = log.seen();
        ASSERT_TRUE(mount());
        ASSERT_TRUE(log.waitFor([&, arrivalsBefore = arrivalsBefore] { return log.arrivals > arrivalsBefore; }));
        EXPECT_EQ(log.arrivedDrives().back(), mountPoint.string());
        if (c.failedEjectFirst) {
            const int held = ::open((mountPoint / "ROLAND/DATA/MEMORY1.RC0").c_str(), O_RDONLY);
            ASSERT_GE(held, 0);
            EXPECT_TRUE(ejectFailedBusy(ejectVolume(*linux, mountPoint.string())));
            ::close(held);
        }
        ASSERT_TRUE(run("umount '" + mountPoint.string() + "'"));
        ASSERT_TRUE(log.waitFor([&, removedBefore = removed.size()] { return log.removed.size() > removedBefore; }));
        EXPECT_EQ(log.seen().second.back(), mountPoint.string());
    }
}

// Run by the test below, under strace and as the user it chooses.
TEST(LinuxEjectChild, EjectsOnce)
{
    const char* mountPoint = std::getenv("RIFFVAULT_EJECT_CHILD");
    if (mountPoint == nullptr)
        GTEST_SKIP() << "run by LoopVolume.WithoutTheRightsToUnmountTheEjectSaysWhatHelps";
    LinuxVolumeOptions options;
    options.removableMounts = {mountPoint};
    const char* tool = std::getenv("RIFFVAULT_UDISKSCTL");
    options.udisksctl = tool != nullptr ? tool : "";
    std::cout << "RESULT:" << ejectVolume(*makeLinuxVolumePlatform(options), mountPoint) << "\n";
}

// A desktop user may not unmount; the disk service may do it for them, say the volume is busy, or
// refuse. Only a busy volume is tried again; every other refusal ends the eject at once and says
// what would help, never that something holds the card.
TEST_F(LoopVolume, WithoutTheRightsToUnmountTheEjectSaysWhatHelps)
{
    if (!run("command -v strace") || !run("command -v setpriv"))
        GTEST_SKIP() << "strace or setpriv is not installed";
    const auto tool = base / "udisksctl";
    const auto calls = base / "calls.txt";
    // It also notes its process group and its starter's: a Ctrl+C or a hang-up meant for the
    // terminal's group must not reach it in the middle of the quit's eject.
    writeFile(tool, "#!/bin/sh\necho \"$@\" >> \"$RIFFVAULT_UDISKS_LOG\"\nprintf '%s\\n' \"$RIFFVAULT_UDISKS_SAYS\" >&2\n"
                    "echo \"$(cut -d' ' -f5 /proc/$$/stat) $(cut -d' ' -f5 /proc/$PPID/stat)\" >> \"$RIFFVAULT_UDISKS_LOG.groups\"\n"
                    "exit $RIFFVAULT_UDISKS_EXIT\n");
    fs::permissions(tool, fs::perms::owner_all);
    const auto device = mountedDevice();
    const std::string dash = " \xE2\x80\x94 ";
    const std::string rights = "unmounting needs the rights to unmount, or the udisks2 service allowed to do it for this user";

    struct Case {
        const char* name;
        bool unprivileged; // a real user without the rights; else every unmount call fails under strace
        bool service;
        int exitCode;
        std::string says;
        std::string result;
        int unmountCalls;
        int serviceCalls;
    };
    // The fake service never really unmounts: when it claims success the dismount check finds
    // the volume still mounted.
    const Case cases[] = {
        {"the service claims success", false, true, 0, "", "dismounting the volume failed (error 16): Device or resource busy"
         + dash + "the card is also mounted at another place; unmount it there first", 1, 1},
        {"the service finds it busy", false, true, 1, "Error unmounting " + device + ": target is busy",
         "locking the volume (something still holds it) failed (error 16): Device or resource busy", 5, 5},
        {"the service refuses", false, true, 1,
         "GDBus.Error:org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain: Not authorized to perform operation",
         "locking the volume failed (error 13): Permission denied" + dash + rights, 1, 1},
        {"no service, an unprivileged user", true, false, 0, "",
         "locking the volume failed (error 1): Operation not permitted" + dash + rights, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(calls);
        const auto out = base / "child.txt";
        const auto trace = base / "trace.txt";
        const auto user = c.unprivileged ? std::string(" setpriv --reuid=65534 --regid=65534 --clear-groups") : std::string();
        const auto inject = c.unprivileged ? std::string() : std::string(" -e inject=umount2:error=EPERM");
        const auto command = "RIFFVAULT_EJECT_CHILD='" + mountPoint.string() + "' RIFFVAULT_UDISKSCTL='"
                             + (c.service ? tool.string() : std::string()) + "' RIFFVAULT_UDISKS_LOG='" + calls.string()
                             + "' RIFFVAULT_UDISKS_EXIT=" + std::to_string(c.exitCode) + " RIFFVAULT_UDISKS_SAYS='" + c.says
                             + "' " + testing::straceCommand + " -f -qq -o '" + trace.string() + "' -e trace=umount2" + inject
                             + user + " '" + fs::read_symlink("/proc/self/exe").string()
                             + "' --gtest_filter=LinuxEjectChild.EjectsOnce > '" + out.string() + "' 2>&1";
        std::system(command.c_str());
        std::ifstream in(out);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("RESULT:" + c.result + "\n"), std::string::npos) << text.str();
        std::ifstream traced(trace);
        int unmounts = 0;
        for (std::string line; std::getline(traced, line);)
            unmounts += line.find("umount2(") != std::string::npos ? 1 : 0;
        EXPECT_EQ(unmounts, c.unmountCalls) << "tried again only while busy";
        std::ifstream log(calls);
        int seen = 0;
        for (std::string line; std::getline(log, line); ++seen)
            EXPECT_EQ(line, "unmount --no-user-interaction --block-device " + device);
        EXPECT_EQ(seen, c.serviceCalls);
        std::ifstream groups(calls.string() + ".groups");
        for (long own = 0, starter = 0; groups >> own >> starter;)
            EXPECT_NE(own, starter) << "the disk service ran in the terminal's process group";
        fs::remove(calls.string() + ".groups");
        EXPECT_TRUE(mounted());
    }
}

// The pedal worker and the device watcher wired as the application wires them.
struct WiredWorker {
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::vector<PedalSnapshot> snapshots;
    std::vector<std::string> jobErrors;
    std::atomic<int> arrivals{0};
    std::unique_ptr<PedalWorker> worker;
    std::unique_ptr<DeviceWatcher> watcher;

    explicit WiredWorker(const std::shared_ptr<VolumePlatform>& platform)
    {
        worker = std::make_unique<PedalWorker>("", [this](const PedalSnapshot& s) { snapshots.push_back(s); });
        // The watcher's notices reach the worker through the message thread.
        watcher = std::make_unique<DeviceWatcher>(
            [this, flag = alive] {
                juce::MessageManager::callAsync([this, flag] {
                    if (*flag)
                        worker->postEvent(PedalEvent::VolumeGone);
                });
            },
            [this, flag = alive] {
                ++arrivals;
                juce::MessageManager::callAsync([this, flag] {
                    if (*flag)
                        worker->notify();
                });
            },
            platform);
        worker->onJobDone = [this](juce::String, juce::String error, int, int) { jobErrors.push_back(error.toStdString()); };
        worker->driveRoots = [platform] { return platform->driveRoots(); };
        worker->backingCheck = [this](const fs::path& root) {
            return watcher->checkBacking(root, volume::memoryFilePath(root, 1));
        };
    }
    ~WiredWorker()
    {
        *alive = false;
        worker.reset();
        EXPECT_TRUE(watcher->waitForProbe(5s)) << "no read may still hold the volume";
    }

    PedalSnapshot last() const { return snapshots.empty() ? PedalSnapshot{} : snapshots.back(); }
    bool reaches(const std::function<bool(LifecycleState)>& wanted)
    {
        return riffvault::testing::pumpUntil([&] {
            worker->notify();
            return wanted(last().state);
        }, 10000);
    }
    bool reaches(LifecycleState state)
    {
        return reaches([state](LifecycleState s) { return s == state; });
    }
};

// The application's wiring on a real volume: found without a folder given, ejected by Disconnect.
TEST_F(LoopVolume, TheWorkerFindsThePedalAndEjectsIt)
{
    putPedalLayout();
    auto linux = platform(50ms);
    WiredWorker wired(linux);
    auto* w = wired.worker.get();
    w->ejectStarter = [linux, w](const std::string& root) {
        ejectVolumeAsync(root, [w](bool ok, std::string) {
            w->postEvent(ok ? PedalEvent::EjectSucceeded : PedalEvent::EjectFailed);
        }, linux);
    };
    w->startThread();

    ASSERT_TRUE(wired.reaches(LifecycleState::Connected));
    EXPECT_EQ(wired.last().root, mountPoint.string());
    EXPECT_EQ(wired.last().slots.size(), 99u);
    EXPECT_GT(wired.last().freeBytes, 0);

    w->postEvent(PedalEvent::EjectRequested);
    ASSERT_TRUE(wired.reaches(LifecycleState::Ejected));
    EXPECT_FALSE(mounted());
    // The watcher saw the mount go too; that was the eject's own doing, not the pedal leaving.
    for (int i = 0; i < 10; ++i) {
        w->notify();
        riffvault::testing::pumpFor(30);
    }
    EXPECT_EQ(wired.last().state, LifecycleState::Ejected);
    for (const auto& s : wired.snapshots) {
        EXPECT_NE(s.state, LifecycleState::Ghost);
        EXPECT_NE(s.state, LifecycleState::Disconnected);
    }
}

// An interrupted write can leave the first memory file empty; the second still serves, and a card
// that answers must not be taken for a ghost (which the window would eject).
TEST_F(LoopVolume, ACardWithAnEmptyFirstMemoryFileStaysConnected)
{
    putPedalLayout();
    writeFile(volume::memoryFilePath(mountPoint, 1), "");
    WiredWorker wired(platform());
    wired.worker->startThread();
    ASSERT_TRUE(wired.reaches(LifecycleState::Connected));
    for (int scans = 0; scans < 5; ++scans) {
        ASSERT_TRUE(wired.watcher->waitForProbe(5s));
        wired.worker->notify();
        riffvault::testing::pumpFor(60);
    }
    EXPECT_EQ(wired.last().state, LifecycleState::Connected);
    EXPECT_EQ(wired.last().slots.size(), 99u);
    for (const auto& s : wired.snapshots)
        EXPECT_NE(s.state, LifecycleState::Ghost);
}

// The card's device stops answering while its files are still in the page cache: only a read
// that goes to the device can tell. The ghost is then left unread and its mount cleared.
TEST_F(LoopVolume, ACardThatStopsAnsweringIsAGhostAndIsCleared)
{
    putPedalLayout();
    const auto device = mountedDevice();
    ASSERT_EQ(device.rfind("/dev/loop", 0), 0u) << device;
    auto linux = platform(50ms);
    WiredWorker wired(linux);
    wired.worker->startThread();
    ASSERT_TRUE(wired.reaches(LifecycleState::Connected));
    ASSERT_TRUE(wired.watcher->waitForProbe(5s));
    riffvault::testing::pumpFor(300);
    ASSERT_EQ(wired.last().state, LifecycleState::Connected) << "a card that answers is no ghost";
    ASSERT_EQ(wired.last().slots.size(), 99u);

    // Shrinking the loop device to nothing makes every read of the device fail.
    ASSERT_TRUE(run("truncate -s 0 '" + image.string() + "' && losetup -c '" + device + "'"));
    ASSERT_TRUE(wired.reaches(LifecycleState::Ghost));
    const auto ghost = wired.last();
    EXPECT_EQ(ghost.root, mountPoint.string());
    EXPECT_TRUE(ghost.slots.empty());
    EXPECT_TRUE(ghost.findings.empty());
    EXPECT_EQ(ghost.freeBytes, 0);

    EXPECT_EQ(ejectAndWait(mountPoint, linux), std::make_pair(true, std::string()));
    EXPECT_FALSE(mounted());
    EXPECT_TRUE(wired.reaches(LifecycleState::Disconnected));
}

// A card that stops answering while in use: its reads wait in the kernel for good (a block-I/O
// throttle), as on a card whose controller hung. It is judged a ghost from a read that never comes
// back, and stays one whatever else is plugged in or pulled meanwhile, so the worker never reads it.
TEST_F(LoopVolume, AHungCardStaysAGhostWhateverElseComesOrGoes)
{
    putPedalLayout();
    riffvault::testing::ReadThrottle throttle(mountedDevice());
    if (!throttle.available())
        GTEST_SKIP() << "no block-I/O cgroup throttle on this host";
    const auto stickFolder = base / "stick";
    fs::create_directories(stickFolder);
    auto linux = platform(50ms, {stickFolder.string()}); // a tmpfs there stands for a USB stick
    NoticeLog table;
    auto tableWatch = linux->watch(table.notices());
    {
        WiredWorker wired(linux);
        wired.worker->startThread();
        ASSERT_TRUE(wired.reaches(LifecycleState::Connected));
        ASSERT_TRUE(wired.watcher->waitForProbe(5s));

        ASSERT_TRUE(throttle.stopReads());
        ASSERT_TRUE(wired.reaches(LifecycleState::Ghost));
        const auto judged = wired.snapshots.size();
        auto staysAGhost = [&](const char* after) {
            for (int i = 0; i < 10; ++i) {
                wired.worker->notify();
                riffvault::testing::pumpFor(40);
            }
            for (auto i = judged; i < wired.snapshots.size(); ++i)
                EXPECT_EQ(wired.snapshots[i].state, LifecycleState::Ghost) << after;
        };
        {
            riffvault::testing::TmpfsFolder stick(stickFolder, 1 << 20);
            ASSERT_TRUE(stick.mounted());
            ASSERT_TRUE(riffvault::testing::pumpUntil([&] { return wired.arrivals == 1; }));
            staysAGhost("another drive arrived");
        }
        ASSERT_TRUE(table.waitFor([&] { return table.removed == std::vector<std::string>{stickFolder.string()}; }));
        staysAGhost("another drive went");

        // The worker itself is not stuck: it refuses at once to touch the ghost.
        WorkerJob job;
        job.label = "Rename slot 1";
        job.body = [](const fs::path&) {};
        wired.worker->enqueueJob(std::move(job));
        ASSERT_TRUE(riffvault::testing::pumpUntil([&] { return !wired.jobErrors.empty(); }));
        EXPECT_EQ(wired.jobErrors.front(), "pedal is ghost \xE2\x80\x94 refusing to touch the volume");

        ASSERT_TRUE(throttle.resumeReads()); // the read held back ends, and the probe with it
    }
}

} // namespace
} // namespace riffvault::app
