#pragma once
// Repeated errlog.txt lines, folded so that a flood cannot grow the file without bound.
//
// Lines are noted by kind, a short phrase the caller chooses ("MQTT message ignored"). The first line
// of a kind is written whole; the lines of that kind that follow it within a minute are only counted,
// and once the minute is over one line sums them up: "... 9,999 more like this within a minute (MQTT
// message ignored)". The next line of the kind after that is written whole again, so a flood that
// goes on adds two lines a minute. The time is passed in (monotonic milliseconds), so tests need no
// clock.
//
// Any thread: one lock guards the counts; errlog.txt is written outside it.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace rv {

class FoldedErrors {
public:
    static constexpr long long kWindowMs = 60000;

    // Writes `line` (without its line end) to errlog.txt, or counts it when a line of `kind` was
    // written less than a minute ago.
    void note(std::string_view kind, std::string_view line, long long nowMs);
    // Writes the sums of the minutes that are over. Whoever notes lines calls it now and then.
    void flush(long long nowMs);
    // The moment the next sum is due, or -1 when no sum is waiting.
    long long nextFlushMs() const;

private:
    struct Window {
        long long startMs = 0;
        long long more = 0;  // lines counted since startMs
    };
    std::map<std::string, Window, std::less<>> windows_;
    mutable std::mutex mutex_;
};

// "... 9,999 more like this within a minute (MQTT message ignored)"
std::string foldedSum(long long more, std::string_view kind);

}  // namespace rv
