#pragma once
// Who else uses a serial device: the conventions that Linux dial-out programs share.
//
// - The UUCP lock file (HDB form): <lock folder>/LCK..<name>, holding the owner's pid as ten ASCII
//   characters and a newline. minicom, pppd, efax, mgetty, picocom and others write and honour it.
//   <name> is the device path without its leading "/dev/", slashes turned into '_' (ttyS0, ttyUSB0,
//   pts_3); the plain base name (3) is honoured as well, since some programs write that. A lock whose
//   pid no longer runs is stale and removed.
// - Any other process that has the device open, found by its descriptors in /proc (those of other
//   users are only visible to root), named by /proc/<pid>/comm. This catches programs that lock
//   nothing (screen, a shell script, many fax and terminal programs).
// - A flock on the device (picocom) shows when the device is opened, in the serial layer.
//
// The lock folder is /run/lock when it exists, else /var/lock, unless the LockDir setting names one.

#include <sys/types.h>

#include <optional>
#include <string>

namespace rv {

// A process that uses a device; pid 0 when it is not known who it is.
struct DeviceUser {
    pid_t pid = 0;
    std::string program;  // from /proc/<pid>/comm; empty when unknown
};

// "minicom (pid 1234)", "pid 1234", or `unknown` when nothing is known.
std::string describeUser(const DeviceUser& user, const std::string& unknown = "another program");

// /run/lock when it is a folder, else /var/lock.
std::string systemLockDir();

// The lock file's name for a device path (symlinks resolved): "LCK..ttyS0", "LCK..pts_3".
std::string uucpLockName(const std::string& devicePath);

// The first other process that has the device open, or none. Our own descriptors do not count.
std::optional<DeviceUser> otherOpener(const std::string& devicePath);

// Whether the device takes a further exclusive user now. Opens it for a moment without touching its
// settings or lines, and tries a non-blocking exclusive flock.
enum class DeviceAccess {
    Free,      // it opens and takes the lock
    Locked,    // another process holds a flock on it (picocom does) or has made the tty exclusive
    Unusable,  // it cannot be opened (missing, not permitted) or locked: `*error` holds errno
};
DeviceAccess probeDevice(const std::string& devicePath, int* error = nullptr);

// True when the device refuses a further exclusive user (probeDevice finds it Locked); false when
// it is free or cannot be used at all.
bool deviceLocked(const std::string& devicePath);

// A UUCP lock that this process holds; removed when dropped (only while it still holds our pid).
class UucpLock {
public:
    UucpLock() = default;
    ~UucpLock();
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    bool held() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    void release();

    struct Outcome;
    // Takes the lock for `devicePath` in `lockDir`. A live lock of another process makes it busy
    // (with its pid); a stale one is removed and the lock taken. A folder we cannot write in gives
    // no lock and no refusal: the other conventions still guard the device.
    static Outcome take(const std::string& lockDir, const std::string& devicePath);

private:
    explicit UucpLock(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

struct UucpLock::Outcome {
    UucpLock lock;                    // held when taken
    std::optional<DeviceUser> busy;   // set when another live process holds a lock on the device
    bool unwritable = false;          // the folder took no lock of ours (missing, not permitted)
    std::string staleRemoved;         // the path of a stale lock that was removed, if any
};

}  // namespace rv
