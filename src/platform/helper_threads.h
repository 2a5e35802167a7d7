#pragma once
// HelperThreads: the one registry of short-lived work (port reopen, caller program, sound, speech).
//
// The state record owns one, so that every helper ends before the fields it uses go away and
// shut-down stops them all in one call instead of leaving detached threads behind. Two kinds of
// work are listed:
// - helpers: bodies started on threads of their own (start), each named for its work
//   (platform/thread_name.h). Finished ones are reaped whenever a new one starts; the rest are
//   joined by joinAll or stopAll.
// - guests: work that runs on its caller's thread (a sound played by the modem thread) but must
//   still be cut short by stopAll. A Guest lists a stop source for as long as it lives.
// Every body gets a stop token and must end soon after stop is requested. The mutex guards the two
// lists only; no body runs while it is held.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/thread_name.h"

namespace rv {

class HelperThreads {
public:
    HelperThreads() = default;
    ~HelperThreads() { stopAll(); }
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Starts `body` on a thread of its own, named `name`. False when no thread could be started.
    bool start(ThreadName name, std::function<void(std::stop_token)> body) {
        std::list<Helper> finished = take(/*onlyFinished=*/true);
        finished.clear();  // already ended: joining them is immediate
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto run = [name, body = std::move(body), done](std::stop_token stop) {
            nameThisThread(name);
            body(stop);
            done->store(true, std::memory_order_release);
        };
        // Started under the lock, so that a stopAll running meanwhile cannot miss it.
        std::lock_guard lock(mutex_);
        try {
            helpers_.push_back(Helper{std::jthread(std::move(run)), done});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Waits until every helper started so far has ended by itself.
    void joinAll() {
        std::list<Helper> all = take(false);
        for (Helper& h : all) h.thread.join();
    }

    // Asks every helper and guest to stop and waits until all helpers have ended.
    void stopAll() {
        std::list<Helper> ending;
        {
            std::lock_guard lock(mutex_);
            for (std::stop_source& s : guests_) s.request_stop();
            for (Helper& h : helpers_) h.thread.request_stop();
            ending.swap(helpers_);
        }
        ending.clear();  // joins
    }

    // Work on the calling thread, listed while it lives so that stopAll reaches it.
    class Guest {
    public:
        explicit Guest(HelperThreads& registry) : registry_(registry) {
            std::lock_guard lock(registry_.mutex_);
            it_ = registry_.guests_.emplace(registry_.guests_.end());
            token_ = it_->get_token();
        }
        ~Guest() {
            std::lock_guard lock(registry_.mutex_);
            registry_.guests_.erase(it_);
        }
        Guest(const Guest&) = delete;
        Guest& operator=(const Guest&) = delete;
        std::stop_token token() const { return token_; }

    private:
        HelperThreads& registry_;
        std::list<std::stop_source>::iterator it_;
        std::stop_token token_;
    };

private:
    struct Helper {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::list<Helper> take(bool onlyFinished) {
        std::list<Helper> out;
        std::lock_guard lock(mutex_);
        for (auto it = helpers_.begin(); it != helpers_.end();) {
            auto next = std::next(it);
            if (!onlyFinished || it->done->load(std::memory_order_acquire)) out.splice(out.end(), helpers_, it);
            it = next;
        }
        return out;
    }

    std::mutex mutex_;
    std::list<Helper> helpers_;
    std::list<std::stop_source> guests_;
};

}  // namespace rv
