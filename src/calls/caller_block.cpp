// Gathering the fields of one caller-ID block and deciding when the block is whole (see the header
// for the rules). Modem thread only.

#include "calls/caller_block.h"

#include <algorithm>

#include "calls/call_handling.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/text.h"

namespace rv {

namespace {

bool holdsNumber(const CallerBlock& b) { return b.hasNumber || b.numberReason != 0; }
bool holdsName(const CallerBlock& b) { return b.hasName || b.nameReason != 0; }

// True when `field` holds `text` as a copy into it would store it (cut to fit, up to a zero byte).
template <std::size_t N>
bool holds(const char (&field)[N], std::string_view text) {
    char copy[N];
    setText(copy, text);
    return textOf(field) == textOf(copy);
}

// The open block, opened when none is, with the field heard at `nowMs` counted.
CallerBlock& blockFor(AppState& state, long long nowMs) {
    CallerBlock& b = state.callerBlock;
    if (!b.open) {
        b = CallerBlock{};
        b.open = true;
        b.firstMs = nowMs;
    }
    b.heardMs = std::max(b.heardMs, nowMs);
    return b;
}

void announceIfWhole(AppState& state) {
    const CallerBlock& b = state.callerBlock;
    if (b.open && holdsNumber(b) && holdsName(b)) announceOpenBlock(state);
}

}  // namespace

void handleNumber(AppState& state, std::string_view number) {
    state.flags.set(flag::numberReceived);
    startCallTimer(state);
    const CallerBlock& before = state.callerBlock;
    // A different number in an open block is the next caller's block beginning.
    if (before.open && before.hasNumber && !holds(before.number, number)) announceOpenBlock(state);
    CallerBlock& b = blockFor(state, monotonicMs());
    setText(b.number, number);
    b.hasNumber = true;
    announceIfWhole(state);
}

void handleName(AppState& state, std::string_view name) {
    state.flags.set(flag::namesSeen | flag::nameReceived);
    startCallTimer(state);
    const CallerBlock& before = state.callerBlock;
    if (before.open && before.hasName && !holds(before.name, name)) announceOpenBlock(state);
    CallerBlock& b = blockFor(state, monotonicMs());
    setText(b.name, name);
    b.hasName = true;
    announceIfWhole(state);
}

void handleReason(AppState& state, Missing what, char reason) {
    // A reason stands in for a number (as the labels always have), so it counts as one received.
    state.flags.set(flag::numberReceived);
    startCallTimer(state);
    CallerBlock& b = blockFor(state, monotonicMs());
    char& slot = what == Missing::number ? b.numberReason : b.nameReason;
    if (slot == 0) slot = reason;  // modems that give both wordings give the same reason
    announceIfWhole(state);
}

void noteModemHeard(AppState& state, long long nowMs) {
    CallerBlock& b = state.callerBlock;
    if (b.open) b.heardMs = std::max(b.heardMs, nowMs);
}

void announceQuietBlock(AppState& state, long long nowMs) {
    const CallerBlock& b = state.callerBlock;
    if (!b.open) return;
    const bool quiet = nowMs - b.heardMs >= kBlockQuietMs;
    if (quiet || nowMs - b.firstMs >= kBlockLongestMs) announceOpenBlock(state);
}

long long quietBlockDeadline(const AppState& state) {
    const CallerBlock& b = state.callerBlock;
    if (!b.open) return -1;
    return std::min(b.heardMs + kBlockQuietMs, b.firstMs + kBlockLongestMs);
}

bool announceOpenBlock(AppState& state) {
    if (!state.callerBlock.open) return false;
    // Closed before the announcement, which may take seconds (sound, hang-up).
    const CallerBlock block = state.callerBlock;
    state.callerBlock = CallerBlock{};
    return announceCaller(state, block);
}

}  // namespace rv
