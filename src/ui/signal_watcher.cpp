/*
 * Carries termination signals from the handler through a pipe into the event loop. The pipe is
 * opened before the handlers go in and closed after they come out, since the handler writes to it;
 * if it can't be opened, no handler is installed and the signals keep the action they had.
 */
#include "ui/signal_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <cerrno>

namespace rv {

namespace {

constexpr std::array kWatchedSignals = {SIGTERM, SIGINT, SIGHUP};

int gPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int number) {
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    // Non-blocking, so a full pipe can't hang the handler, and drain's loop ends once the pipe is
    // empty.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::drain);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kWatchedSignals) ::sigaction(number, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    for (int number : kWatchedSignals) ::signal(number, SIG_DFL);
    delete notifier_;
    for (int& fd : gPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::drain() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(gPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i) emit terminationRequested(bytes[i]);
}

}  // namespace rv
