#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "log/log.h"
#include "platform/clock.h"
#include "platform/local_socket.h"
#include "platform/rundir.h"
#include "portshare/control_socket.h"

namespace rv {

namespace {
constexpr int kRetryMs = 100;
}  // namespace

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
    const long long deadline = monotonicMs() + patienceMs;
    for (;;) {
        UniqueFd s = connectLocal(path);
        if (s.valid() && !peerIsUs(s.get())) return false;  // not a copy of ours
        if (s.valid() && sendMessage(s.get(), kShowMessage.data(), kShowMessage.size())) {
            pollfd p{s.get(), POLLIN, 0};
            const long long left = deadline - monotonicMs();
            char reply[8];
            if (left > 0 && retryEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); }) > 0) {
                const Received got = receiveMessage(s.get(), reply, sizeof reply);
                return got.kind == Received::Kind::Message &&
                       std::string_view(reply, std::min(got.size, sizeof reply)) == kControlReply;
            }
            return false;
        }
        if (monotonicMs() + kRetryMs > deadline) return false;
        ::usleep(kRetryMs * 1000);
    }
}

}  // namespace rv
