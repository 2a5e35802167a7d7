// Who else uses a device: UUCP lock files and other processes that have the device open.

#include "platform/device_users.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/fdio.h"
#include "test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string hdbText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// A child that runs `sleep 30` with `file` open as its standard input; killed and reaped when done.
class Holder {
public:
    explicit Holder(const fs::path& file) {
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(127);
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Holder() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The pid of a process that has ended and been reaped.
pid_t deadPid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(UucpLockName, IsTheDevicePathBelowDevWithSlashesAsUnderscores) {
    test::TempDir dir;
    fs::create_symlink("/dev/null", dir.path() / "modem");
    struct Row {
        const char* name;
        std::string path;
        std::string lock;
    };
    const Row rows[] = {
        {"a serial port", "/dev/ttyS0", "LCK..ttyS0"},
        {"a device in a folder of /dev", "/dev/pts/3", "LCK..pts_3"},
        {"a symlink, resolved", (dir.path() / "modem").string(), "LCK..null"},
        {"a path outside /dev", "/tmp/nowhere/modem", "LCK..modem"},
    };
    for (const Row& r : rows) EXPECT_EQ(uucpLockName(r.path), r.lock) << r.name;
}

class UucpLockTest : public ::testing::Test {
protected:
    UucpLockTest() { fs::create_symlink("/dev/null", dir.path() / "modem"); }
    std::string device() const { return (dir.path() / "modem").string(); }
    fs::path lockFile() const { return dir.path() / "LCK..null"; }
    UucpLock::Outcome take() const { return UucpLock::take(dir.path().string(), device()); }

    test::TempDir dir;
};

TEST_F(UucpLockTest, IsWrittenInTheHdbFormAndRemovedWhenDropped) {
    {
        UucpLock::Outcome out = take();
        ASSERT_TRUE(out.lock.held());
        EXPECT_FALSE(out.busy);
        EXPECT_EQ(test::readFile(lockFile()), hdbText(::getpid()));
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"LCK..null", "modem"})) << "no temporary file left";
    }
    EXPECT_FALSE(fs::exists(lockFile()));
}

TEST_F(UucpLockTest, ALiveLockKeepsUsOffAndAStaleOrUnreadableOneIsRemoved) {
    Holder live(dir.path() / "modem");
    ASSERT_GT(live.pid(), 0);
    ASSERT_TRUE(test::eventually([&] { return test::readFile("/proc/" + std::to_string(live.pid()) + "/comm") == "sleep\n"; }, 5s));
    int32_t binaryPid = live.pid();
    struct Row {
        const char* name;
        std::string content;
        bool busy;
    };
    const Row rows[] = {
        {"HDB lock of a running process", hdbText(live.pid()), true},
        {"binary lock of a running process", std::string(reinterpret_cast<const char*>(&binaryPid), 4), true},
        {"HDB lock of a process that has gone", hdbText(deadPid()), false},
        {"a lock holding no pid", "garbage\n", false},
    };
    for (const Row& r : rows) {
        test::writeFile(lockFile(), r.content);
        UucpLock::Outcome out = take();
        if (r.busy) {
            ASSERT_TRUE(out.busy) << r.name;
            EXPECT_EQ(out.busy->pid, live.pid()) << r.name;
            EXPECT_EQ(describeUser(*out.busy), "sleep (pid " + std::to_string(live.pid()) + ")") << r.name;
            EXPECT_FALSE(out.lock.held()) << r.name;
            EXPECT_EQ(test::readFile(lockFile()), r.content) << "another program's lock stays: " << r.name;
        } else {
            EXPECT_FALSE(out.busy) << r.name;
            EXPECT_TRUE(out.lock.held()) << r.name;
            EXPECT_EQ(out.staleRemoved, lockFile().string()) << r.name;
            EXPECT_EQ(test::readFile(lockFile()), hdbText(::getpid())) << r.name;
        }
    }
}

TEST_F(UucpLockTest, AFolderWeCannotWriteInGivesNoLockAndNoRefusal) {
    UucpLock::Outcome out = UucpLock::take((dir.path() / "missing").string(), device());
    EXPECT_TRUE(out.unwritable);
    EXPECT_FALSE(out.busy);
    EXPECT_FALSE(out.lock.held());
}

