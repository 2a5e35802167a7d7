#pragma once
// Caller-ID blocks: the field lines a modem sends together for one caller, announced as one caller.
//
// A modem reports a caller as a burst of lines (number, name, a reason why either is missing, date
// and time) in whatever order its chip or the network chose. Announcing each line as it came would
// play the caller's sound, start its program and hang it up once per line, and what the log and the
// banner say would depend on the order. So the fields are gathered in state.callerBlock and handed
// to call handling once, when the block is known to be whole:
// - at once, when it holds a number (or the reason for its absence) and a name (or the reason);
// - when it holds a number and the line has never sent a name nor a reason for one (namesSeen
//   clear), as soon as the modem has stopped sending: after a few characters' time of quiet at the
//   port's speed (about 6 ms at 9600 baud). Most lines outside North America, and lines without the
//   name service, send numbers only, and no name is worth waiting for; a name that the modem sends
//   right behind its number still joins it;
// - at the next ring, and at a field that cannot belong to it (a second, different number or name:
//   the start of another caller's block);
// - a number on a line that has sent names waits for its name until then, or until kBlockLongestMs
//   after the block's first field;
// - any other block (a name alone, or the caller-ID alert with no field yet) once the modem has been
//   quiet for kBlockQuietMs after its last byte, and at the latest kBlockLongestMs after it opened.
//
// A name (or the reason for its absence) that comes after its caller was announced without one, in
// the same call (no ring between) and within kBlockLongestMs of the block's first field, completes
// that caller (completeWithLateName, calls/call_handling.h): it is never a caller of its own. This
// happens on the first call that teaches a line that it sends names, and to a name later than the
// block's longest wait allows for. To tell it, the block announced last stays in state.callerBlock,
// closed, until a ring or the next block.
//
// "CID RING", the caller-ID alert, is no ring of the call: BT lines send it before the message, French
// ones after it. After a message it ends the open block as a ring would; before one it opens an empty
// block that the message fills. A block that ends empty (an alert, and no message followed) announces
// the call as one without caller ID.
//
// What the wait costs: a block with both number and name costs nothing, a number on a line without
// names a few characters' time. A number waiting for its name costs up to kBlockLongestMs, a name
// alone kBlockQuietMs after the modem fell silent: the modem thread sleeps until
// quietBlockDeadline and then calls announceQuietBlock.
//
// Every field line and every alert also (re)starts the end-of-call timer, like a ring: a call that
// starts with caller ID (before the first ring, or on call waiting) ends 30 s after its last field
// or ring.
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

// The caller-ID alert ("CID RING").
void handleCallerIdAlert(AppState& state);

// The modem sent something at `nowMs` (any byte): an open block is not yet quiet.
void noteModemHeard(AppState& state, long long nowMs);

// Announces the open block when it is due at `nowMs` (see quietBlockDeadline). Nothing when no block
// is open.
void announceQuietBlock(AppState& state, long long nowMs);

// The moment (monotonic milliseconds) from which announceQuietBlock announces the open block if the
// modem stays quiet: kBlockQuietMs after it was last heard, at the latest kBlockLongestMs after the
// block opened; for a number that waits for its name, only the latter; for a number on a line
// without names, a few characters' time after the modem was last heard. -1 when no block is open.
long long quietBlockDeadline(const AppState& state);

// A ring: the open block is announced now, and the block announced last can no longer be completed.
// True when a caller was announced (not when no block was open, nor when it repeated the caller
// already announced).
bool endBlockAtRing(AppState& state);

// Main thread, at shut-down once the modem thread has ended: the open block, if it holds a field, is
// announced silently (calls/call_handling.h).
void announceBlockAtExit(AppState& state);

}  // namespace rv
