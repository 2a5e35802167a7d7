#pragma once
// Local message sockets: the channels between the monitor, the programs that borrow its port and
// the paging program.
//
// Each channel is a Unix-domain SOCK_SEQPACKET socket in <rundir> (platform/rundir.h). Message
// boundaries are kept, so one send is one receive and a request needs no framing of its own. The
// server side binds, makes the file 0600 and listens; a client connects without waiting, so a
// missing file, a socket nobody listens on, or a full backlog fails at once. Replies are sent
// without SIGPIPE, so a client that leaves early cannot kill its server.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/fdio.h"

namespace rv {

// Connects to the socket file at `path`. On failure the result is invalid and `*error` (when given)
// holds errno: ENOENT (no file), ECONNREFUSED (nobody listens), EAGAIN (backlog full), ...
UniqueFd connectLocal(const std::string& path, int* error = nullptr);

enum class ListenResult {
    Listening,  // bound and listening, the file is 0600
    InUse,      // a live server answers at `path`; it is left alone
    Failed,     // no socket, path too long, bind or listen refused
};

struct Listener {
    ListenResult result = ListenResult::Failed;
    UniqueFd socket;
    int error = 0;
    // A file of another user found at `path` and removed before binding (its owner's uid), or -1.
    long long foreignOwner = -1;
};

// Binds `path` and listens. A live server of ours at `path` is never displaced; a stale socket file
// that nobody listens on is removed first. A file that another user put at `path` is never used nor
// taken for a running copy: it is removed (the folder is ours) and reported in foreignOwner.
Listener listenLocal(const std::string& path, int backlog);

// Accepts one waiting connection (the listener is polled first by the caller). Invalid on failure.
UniqueFd acceptLocal(int listenFd);

// The user id of the process at the other end, as the kernel recorded it at connect time.
bool peerUid(int fd, uid_t& uid);
// True when the process at the other end runs as our effective user.
bool peerIsUs(int fd);

// Who owns the file at `path` (not following a symlink).
enum class FileOwner { Missing, Ours, Foreign };
FileOwner fileOwner(const std::string& path, uid_t* owner = nullptr);

// Sends one message whole. False on any failure (the peer gone included).
bool sendMessage(int fd, const void* data, std::size_t size);

struct Received {
    enum class Kind { Message, Closed, Failed } kind = Kind::Failed;
    // The message's full length, also when it was longer than the buffer (only `capacity` bytes of
    // it were stored then, and the rest is gone).
    std::size_t size = 0;
};

// Receives one message into `buffer`. A message of zero bytes is a Message of size 0; the peer having
// closed its end (with nothing left to read) is Closed.
Received receiveMessage(int fd, void* buffer, std::size_t capacity);

}  // namespace rv
