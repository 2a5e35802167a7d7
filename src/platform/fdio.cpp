#include "platform/fdio.h"

#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"

namespace rv {

// close is never retried: on Linux the descriptor is gone even when it reports EINTR.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::close() {
    int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

WriteResult writeAll(int fd, std::string_view data, int timeoutMs) {
    const long long start = monotonicMs();
    while (!data.empty()) {
        ssize_t n = retryEintr([&] { return ::write(fd, data.data(), data.size()); });
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) errno = EIO;  // nothing taken and no reason given: it would never move on
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return WriteResult::Failed;
        long long left = timeoutMs == kNoTimeLimit ? -1 : timeoutMs - (monotonicMs() - start);
        if (timeoutMs != kNoTimeLimit && left <= 0) return WriteResult::TimedOut;
        pollfd p{fd, POLLOUT, 0};
        int ready = retryEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); });
        if (ready < 0) return WriteResult::Failed;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            errno = EIO;
            return WriteResult::Failed;
        }
    }
    return WriteResult::Done;
}

}  // namespace rv
