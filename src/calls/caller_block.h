#pragma once
// Caller-ID blocks: the field lines a modem sends together for one caller, announced as one caller.
//
// A modem reports a caller as a burst of lines (number, name, a reason why either is missing, date
// and time) in whatever order its chip or the network chose. Announcing each line as it came would
// play the caller's sound, start its program and hang it up once per line, and what the log and the
// banner say would depend on the order. So the fields are gathered in state.callerBlock and handed
// to call handling once, when the block is known to be whole:
// - at once, when it holds a number (or the reason for its absence) and a name (or the reason);
// - at the next ring, and at a field that cannot belong to it (a second, different number or name:
//   the start of another caller's block);
// - else once the modem has been quiet for kBlockQuietMs after the block's last byte, and at the
//   latest kBlockLongestMs after its first field, whatever the modem says meanwhile.
//
// What the wait costs: a block with both number and name costs nothing. A block that lacks one of
// them (a number-only line, a name-only line, an ISDN adapter's number) is announced kBlockQuietMs
// after the modem fell silent: the modem thread sleeps until quietBlockDeadline and then calls
// announceQuietBlock.
//
// Every field line also (re)starts the end-of-call timer, like a ring: a call that starts with
// caller ID (before the first ring, or on call waiting) ends 30 s after its last field or ring.
//
// All of it runs on the modem thread, which alone uses state.callerBlock. Times are on the
// monotonic clock in milliseconds (platform/clock.h); functions that decide by time take "now" as
// an argument.

#include <string_view>

namespace rv {

struct AppState;

inline constexpr long long kBlockQuietMs = 500;     // silence after which a block is taken as whole
inline constexpr long long kBlockLongestMs = 2000;  // no block waits longer than this for its end

// The fields of a block.
enum class Field { Number, Name };

// The field events of the line parser: a number or a name, or `reason` why `missing` is missing,
// 'O' (out of area, unavailable) or 'P' (private).
void handleField(AppState& state, Field field, std::string_view text);
void handleReason(AppState& state, Field missing, char reason);

// The modem sent something at `nowMs` (any byte): an open block is not yet quiet.
void noteModemHeard(AppState& state, long long nowMs);

// Announces the open block when the modem has been quiet long enough, or the block has waited its
// longest, at `nowMs`. Nothing when no block is open.
void announceQuietBlock(AppState& state, long long nowMs);

// The moment (monotonic milliseconds) from which announceQuietBlock announces the open block if the
// modem stays quiet: kBlockQuietMs after it was last heard, at the latest kBlockLongestMs after the
// block's first field. -1 when no block is open.
long long quietBlockDeadline(const AppState& state);

// Announces the open block now, whatever the time (a ring came, or no more lines will come). True
// when a caller was announced (not when no block was open, nor when it repeated the caller already
// announced).
bool announceOpenBlock(AppState& state);

}  // namespace rv
