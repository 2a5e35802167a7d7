#include "platform/rundir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fdio.h"

namespace rv {

namespace {

bool isPrivateFolderOfOurs(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

bool usableXdgDir(const char* dir) {
    if (!dir || dir[0] != '/') return false;
    struct stat st {};
    if (::stat(dir, &st) != 0) return false;
    return isPrivateFolderOfOurs(st);
}

// Makes sure `path` is a folder of ours, not a symlink, closed to others. The checks run on the
// opened folder itself (O_NOFOLLOW), so a swap between the check and the use cannot slip a symlink
// in. A folder of ours with looser permissions is closed to 0700 rather than refused.
bool ensureFallbackDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    UniqueFd dir(retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!dir.valid()) return false;  // a symlink gives ELOOP or ENOTDIR; anything else is refused too
    struct stat st {};
    bool ok = ::fstat(dir.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(dir.get(), 0700) == 0;
    return ok;
}

}  // namespace

std::string resolveRunDir(const char* xdgRuntimeDir, std::string_view fallbackBase) {
    if (usableXdgDir(xdgRuntimeDir)) return xdgRuntimeDir;
    std::string path(fallbackBase);
    path += "/ringvane-";
    path += std::to_string(geteuid());
    return ensureFallbackDir(path) ? path : std::string();
}

std::string runDir() { return resolveRunDir(std::getenv("XDG_RUNTIME_DIR"), "/tmp"); }

std::string runPath(std::string_view name) {
    std::string dir = runDir();
    if (dir.empty()) return dir;
    dir += '/';
    dir += name;
    return dir;
}

}  // namespace rv
