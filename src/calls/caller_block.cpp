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

// A number on a line without names is due once the modem has been quiet for this many characters'
// time at the port's speed, and a millisecond more: a name that the modem sends right behind its
// number still joins it. About 6 ms at 9600 baud, 35 ms at 1200, 2 ms at 115200.
constexpr long long kNumberQuietChars = 4;
constexpr long long kBitsPerChar = 10;    // a start bit, eight data bits, a stop bit
constexpr int32_t kSlowestBaud = 1200;    // taken when no speed is set

long long numberQuietMs(const AppState& state) {
    const long long baud = state.baud > 0 ? state.baud : kSlowestBaud;
    return 1 + (kNumberQuietChars * kBitsPerChar * 1000 + baud - 1) / baud;
}

// True when the line has sent a name, or a reason for one, since start-up.
bool namesSeen(const AppState& state) { return state.flags.test(flag::namesSeen); }

// True when `field` holds `text` as a copy into it would store it (cut to fit, up to a zero byte).
template <std::size_t N>
bool holds(const char (&field)[N], std::string_view text) {
    char copy[N];
    setText(copy, text);
    return textOf(field) == textOf(copy);
}

// The open block, opened when none is (which forgets the block announced before it), with the
// modem heard at `nowMs`.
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

// Announces the open block. It stays in state.callerBlock, closed, as the block announced last.
bool announceOpenBlock(AppState& state) {
    if (!state.callerBlock.open) return false;
    // Closed before the announcement, which may take seconds (sound, hang-up).
    state.callerBlock.open = false;
    const CallerBlock block = state.callerBlock;
    return announceCaller(state, block);
}

void announceIfWhole(AppState& state) {
    const CallerBlock& b = state.callerBlock;
    if (b.open && holdsNumber(b) && holdsName(b)) announceOpenBlock(state);
}

// True when the block announced last lacks its name and may still take one at `nowMs`: its call
// goes on, no ring has come since, and its longest wait is not over.
bool awaitsLateName(const AppState& state, long long nowMs) {
    const CallerBlock& b = state.callerBlock;
    return !b.open && holdsNumber(b) && !holdsName(b) && nowMs - b.firstMs <= kBlockLongestMs &&
           state.flags.test(flag::callAnnounced);
}

// The start of every field line: the call is going on, and a different value of a field the open
// block already holds is the next caller's block beginning.
void noteField(AppState& state, Field field, std::string_view text) {
    startCallTimer(state);
    const CallerBlock& b = state.callerBlock;
    if (!b.open) return;
    const bool differs = field == Field::Number ? b.hasNumber && !holds(b.number, text)
                                                : b.hasName && !holds(b.name, text);
    if (differs) announceOpenBlock(state);
}

}  // namespace

void handleField(AppState& state, Field field, std::string_view text) {
    const long long now = monotonicMs();
    if (field == Field::Name) {
        state.flags.set(flag::namesSeen | flag::nameReceived);
        if (awaitsLateName(state, now)) {
            startCallTimer(state);
            setText(state.callerBlock.name, text);
            state.callerBlock.hasName = true;
            completeWithLateName(state, text);
            return;
        }
    } else {
        state.flags.set(flag::numberReceived);
    }
    noteField(state, field, text);
    CallerBlock& b = blockFor(state, now);
    if (field == Field::Name) {
        setText(b.name, text);
        b.hasName = true;
    } else {
        setText(b.number, text);
        b.hasNumber = true;
    }
    announceIfWhole(state);
}

void handleReason(AppState& state, Field missing, char reason) {
    // A reason takes a number's place (and a reason alone that of the caller's number), so it counts
    // as a number received; a reason for the name shows that the line sends names.
    const long long now = monotonicMs();
    state.flags.set(flag::numberReceived);
    if (missing == Field::Name) state.flags.set(flag::namesSeen);
    startCallTimer(state);
    if (missing == Field::Name && awaitsLateName(state, now)) {
        state.callerBlock.nameReason = reason;  // nothing to show: the caller stands as announced
        return;
    }
    CallerBlock& b = blockFor(state, now);
    char& slot = missing == Field::Number ? b.numberReason : b.nameReason;
    if (slot == 0) slot = reason;  // modems that give both wordings give the same reason
    announceIfWhole(state);
}

void handleCallerIdAlert(AppState& state) {
    startCallTimer(state);
    const CallerBlock& b = state.callerBlock;
    const bool afterMessage = b.open && (holdsNumber(b) || holdsName(b));
    if (afterMessage || state.flags.test(flag::callAnnounced)) {
        endBlockAtRing(state);
        return;
    }
    blockFor(state, monotonicMs());  // before the message: an empty block waits for it
}

void noteModemHeard(AppState& state, long long nowMs) {
    CallerBlock& b = state.callerBlock;
    if (b.open) b.heardMs = std::max(b.heardMs, nowMs);
}

void announceQuietBlock(AppState& state, long long nowMs) {
    const long long due = quietBlockDeadline(state);
    if (due >= 0 && nowMs >= due) announceOpenBlock(state);
}

long long quietBlockDeadline(const AppState& state) {
    const CallerBlock& b = state.callerBlock;
    if (!b.open) return -1;
    const long long longest = b.firstMs + kBlockLongestMs;
    if (holdsNumber(b) && !holdsName(b)) {
        return namesSeen(state) ? longest : std::min(b.heardMs + numberQuietMs(state), longest);
    }
    return std::min(b.heardMs + kBlockQuietMs, longest);
}

void announceBlockAtExit(AppState& state) {
    const CallerBlock block = state.callerBlock;
    state.callerBlock = CallerBlock{};
    // An alert that no message followed leaves the call as it was.
    if (!block.open || !(holdsNumber(block) || holdsName(block))) return;
    announceCaller(state, block, Announce::Silently);
}

bool endBlockAtRing(AppState& state) {
    const bool announced = announceOpenBlock(state);
    state.callerBlock = CallerBlock{};
    return announced;
}

}  // namespace rv
