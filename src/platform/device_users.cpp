#include "platform/device_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fdio.h"

namespace rv {

namespace {

constexpr std::string_view kDevPrefix = "/dev/";
constexpr std::size_t kLockTextMax = 64;

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string baseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names a lock on this device may go by, the one we write first.
std::vector<std::string> lockNames(const std::string& devicePath) {
    std::vector<std::string> names{uucpLockName(devicePath)};
    std::string plain = "LCK.." + baseName(resolved(devicePath));
    if (plain != names.front()) names.push_back(plain);
    return names;
}

std::string programOf(pid_t pid) {
    std::string text;
    UniqueFd f(retryEintr([&] { return ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!f.valid()) return text;
    char buf[64];
    ssize_t n = retryEintr([&] { return ::read(f.get(), buf, sizeof buf); });
    if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return text;
}

bool processRuns(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The pid a lock file holds: ASCII digits (HDB), or a 4-byte binary pid (the old form). 0 when the
// file holds neither, -1 when it cannot be read (gone meanwhile).
pid_t lockPid(const std::string& path) {
    UniqueFd f(retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!f.valid()) return -1;
    char buf[kLockTextMax];
    ssize_t n = retryEintr([&] { return ::read(f.get(), buf, sizeof buf - 1); });
    if (n < 0) return -1;
    if (n == 4) {
        int32_t binary = 0;
        std::memcpy(&binary, buf, 4);
        return binary > 0 ? binary : 0;
    }
    buf[n] = '\0';
    char* end = nullptr;
    long pid = std::strtol(buf, &end, 10);
    return end != buf && pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool sameDevice(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) || S_ISBLK(a.st_mode)) return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string describeUser(const DeviceUser& user, const std::string& unknown) {
    if (user.pid <= 0) return unknown;
    if (user.program.empty()) return "pid " + std::to_string(user.pid);
    return user.program + " (pid " + std::to_string(user.pid) + ")";
}

std::string systemLockDir() {
    struct stat st {};
    if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/lock";
    return "/var/lock";
}

std::string uucpLockName(const std::string& devicePath) {
    std::string path = resolved(devicePath);
    std::string name = path.starts_with(kDevPrefix) ? path.substr(kDevPrefix.size()) : baseName(path);
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

std::optional<DeviceUser> otherOpener(const std::string& devicePath) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return std::nullopt;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(proc.get())) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        const std::string fdDir = "/proc/" + std::string(e->d_name) + "/fd";
        std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(fdDir.c_str()), ::closedir);
        if (!fds) continue;  // gone, or another user's while we are not root
        while (dirent* f = ::readdir(fds.get())) {
            if (f->d_name[0] == '.') continue;
            struct stat st {};
            if (::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && sameDevice(st, device))
                return DeviceUser{static_cast<pid_t>(pid), programOf(static_cast<pid_t>(pid))};
        }
    }
    return std::nullopt;
}

DeviceAccess probeDevice(const std::string& devicePath, int* error) {
    const int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(retryEintr([&] { return ::open(devicePath.c_str(), flags); }));
    // The lock goes with the descriptor.
    auto lock = [&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); };
    const bool taken = fd.valid() && retryEintr(lock) == 0;
    if (taken) return DeviceAccess::Free;
    const int why = errno;
    if (error) *error = why;
    const bool locked = fd.valid() ? why == EWOULDBLOCK : why == EBUSY;  // EBUSY: TIOCEXCL
    return locked ? DeviceAccess::Locked : DeviceAccess::Unusable;
}

bool deviceLocked(const std::string& devicePath) {
    return probeDevice(devicePath) == DeviceAccess::Locked;
}

UucpLock::~UucpLock() { release(); }

UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void UucpLock::release() {
    if (path_.empty()) return;
    // Only our own: a lock that somebody removed as stale and took since is theirs.
    if (lockPid(path_) == ::getpid()) ::unlink(path_.c_str());
    path_.clear();
}

UucpLock::Outcome UucpLock::take(const std::string& lockDir, const std::string& devicePath) {
    Outcome out;
    const std::vector<std::string> names = lockNames(devicePath);
    const pid_t self = ::getpid();
    for (const std::string& name : names) {
        const std::string path = lockDir + "/" + name;
        pid_t pid = lockPid(path);
        if (pid < 0 || pid == self) continue;  // none, or ours
        if (processRuns(pid)) {
            out.busy = DeviceUser{pid, programOf(pid)};
            return out;
        }
        if (::unlink(path.c_str()) == 0) out.staleRemoved = path;
    }

    // Written aside and linked into place, so the lock appears whole or not at all, and of two
    // programs taking it at once only one succeeds.
    const std::string path = lockDir + "/" + names.front();
    const std::string temp = lockDir + "/LTMP." + std::to_string(self);
    UniqueFd f(retryEintr([&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644); }));
    if (!f.valid()) {
        out.unwritable = true;
        return out;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(self));
    const bool written = writeAll(f.get(), text) == WriteResult::Done && f.close();
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    const int linkErr = errno;
    ::unlink(temp.c_str());
    if (linked) {
        out.lock = UucpLock(path);
        return out;
    }
    if (written && linkErr == EEXIST) {
        pid_t pid = lockPid(path);
        if (pid == self) {
            out.lock = UucpLock(path);
        } else {
            out.busy = DeviceUser{pid > 0 ? pid : 0, pid > 0 ? programOf(pid) : std::string()};
        }
        return out;
    }
    out.unwritable = true;
    return out;
}

}  // namespace rv
