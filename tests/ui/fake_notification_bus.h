#pragma once
// A NotificationBus that records what the notifier asked for and answers only when the test says
// so, the way a server answers some time later.

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/call_notifier.h"

namespace rv::test {

class FakeNotificationBus : public NotificationBus {
public:
    struct Request {
        uint32_t replacesId;
        CallNotice notice;
        std::function<void(uint32_t)> shown;
    };

    // Shared with the test, which keeps this pointer after handing the bus to the notifier.
    explicit FakeNotificationBus(std::vector<Request>* requests) : requests_(requests) {}

    void notify(uint32_t replacesId, const CallNotice& notice, std::function<void(uint32_t)> shown) override {
        requests_->push_back({replacesId, notice, std::move(shown)});
    }

private:
    std::vector<Request>* requests_;
};

}  // namespace rv::test
