#pragma once
// What modem control keeps in AppState besides the port: the waits of the modem thread and of its
// helper threads (fields, so that tests can shorten them), and the helper threads themselves (port
// reopen, caller program), held so that they end when the modem thread ends or the record goes
// away, and never outlive the state they use.
//
// Header only: every user of AppState destroys a HelperThreads.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace rv {

struct ModemTiming {
    int passSleepMs = 100;       // between passes of the modem thread
    int releaseCheckMs = 500;    // a caller program looks this often whether the port is released
    int reopenFirstMs = 180000;  // after a release for another program: first reopen attempt
    int reopenEveryMs = 60000;   // ... and the attempts after it
    int lostReopenMs = 5000;     // after the device went away: every attempt, the first included
};

// Short-lived threads started on behalf of the modem thread. Each body gets a stop token and must
// end soon after stop is requested.
class HelperThreads {
public:
    HelperThreads() = default;
    ~HelperThreads() { stopAll(); }
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Starts `body` on a thread of its own. False when no thread could be started.
    bool start(std::function<void(std::stop_token)> body) {
        std::lock_guard lock(mutex_);
        reapFinishedLocked();
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            helpers_.push_back(Helper{
                std::jthread([body = std::move(body), done](std::stop_token stop) {
                    body(stop);
                    done->store(true, std::memory_order_release);
                }),
                done});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Asks every helper to stop and waits until all have ended.
    void stopAll() {
        std::list<Helper> ending;
        {
            std::lock_guard lock(mutex_);
            ending.swap(helpers_);
        }
        for (Helper& h : ending) h.thread.request_stop();
        ending.clear();  // joins
    }

private:
    struct Helper {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void reapFinishedLocked() {
        helpers_.remove_if([](const Helper& h) { return h.done->load(std::memory_order_acquire); });
    }

    mutable std::mutex mutex_;
    std::list<Helper> helpers_;
};

}  // namespace rv
