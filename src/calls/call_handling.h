#pragma once
// Call handling: the life of one call, from its first ring or caller-ID line to its summary.
//
// The modem thread raises the events from the line parser: handleRing here, and the caller-ID
// fields and alerts (calls/caller_block.h), which are gathered into blocks; each whole block is
// announced as one caller with announceCaller, and a name that comes after its caller was announced
// completes that caller with completeWithLateName. The main thread runs endCall when the end-of-call
// timer expires, 30 s after the last ring or caller-ID line. The call's state is a group of AppState
// fields and flag bits; the banner texts double as the record of the caller announced last.
//
// log.txt gets one line per announced caller, appended whole with its line end when the caller is
// announced, so that nothing logged meanwhile splits it; a call that ends with no caller announced
// leaves an empty line.

#include <ctime>
#include <string>
#include <string_view>

namespace rv {

struct AppState;
struct CallerBlock;
struct CallRecord;

// Modem thread.
void handleRing(AppState& state);

// How an announcement reaches the user: aloud (sound, the caller's program, hang-up, the windows
// told); for a call another copy's modem took (sound and windows, but no program, no hang-up, no
// summary: that copy did those); or silently, at shut-down: only the texts, the log line and, at the
// call's end, the summary. Calls announced aloud or silently are told to state.callListener.
enum class Announce { Aloud, FromAnotherCopy, Silently };

// Announces the caller of one whole caller-ID block. A block that repeats the caller already
// announced in this call (ISDN adapters repeat the number at every ring) announces nothing; any
// other block in an announced call is a second caller (call waiting): the first one's summary is
// queued, and the second gets a line of its own. A block without any field (a caller-ID alert that
// no message followed) announces a call that has no caller yet as one without caller ID. True when a
// caller was announced.
bool announceCaller(AppState& state, const CallerBlock& block, Announce how = Announce::Aloud);

// The caller announced last receives its name late (calls/caller_block.h says when): the name
// becomes the call's received name and the banner's bottom line, and the banner (with it the
// call's notification) is repainted, so the call's summary carries it too. Nothing else happens:
// the caller keeps the sound, program, hang-up and directory entry its number gave it, its one log
// line stands as written, and the listener is not told again.
void completeWithLateName(AppState& state, std::string_view name);

// The sentence a caller is announced with when Speak is on: the directory's name when the caller is
// listed, else the name received, else the number read digit by digit ("Call from 5 5 5 0 1 4 2");
// a number withheld ("P") is "Private call", one unavailable ("O") "Out of area call", and a caller
// with neither name nor digits "Call without caller ID".
inline constexpr std::string_view kNoCallerIdSpeech = "Call without caller ID";
std::string spokenAnnouncement(std::string_view listedName, std::string_view receivedName, std::string_view number);

// Modem thread of a modemless copy: announces a call that another copy published, as a call of its
// own: through this copy's NAME.INI, with its sound, picture, banner and log line. Each record is a
// call of its own, even when it repeats the caller before it; "(Call Blocked)" in the log line
// follows the record. The line is stamped with the time the phone rang (the record's rangAt, else
// now) and ends with the line's name, " [kitchen]". A record marked missed is logged only, as a
// silent announcement, with "(Missed Call)" before the line's name.
void announceCallFromAnotherCopy(AppState& state, const CallRecord& call);

// Appends the time stamp ("MM/DD HH:MM ") of `at` (0: now) and `text` to log.txt in one piece, and
// makes the stamp the banner's middle line. Returns the stamp.
std::string logStamped(AppState& state, std::string_view text, std::time_t at = 0);

// Takes the next ring wave as the call's wave and plays it (nothing when there are no ring waves).
void nextRingWave(AppState& state);

// (Re)starts and stops the end-of-call timer through state.ui; ringTimerOn mirrors it.
void startCallTimer(AppState& state);
void stopCallTimer(AppState& state);

// Main thread, when the end-of-call timer expires.
void endCall(AppState& state);

// Main thread, at shut-down once the modem thread has ended: a caller-ID block still being gathered
// is announced silently, and a call still open ends as its timer would have ended it.
void endCallAtExit(AppState& state);

// Appends `text` to pageText under the page mutex, unless the result would reach 400 characters, and
// wakes the page scheduler to plan its next check.
void appendPageText(AppState& state, std::string_view text);

}  // namespace rv
