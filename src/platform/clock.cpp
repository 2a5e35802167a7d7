#include "platform/clock.h"

#include <atomic>
#include <clocale>
#include <locale.h>

#include <mutex>

namespace rv {

namespace {
std::atomic<std::time_t> pinned{0};

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}
}  // namespace

std::time_t wallClockNow() {
    std::time_t t = pinned.load(std::memory_order_relaxed);
    return t != 0 ? t : std::time(nullptr);
}

long long wallClockNowMs() {
    using namespace std::chrono;
    std::time_t t = pinned.load(std::memory_order_relaxed);
    if (t != 0) return static_cast<long long>(t) * 1000;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void pinWallClockForTesting(std::time_t t) { pinned.store(t, std::memory_order_relaxed); }

// tzset() re-reads TZ and replaces the C library's copy of it; threads that look at the local time
// at once (the modem thread logging, the scheduler's minute) take turns here. The C library has a
// lock of its own for this, but ThreadSanitizer cannot see it.
std::tm localTimeOf(std::time_t t) {
    static std::mutex zone;
    std::lock_guard lock(zone);
    tzset();
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string formatTimeC(const char* format, const std::tm& tm) {
    char buf[128];
    std::size_t n = strftime_l(buf, sizeof buf, format, &tm, cLocale());
    return std::string(buf, n);
}

std::string isoLocalTime(std::time_t t) {
    std::string text = formatTimeC("%Y-%m-%dT%H:%M:%S%z", localTimeOf(t));
    // strftime writes the offset as +hhmm; ISO 8601's extended form wants +hh:mm.
    if (text.size() < 5) return text;
    const std::size_t minutes = text.size() - 2;
    return text.substr(0, minutes) + ":" + text.substr(minutes);
}

}  // namespace rv
