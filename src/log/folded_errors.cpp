/*
 * Keeps one counting window per kind: note opens a window or adds to its count, and flush closes
 * expired windows and turns their counts into sum lines. No timer runs here, so a due sum waits
 * for the next note or flush.
 */
#include "log/folded_errors.h"

#include <vector>

#include "log/log.h"

namespace rv {

std::string foldedSum(long long more, std::string_view kind) {
    std::string digits = std::to_string(more);
    // Works from the right and stops before index 0, so no comma leads: 1234567 gets one at 4,
    // then at 1, giving 1,234,567.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return "... " + digits + " more like this within a minute (" + std::string(kind) + ")";
}

void FoldedErrors::note(std::string_view kind, std::string_view line, long long nowMs) {
    // Erases an expired window of this kind first, so its sum precedes the new line, which is then
    // written whole.
    flush(nowMs);
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(kind);
        if (it != windows_.end()) {
            ++it->second.more;
            return;
        }
        windows_.emplace(std::string(kind), Window{nowMs, 0});
    }
    appendToErrorLog(std::string(line) + "\n");
}

void FoldedErrors::flush(long long nowMs) {
    std::vector<std::string> sums;
    {
        std::lock_guard lock(mutex_);
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (nowMs - it->second.startMs < kWindowMs) {
                ++it;
                continue;
            }
            // Reads the key before erase destroys it.
            if (it->second.more > 0) sums.push_back(foldedSum(it->second.more, it->first) + "\n");
            it = windows_.erase(it);
        }
    }
    for (const std::string& sum : sums) appendToErrorLog(sum);
}

long long FoldedErrors::nextFlushMs() const {
    std::lock_guard lock(mutex_);
    long long next = -1;
    for (const auto& [kind, window] : windows_)
        if (window.more > 0 && (next < 0 || window.startMs + kWindowMs < next))
            next = window.startMs + kWindowMs;
    return next;
}

}  // namespace rv
