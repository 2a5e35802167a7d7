// ringvane-probed: the desktop program exactly as build/ringvane runs it (the same runDesktop, the
// same libraries), with a probe that tells the benchmarks when the main window's banner was painted.
//
// The probe is an application-wide event filter, installed as Qt's application object is made
// (Q_COREAPP_STARTUP_FUNCTION). It lets every event through unchanged. When the banner receives a
// paint event, the probe queues a report behind it: the report runs once the paint and the flush of
// the window have finished, and writes one line to the descriptor that RINGVANE_PROBE_FD names:
//
//   paint <steady clock in ns> <the banner's bottom line as painted>
//
// The first report is the moment the main window is first on screen (with the offscreen platform:
// drawn into its backing store). Without RINGVANE_PROBE_FD the probe reports nothing.
//
// RINGVANE_BENCH_CALL_TIMER_MS, when set to a positive number, shortens the end-of-call timer, so
// that the soak can make thousands of whole calls in minutes. The program itself has no such
// setting: only this bench build reads the variable.

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "ui/banner_widget.h"
#include "ui/desktop.h"

namespace {

int envNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return -1;
    int value = -1;
    std::string_view v(text);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    return ec == std::errc() && end == v.data() + v.size() ? value : -1;
}

class PaintProbe : public QObject {
public:
    PaintProbe(int fd, QObject* parent) : QObject(parent), fd_(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* banner = qobject_cast<rv::BannerWidget*>(watched);
        if (!banner) return false;
        QPointer<rv::BannerWidget> painted(banner);
        QMetaObject::invokeMethod(this, [this, painted] { report(painted); }, Qt::QueuedConnection);
        return false;
    }

private:
    void report(const QPointer<rv::BannerWidget>& banner) {
        if (!banner) return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        std::string line = "paint " + std::to_string(ns) + " " + banner->lastPainted()[1].text.toStdString() + "\n";
        [[maybe_unused]] ssize_t n = ::write(fd_, line.data(), line.size());  // one write: one whole line
    }

    int fd_;
};

void installProbe() {
    const int fd = envNumber("RINGVANE_PROBE_FD");
    if (fd < 0) return;
    QCoreApplication::instance()->installEventFilter(new PaintProbe(fd, QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)

int main(int argc, char** argv) {
    const int callTimerMs = envNumber("RINGVANE_BENCH_CALL_TIMER_MS");
    return rv::runDesktop(argc, argv, [callTimerMs](rv::AppState& state) {
        if (callTimerMs > 0) state.callTimerMs = callTimerMs;
    });
}