TEST_F(UucpLockTest, ALockTakenOverByAnotherProgramIsNotRemovedAsOurs) {
    UucpLock::Outcome out = take();
    ASSERT_TRUE(out.lock.held());
    test::writeFile(lockFile(), hdbText(1));  // removed as stale by somebody else and taken since
    out.lock.release();
    EXPECT_EQ(test::readFile(lockFile()), hdbText(1));
}

TEST(OtherOpener, FindsAnotherProcessThatHasTheDeviceOpenButNotUs) {
    test::TempDir dir;
    const fs::path file = dir.path() / "device";
    test::writeFile(file, "");
    int own = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    EXPECT_FALSE(otherOpener(file.string())) << "our own descriptor does not count";

    Holder other(file);
    // The child opens the file before it becomes sleep: wait until it has.
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<DeviceUser> found = otherOpener(file.string());
        return found && found->program == "sleep";
    }, 5s));
    std::optional<DeviceUser> user = otherOpener(file.string());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->pid, other.pid());
    EXPECT_EQ(user->program, "sleep");

    other.stop();
    EXPECT_FALSE(otherOpener(file.string()));
    ::close(own);
}

TEST(OtherOpener, MatchesATerminalByItsDeviceNumberThroughAnotherName) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    test::TempDir dir;
    const fs::path alias = dir.path() / "modem";
    fs::create_symlink(name, alias);
    EXPECT_FALSE(otherOpener(alias.string())) << "nobody has the terminal open yet";

    Holder other(alias);
    ASSERT_TRUE(test::eventually([&] { return otherOpener(alias.string()).has_value(); }, 5s));
    EXPECT_EQ(otherOpener(alias.string())->pid, other.pid());
    other.stop();
    ::close(master);
}

// The probe of the monitor and of ringvane-lend, case by case, with what it leaves behind: its own
// lock goes with its descriptor, so a free device can be taken right after.
TEST(ProbeDevice, TellsAFreeDeviceFromALockedAndAnUnusableOne) {
    test::TempDir dir;
    const fs::path file = dir.path() / "device";
    test::writeFile(file, "");
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    UniqueFd masterFd(master);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char terminal[128];
    ASSERT_EQ(::ptsname_r(master, terminal, sizeof terminal), 0);

    auto open = [](const fs::path& path) {
        return UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    };
    struct Case {
        const char* name;
        fs::path path;
        std::function<bool(const UniqueFd&)> hold;  // what another holder does with its own descriptor
        DeviceAccess access;
        int error;  // errno left for a device not free
    };
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"a file nobody holds", file, nullptr, DeviceAccess::Free, 0},
        {"a file under another descriptor's flock", file,
         [](const UniqueFd& fd) { return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0; },
         DeviceAccess::Locked, EWOULDBLOCK},
        {"a file another descriptor only has open", file, [](const UniqueFd&) { return true; },
         DeviceAccess::Free, 0},
        // The kernel lets root past an exclusive terminal.
        {"a terminal made exclusive", terminal,
         [](const UniqueFd& fd) { return ::ioctl(fd.get(), TIOCEXCL) == 0; },
         root ? DeviceAccess::Free : DeviceAccess::Locked, root ? 0 : EBUSY},
        {"a missing device", dir.path() / "absent", nullptr, DeviceAccess::Unusable, ENOENT},
        {"a folder", dir.path(), nullptr, DeviceAccess::Unusable, EISDIR},
    };
    for (const Case& c : cases) {
        UniqueFd holder;
        if (c.hold) {
            holder = open(c.path);
            ASSERT_TRUE(holder.valid() && c.hold(holder)) << c.name;
        }
        int error = 0;
        EXPECT_EQ(probeDevice(c.path.string(), &error), c.access) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(deviceLocked(c.path.string()), c.access == DeviceAccess::Locked) << c.name;
        if (c.access != DeviceAccess::Free) continue;
        UniqueFd after = open(c.path);
        EXPECT_TRUE(after.valid() && ::flock(after.get(), LOCK_EX | LOCK_NB) == 0)
            << c.name << ": left locked";
    }
}

}  // namespace
}  // namespace rv
