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

void handleField(AppState& state, Field field, std::string_view text) {
    const bool name = field == Field::Name;
    state.flags.set(name ? flag::namesSeen | flag::nameReceived : flag::numberReceived);
    startCallTimer(state);
    const CallerBlock& before = state.callerBlock;
    // A different value of a field the open block holds is the next caller's block beginning.
    const bool differs = name ? before.hasName && !holds(before.name, text)
                              : before.hasNumber && !holds(before.number, text);
    if (before.open && differs) announceOpenBlock(state);
    CallerBlock& b = blockFor(state, monotonicMs());
    setText(name ? b.name : b.number, text);
    (name ? b.hasName : b.hasNumber) = true;
    announceIfWhole(state);
}

void handleReason(AppState& state, Field missing, char reason) {
    // A reason takes a number's place (and a reason alone that of the caller's number), so it counts
    // as a number received.
    state.flags.set(flag::numberReceived);
    startCallTimer(state);
    CallerBlock& b = blockFor(state, monotonicMs());
    char& slot = missing == Field::Number ? b.numberReason : b.nameReason;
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
