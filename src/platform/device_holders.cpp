#include "platform/device_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace rv {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A name made of digits only: a process's folder in /proc, or a descriptor's link in its fd folder.
bool isNumber(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when a descriptor of the process in `processDir` is the file `device`.
bool holds(const std::string& processDir, const struct stat& device) {
    const std::string fdDir = processDir + "/fd";
    Dir fds(::opendir(fdDir.c_str()));
    if (!fds) return false;  // gone, or not ours to look at
    while (const dirent* e = ::readdir(fds.get())) {
        if (!isNumber(e->d_name)) continue;
        struct stat st{};
        // stat() follows the link to the open file itself, whatever name it was opened by.
        if (::stat((fdDir + "/" + e->d_name).c_str(), &st) == 0 && sameFile(st, device)) return true;
    }
    return false;
}

std::string commandName(const std::string& processDir) {
    std::ifstream in(processDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

std::vector<DeviceHolder> deviceHolders(const std::string& path, std::size_t limit, const std::string& procRoot) {
    std::vector<DeviceHolder> found;
    struct stat device{};
    if (path.empty() || ::stat(path.c_str(), &device) != 0) return found;
    Dir proc(::opendir(procRoot.c_str()));
    if (!proc) return found;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(proc.get())) {
        if (!isNumber(e->d_name)) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (pid == self) continue;
        const std::string processDir = procRoot + "/" + e->d_name;
        if (holds(processDir, device)) found.push_back({pid, commandName(processDir)});
    }
    std::sort(found.begin(), found.end(), [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    if (found.size() > limit) found.resize(limit);
    return found;
}

}  // namespace rv
