/*
 * Turns signals and the end-of-call timer into reads on two descriptors, which one poll() loop on
 * the main thread serves in turn. The signals must be blocked before the constructor's signalfd
 * can collect them, since an unblocked one would be delivered in the usual way instead. Whether
 * the loop ends by a signal or a failed poll(), or never starts, shutDown runs after it.
 */
#include "daemon/service_desktop.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "app/single_instance.h"
#include "app/startup.h"
#include "calls/call_handling.h"
#include "config/config_files.h"
#include "daemon/service_output.h"
#include "platform/rundir.h"
#include "state/app_state.h"

namespace rv {

sigset_t blockServiceSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, number);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

ServiceDesktop::TimerBridge::TimerBridge()
    : timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

void ServiceDesktop::TimerBridge::startCallTimer(int milliseconds) {
    itimerspec due{};
    // A zero time would disarm the timer: the shortest wait is one nanosecond.
    const long long ns = milliseconds > 0 ? milliseconds * 1000000LL : 1;
    // The kernel wants tv_nsec below one second, hence the split: 2500 ms is 2500000000 ns, set as
    // 2 s and 500000000 ns.
    due.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    due.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
    ::timerfd_settime(timer_.get(), 0, &due, nullptr);
}

void ServiceDesktop::TimerBridge::stopCallTimer() {
    const itimerspec never{};
    ::timerfd_settime(timer_.get(), 0, &never, nullptr);
}

ServiceDesktop::ServiceDesktop(AppState& state, const sigset_t& signals)
    : state_(state), signals_(::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC)) {}

void ServiceDesktop::showWindows() {
    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();
    say(Priority::Info, "Ringvane " RINGVANE_VERSION " monitors in " + folder);
}

void ServiceDesktop::reportStartupErrors() {
    say(Priority::Warning, kStartupErrorText);
}

int ServiceDesktop::anotherCopyRuns() {
    say(Priority::Error, "Ringvane already runs as this user (it holds " + runPath(kInstanceLockName) +
                             "); this copy ends");
    return 1;
}

bool ServiceDesktop::serve(int signalNumber) {
    if (signalNumber != SIGHUP) return false;
    const bool clean = rereadNameFile(state_) == 0;
    const int32_t callers = nameCount(state_.directory);
    say(clean ? Priority::Info : Priority::Warning, "NAME.INI read again: " + std::to_string(callers) +
                                                        (callers == 1 ? " caller" : " callers") +
                                                        (clean ? "" : "; see errlog.txt"));
    return true;
}

void ServiceDesktop::run(std::function<void()> shutDown) {
    pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {bridge_.fd(), POLLIN, 0}};
    // Without a valid signalfd no signal could end the loop, so it is not entered and the
    // shut-down follows at once.
    for (bool running = signals_.valid(); running;) {
        if (retryEintr([&] { return ::poll(fds, 2, -1); }) < 0) break;
        uint64_t expiries = 0;
        // A worker may re-arm or stop the timer between poll() and this read; the non-blocking
        // read then fails and the call is not ended.
        const bool expired = (fds[1].revents & POLLIN) != 0 &&
                             ::read(bridge_.fd(), &expiries, sizeof expiries) == sizeof expiries;
        if (expired) endCall(state_);
        signalfd_siginfo info{};
        // Takes all signals waiting, but `running` is tested first: after SIGTERM or SIGINT
        // nothing more is read.
        while (running && ::read(signals_.get(), &info, sizeof info) == sizeof info)
            running = serve(static_cast<int>(info.ssi_signo));
    }
    shutDown();
}

}  // namespace rv
