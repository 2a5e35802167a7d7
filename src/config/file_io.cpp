#include "config/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/clock.h"
#include "platform/fdio.h"

namespace rv {

namespace {

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::string_view kTempLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTempSuffixSize = 6;
constexpr int kTempNameAttempts = 100;  // names already taken are passed over
constexpr int kLockStepMs = 20;         // a held write lock is tried again this often

// The directory part of `path`, for syncing the rename and for finding leftovers.
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string_view fileNameOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Creates a new file next to `path` that no one else has, with the mode a plain create would give.
UniqueFd createBeside(const std::string& path, std::string& tempPath) {
    static std::atomic<uint64_t> counter{0};
    std::mt19937_64 random(std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32) ^ counter++);
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        tempPath = tempPathFor(path, random());
        UniqueFd fd(retryEintr([&] { return ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    return UniqueFd();
}

// The file a symbolic link leads to, or `path` itself when it is no link or leads nowhere.
std::string resolvedLink(const char* path) {
    struct stat st{};
    if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path, nullptr);
    if (!real) return path;
    std::string out(real);
    std::free(real);
    return out;
}

void syncDirectory(const std::string& path) {
    UniqueFd dir(retryEintr([&] { return ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (dir.valid()) ::fsync(dir.get());  // best effort: the rename has happened either way
}

FileVersion versionFrom(const struct stat& st) {
    return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

FileVersion fileVersionOf(const char* path) {
    struct stat st{};
    if (::stat(path, &st) != 0) return {};
    return versionFrom(st);
}

FileLock FileLock::take(const char* path, int waitMs) {
    const std::string target = resolvedLink(path);
    const std::string name(fileNameOf(target));
    std::string lockPath = target.substr(0, target.size() - name.size()) + "." + name + ".lock";
    const long long start = monotonicMs();
    for (;;) {
        UniqueFd fd(retryEintr([&] { return ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); }));
        if (!fd.valid()) return FileLock(State::Unavailable, UniqueFd(), {});
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return FileLock(State::Unavailable, UniqueFd(), {});
            if (monotonicMs() - start >= waitMs) return FileLock(State::Busy, UniqueFd(), {});
            ::usleep(kLockStepMs * 1000);
        }
        // The holder before us removed the file as it let go: ours is then no longer the lock.
        struct stat held{}, named{};
        if (::fstat(fd.get(), &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return FileLock(State::Held, std::move(fd), std::move(lockPath));
    }
}

FileLock::~FileLock() {
    if (fd_.valid()) ::unlink(path_.c_str());  // still locked: a waiter on it takes the lock anew
}

std::string tempPathFor(const std::string& path, uint64_t seed) {
    std::string_view name = fileNameOf(path);
    std::string temp = path.substr(0, path.size() - name.size());
    temp += '.';
    temp += name;
    temp += kTempMark;
    for (std::size_t i = 0; i < kTempSuffixSize; ++i, seed /= kTempLetters.size())
        temp += kTempLetters[seed % kTempLetters.size()];
    return temp;
}

bool isTempFileOf(std::string_view candidate, std::string_view fileName) {
    const std::size_t size = 1 + fileName.size() + kTempMark.size() + kTempSuffixSize;
    if (candidate.size() != size || candidate[0] != '.' || candidate.substr(1, fileName.size()) != fileName ||
        candidate.substr(1 + fileName.size(), kTempMark.size()) != kTempMark)
        return false;
    std::string_view suffix = candidate.substr(size - kTempSuffixSize);
    return suffix.find_first_not_of(kTempLetters) == std::string_view::npos;
}

void removeStaleTempFilesOf(const char* path) {
    if (!path || !*path) return;
    const std::string target = resolvedLink(path);
    const std::string folder = directoryOf(target);
    const std::string_view name = fileNameOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        if (!isTempFileOf(e->d_name, name)) continue;
        // Only a plain file, as a write leaves it; never what a link leads to.
        struct stat st{};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
    // A lock file that nobody holds goes with its taking and letting go.
    FileLock::take(path, 0);
}

bool loadTextFile(const char* path, std::string& out, FileVersion* version) {
    if (!loadFileBytes(path, out, version)) return false;
    out = withoutCrLf(out);
    return true;
}

std::string withoutCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') out += text[i];
    return out;
}

bool loadFileBytes(const char* path, std::string& out, FileVersion* version) {
    out.clear();
    if (version) *version = FileVersion{};
    UniqueFd fd(retryEintr([&] { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd.valid()) return false;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (version) *version = versionFrom(st);
    // Room for the whole file at once: a long file is not copied as the text grows.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = retryEintr([&] { return ::read(fd.get(), buf, sizeof buf); });
        if (n < 0) return false;
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

int replaceFile(const char* path, std::string_view content) {
    if (!path || !*path) return 1;
    // A file the user made read-only stays as it is, as it would were it rewritten in place.
    if (::access(path, F_OK) == 0 && ::access(path, W_OK) != 0) return 1;
    // A symbolic link keeps pointing at the file, which is the one replaced.
    std::string target = resolvedLink(path);
    std::string temp;
    UniqueFd fd = createBeside(target, temp);
    if (!fd.valid()) return 1;

    // An existing file keeps its permissions, as it would when rewritten in place.
    struct stat old{};
    bool ok = true;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd.get(), content) == WriteResult::Done && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return 1;
    }
    syncDirectory(target);
    return 0;
}

}  // namespace rv
