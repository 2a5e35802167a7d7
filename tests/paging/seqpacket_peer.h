#pragma once
// Test peers for the local sockets: a private <rundir> per test, a client that speaks one message at
// a time, and a recording server that stands in for the paging program.

#include <poll.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "platform/stop_poll.h"
#include "test_support.h"

namespace rv::test {

// A fresh 0700 folder as XDG_RUNTIME_DIR, which is also the working directory.
class PrivateRunDir {
public:
    PrivateRunDir() {
        ::chmod(dir_.path().c_str(), 0700);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    ~PrivateRunDir() {
        if (hadOld_) ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::string socket(const char* name) const { return (dir_.path() / name).string(); }

private:
    TempDir dir_;
    bool hadOld_ = false;
    std::string old_;
};

// What a client sees after waiting for a message.
struct Reply {
    enum class Kind { Message, Closed, Nothing } kind = Kind::Nothing;
    std::string bytes;
    bool operator==(const Reply&) const = default;
};
inline Reply message(std::string bytes) { return {Reply::Kind::Message, std::move(bytes)}; }
inline const Reply kClosed{Reply::Kind::Closed, {}};
inline const Reply kNothing{Reply::Kind::Nothing, {}};

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
    switch (r.kind) {
        case Reply::Kind::Message: return os << "message \"" << r.bytes << "\"";
        case Reply::Kind::Closed: return os << "closed";
        default: return os << "nothing";
    }
}

// Waits up to `ms` for the next message (or the end of the connection).
inline Reply receiveWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return kNothing;
    char buf[8192];
    Received got = receiveMessage(fd, buf, sizeof buf);
    if (got.kind == Received::Kind::Message) return message(std::string(buf, got.size));
    return kClosed;
}

inline bool sendText(int fd, const std::string& text) { return sendMessage(fd, text.data(), text.size()); }

// Long enough for any answer the code under test owes; only a fault makes a test wait this long.
inline constexpr int kPatienceMs = 10000;

// A SOCK_SEQPACKET server that records every message it receives. Each connection is served until
// the client closes it; after each message the server replies "OK", closes the connection without a
// reply, or stays silent, as told. `onMessage` runs on the server's thread before the reply.
class RecordingServer {
public:
    enum class Answer { Ok, Hangup, Silent };

    RecordingServer(std::string path, Answer answer = Answer::Ok,
                    std::function<void()> onMessage = {})
        : answer_(answer), onMessage_(std::move(onMessage)) {
        Listener l = listenLocal(path, 8);
        if (l.result != ListenResult::Listening) std::abort();
        listener_ = std::move(l.socket);
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~RecordingServer() {
        thread_.request_stop();
        thread_.join();
    }

    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    int connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    // Returns once every connection made before this call has been served: a marker connection
    // queues behind them and is served last. The marker leaves no trace in the records.
    void drain(const std::string& path) {
        static const std::string kMarker = "\x01drain";
        std::size_t before;
        {
            UniqueFd s = connectLocal(path);
            if (!s.valid()) std::abort();
            sendMessage(s.get(), kMarker.data(), kMarker.size());
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                              [&] { return !messages_.empty() && messages_.back() == kMarker; });
            before = messages_.size();
        }
        std::unique_lock lock(mutex_);
        if (before > 0 && messages_.size() == before && messages_.back() == kMarker) {
            messages_.pop_back();
            --connections_;
        }
    }

    // Waits (bounded) until `n` messages have arrived.
    bool waitForMessages(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                                 [&] { return messages_.size() >= n; });
    }

private:
    void run(std::stop_token stop) {
        StopPoll poll(stop);
        while (poll.wait(listener_.get(), POLLIN, -1) == StopPoll::Wake::Ready) {
            UniqueFd client = acceptLocal(listener_.get());
            if (!client.valid()) continue;
            {
                std::lock_guard lock(mutex_);
                ++connections_;
            }
            while (poll.wait(client.get(), POLLIN, -1) == StopPoll::Wake::Ready) {
                char buf[8192];
                Received got = receiveMessage(client.get(), buf, sizeof buf);
                if (got.kind != Received::Kind::Message) break;
                if (onMessage_) onMessage_();
                {
                    std::lock_guard lock(mutex_);
                    messages_.emplace_back(buf, got.size);
                }
                changed_.notify_all();
                if (answer_ == Answer::Hangup) break;
                if (answer_ == Answer::Ok) sendMessage(client.get(), "OK", 2);
            }
        }
    }

    Answer answer_;
    std::function<void()> onMessage_;
    UniqueFd listener_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
    int connections_ = 0;
    std::jthread thread_;
};

}  // namespace rv::test
