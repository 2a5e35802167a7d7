// Threads named where they start, as /proc/self/task/*/comm shows them.

#include "platform/thread_name.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/helper_threads.h"
#include "platform/process.h"
#include "test_support.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

// Whether one of this process's threads, the main one aside, goes by `name`.
bool aThreadIsNamed(const std::string& name) {
    for (const auto& [tid, threadName] : test::threadNames(::getpid()))
        if (tid != ::getpid() && threadName == name) return true;
    return false;
}

// Each way a thread of ours starts: a plain thread that names itself, a helper, and the thread that
// waits for a detached program. Each thread is looked for while it lives.
TEST(ThreadName, EachThreadGoesByTheNameGivenWhereItStarts) {
    struct Case {
        const char* name;
        std::string threadName;
        // Starts the thread; it lives until `release` is set.
        std::function<void(std::atomic<bool>& release)> start;
    };
    // One flag for each case, declared before the threads so that it outlives them: a thread that
    // has let go of its name may still be reading its flag.
    std::atomic<bool> releases[3] = {false, false, false};
    std::jthread plain;
    HelperThreads helpers;
    auto waitFor = [](std::atomic<bool>& release) {
        while (!release.load()) std::this_thread::sleep_for(5ms);
    };
    const Case cases[] = {
        {"a thread that names itself", "rv-test",
         [&](std::atomic<bool>& release) {
             plain = std::jthread([&] {
                 nameThisThread("rv-test");
                 waitFor(release);
             });
         }},
        {"a helper", "rv-helper",
         [&](std::atomic<bool>& release) {
             ASSERT_TRUE(helpers.start("rv-helper", [&](std::stop_token) { waitFor(release); }));
         }},
        {"the wait for a detached program", "rv-reaper",
         [&](std::atomic<bool>&) { ASSERT_GT(spawnDetached("exec sleep 1"), 0); }},
    };
    ASSERT_EQ(std::size(cases), std::size(releases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::atomic<bool>& release = releases[i];
        c.start(release);
        EXPECT_TRUE(test::eventually([&] { return aThreadIsNamed(c.threadName); })) << c.name;
        release = true;
        EXPECT_TRUE(test::eventually([&] { return !aThreadIsNamed(c.threadName); }))
            << c.name << ": the thread ends";
    }
}

}  // namespace
}  // namespace rv
