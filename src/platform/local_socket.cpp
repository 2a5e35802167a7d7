#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rv {

namespace {

bool makeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

UniqueFd newSocket(bool nonBlocking) {
    int type = SOCK_SEQPACKET | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    return UniqueFd(::socket(AF_UNIX, type, 0));
}

}  // namespace

UniqueFd connectLocal(const std::string& path, int* error) {
    auto fail = [&](int err) {
        if (error) *error = err;
        return UniqueFd();
    };
    sockaddr_un addr;
    if (!makeAddress(path, addr)) return fail(ENAMETOOLONG);
    // Non-blocking for the connect only: a full backlog must fail at once, not hang the caller.
    UniqueFd s = newSocket(true);
    if (!s.valid()) return fail(errno);
    int rc = retryEintr([&] { return ::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr); });
    if (rc != 0) return fail(errno);
    int fl = ::fcntl(s.get(), F_GETFL);
    if (fl < 0 || ::fcntl(s.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(errno);
    if (error) *error = 0;
    return s;
}

Listener listenLocal(const std::string& path, int backlog) {
    Listener out;
    sockaddr_un addr;
    if (!makeAddress(path, addr)) {
        out.error = ENAMETOOLONG;
        return out;
    }
    uid_t owner = 0;
    if (fileOwner(path, &owner) == FileOwner::Foreign) {
        if (::unlink(path.c_str()) != 0) {
            out.error = errno;
            return out;
        }
        out.foreignOwner = owner;
    }
    int err = 0;
    if (UniqueFd probe = connectLocal(path, &err); probe.valid() || err == EAGAIN) {
        out.result = ListenResult::InUse;  // somebody answers (or has a full backlog): theirs
        return out;
    }
    if (err == ECONNREFUSED) {
        // A socket file that nobody listens on: left by a copy that died. Only a socket is removed.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    }
    out.socket = newSocket(false);
    if (!out.socket.valid() ||
        ::bind(out.socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        out.error = errno;
        // In use: a copy that started at the same moment bound it first. A file of another kind in
        // the way is no server at all.
        struct stat st {};
        bool socketThere = ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        out.result = out.error == EADDRINUSE && socketThere ? ListenResult::InUse : ListenResult::Failed;
        out.socket.reset();
        return out;
    }
    // The folder is already closed to others; the file is made private as well.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(out.socket.get(), backlog) != 0) {
        out.error = errno;
        ::unlink(path.c_str());
        out.socket.reset();
        return out;
    }
    out.result = ListenResult::Listening;
    return out;
}

UniqueFd acceptLocal(int listenFd) {
    return UniqueFd(retryEintr([&] { return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC); }));
}

bool peerUid(int fd, uid_t& uid) {
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    uid = cred.uid;
    return true;
}

bool peerIsUs(int fd) {
    uid_t uid = 0;
    return peerUid(fd, uid) && uid == ::geteuid();
}

FileOwner fileOwner(const std::string& path, uid_t* owner) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return FileOwner::Missing;
    if (owner) *owner = st.st_uid;
    return st.st_uid == ::geteuid() ? FileOwner::Ours : FileOwner::Foreign;
}

bool sendMessage(int fd, const void* data, std::size_t size) {
    ssize_t n = retryEintr([&] { return ::send(fd, data, size, MSG_NOSIGNAL); });
    return n >= 0 && static_cast<std::size_t>(n) == size;
}

Received receiveMessage(int fd, void* buffer, std::size_t capacity) {
    // MSG_TRUNC makes a sequenced-packet socket report the message's real length.
    ssize_t n = retryEintr([&] { return ::recv(fd, buffer, capacity, MSG_TRUNC); });
    if (n < 0) return {Received::Kind::Failed, 0};
    if (n > 0) return {Received::Kind::Message, static_cast<std::size_t>(n)};
    // Zero bytes is either an empty message or the peer's end of stream. The end shows as a hang-up
    // with nothing queued behind it.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    int queued = 0;
    bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
    if (hungUp && (::ioctl(fd, FIONREAD, &queued) != 0 || queued == 0)) return {Received::Kind::Closed, 0};
    return {Received::Kind::Message, 0};
}

}  // namespace rv
