#pragma once
// Wall-clock time for time stamps, with one seam for tests: a test may pin the time so that the log
// lines it expects do not depend on the minute the test happens to run in.

#include <chrono>
#include <ctime>
#include <string>

namespace rv {

// Seconds since the epoch: the pinned time when one is set, else the system clock.
std::time_t wallClockNow();

// The same in milliseconds, for sleeping until a given second of the wall clock.
long long wallClockNowMs();

// 0 unpins.
void pinWallClockForTesting(std::time_t t);

// Local broken-down time, with the time zone taken again from the environment.
std::tm localTimeOf(std::time_t t);

// strftime in the "C" locale whatever the process locale (Qt sets the process locale from the
// environment, which would translate %b and %p).
std::string formatTimeC(const char* format, const std::tm& tm);

// ISO 8601 local time with the zone's offset, e.g. 2026-12-16T15:40:02+01:00 (+00:00 in UTC).
std::string isoLocalTime(std::time_t t);

// Milliseconds on the monotonic clock, for elapsed-time limits.
inline long long monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace rv
