#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "log/log.h"
#include "platform/rundir.h"
#include "portshare/control_client.h"
#include "portshare/control_socket.h"

namespace rv {

InstanceLock InstanceLock::take() {
    InstanceLock lock;
    const std::string path = runPath(kInstanceLockName);
    if (path.empty()) return lock;
    UniqueFd file(retryEintr([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); }));
    if (!file.valid()) return lock;
    struct stat st {};
    if (::fstat(file.get(), &st) == 0 && st.st_uid != ::geteuid()) {
        // Another user's file, left in our folder while it was open to others: whoever holds a lock on
        // it must not pass for a running copy of ours. The folder is ours, so the file can go.
        appendToErrorLog("Removed " + path + ", a file of user " + std::to_string(st.st_uid) +
                         " in Ringvane's run folder\n");
        file.reset();
        if (::unlink(path.c_str()) != 0) return lock;
        file = UniqueFd(retryEintr(
            [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); }));
        if (!file.valid()) return lock;
    }
    if (retryEintr([&] { return ::flock(file.get(), LOCK_EX | LOCK_NB); }) != 0) {
        lock.outcome_ = errno == EWOULDBLOCK ? Outcome::AnotherCopyRuns : Outcome::Unavailable;
        return lock;
    }
    lock.file_ = std::move(file);
    lock.outcome_ = Outcome::Held;
    return lock;
}

bool showRunningCopy(int patienceMs) {
    const std::string path = runPath(kControlSocketName);
    if (path.empty()) return false;
    const std::string request = controlRequest(control_action::show, {});
    return askControlServer(path, request, {.totalMs = patienceMs, .awaitServer = true}) ==
           ControlAnswer::Ok;
}

}  // namespace rv
