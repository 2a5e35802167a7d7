#include "platform/wake_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace rv {
namespace {

using namespace std::chrono_literals;
using Wake = WakeSignal::Wake;

// Far enough away that only a fault makes a wait last this long.
WakeSignal::Clock::time_point farAway() { return WakeSignal::Clock::now() + 20s; }

TEST(WakeSignal, ARaiseBeforeTheWaitIsKeptAndTakenOnce) {
    WakeSignal signal;
    signal.raise();
    signal.raise();  // raises are not counted
    EXPECT_EQ(signal.waitUntil(farAway(), {}), Wake::Raised);
    EXPECT_EQ(signal.waitUntil(WakeSignal::Clock::now(), {}), Wake::TimedOut);
}

TEST(WakeSignal, ARaiseFromAnotherThreadEndsAWaitWithoutDeadline) {
    WakeSignal signal;
    std::jthread raiser([&] {
        std::this_thread::sleep_for(50ms);
        signal.raise();
    });
    EXPECT_EQ(signal.waitUntil(std::nullopt, {}), Wake::Raised);
}

TEST(WakeSignal, TheDeadlineEndsAWaitThatNothingRaises) {
    WakeSignal signal;
    const auto deadline = WakeSignal::Clock::now() + 30ms;
    EXPECT_EQ(signal.waitUntil(deadline, {}), Wake::TimedOut);
    EXPECT_GE(WakeSignal::Clock::now(), deadline);
}

TEST(WakeSignal, TheStopEndsTheWaitAndWinsOverARaise) {
    WakeSignal signal;
    std::stop_source source;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(50ms);
        source.request_stop();
    });
    EXPECT_EQ(signal.waitUntil(std::nullopt, source.get_token()), Wake::Stopped);
    signal.raise();
    EXPECT_EQ(signal.waitUntil(farAway(), source.get_token()), Wake::Stopped);
}

}  // namespace
}  // namespace rv
