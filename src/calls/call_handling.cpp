// Call handling: counting rings, announcing each caller, the caller's line in log.txt and the
// call's summary.
//
// Design:
// - Threads. handleRing, announceCaller, logStamped and nextRingWave run on the modem thread (the
//   caller-ID fields are gathered into blocks there first, calls/caller_block.cpp); endCall and
//   appendPageText run on the main thread when the end-of-call timer expires, and endCallAtExit on
//   the main thread at shut-down, after the modem thread has ended. The main thread hears of new
//   caller data only through the posted CallerUpdate and ShowCallerPicture.
// - state.textMutex guards the call texts (callWave, callNumber, callName, callBmp), the banner texts
//   (displayName, displayTime, displayInfo), and the ring counter with the timer mirror (ringCount,
//   ringTimerOn), which both threads change. Each use holds it briefly and copies texts out; it is
//   never held while a wave plays, a program starts, the line is hung up or log.txt is written.
//   Timer requests to state.ui are made under it, so a stop from endCall and a start from a new ring
//   reach the main window in the order their counter updates happened; the bridge only queues them.
// - state.pageMutex guards pageText; the scheduler never holds it while a page is on its way.
// - The per-call flag bits change by single atomic operations on state.flags.
// - The directory is read through one snapshot per announcement, kept for the whole announcement, so
//   a re-read of NAME.INI meanwhile cannot pull the entry away.
// - The user sees the caller when the caller's sound starts: the banner texts, with the time of that
//   moment as the middle line, and the picture are set and CallerUpdate and
//   ShowCallerPicture posted before the wave plays. Waves play to their end on the modem
//   thread; modem input meanwhile waits in the serial ring. A spoken announcement (Speak) is
//   synthesized and played on a helper thread instead, after the wave when there is one, so the log
//   line is written as soon as the wave has played, never after the speech.
// - A caller's line is appended to log.txt in one write, whole and with its line end, after the
//   sound and any hang-up, stamped with the time it is written (which becomes the banner's middle
//   line, repainted once more if it differs from the one shown at the sound's start): the
//   scheduler's page notes go between lines, never inside one, and a monitor that stops in the
//   middle of a call leaves no line open for the next run to continue.
// - Once a caller's line is written, state.callListener (the MQTT link, when a broker is set) hears
//   of the call with what the line says; it only queues a copy, so the modem thread never waits for
//   a broker. Calls that came from another copy are not passed on again.

#include "calls/call_handling.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <string>

#include "calls/caller_block.h"
#include "state/directory.h"
#include "state/app_state.h"
#include "state/text.h"
#include "log/log.h"
#include "media/speech.h"
#include "media/wave.h"
#include "modem/modem_control.h"
#include "platform/clock.h"
#include "platform/outside_text.h"
#include "platform/ui_bridge.h"
#include "state/call_record.h"

namespace rv {

namespace {

constexpr std::string_view kNoIdText = "NO ID SENT";
constexpr std::string_view kNoIdWave = "noid.wav";
constexpr std::string_view kCallBlockedNote = "(Call Blocked)";
constexpr std::string_view kMissedCallNote = "(Missed Call)";
constexpr std::size_t kNameColumn = 18;
constexpr std::size_t kNumberColumn = 11;
constexpr std::size_t kSummaryCapacity = 150;
constexpr std::size_t kPageTextCapacity = sizeof(AppState::pageText);

void post(AppState& state, WorkerCommand command) {
    if (state.ui != nullptr) state.ui->post(command);
}

// Timer helpers for callers that hold textMutex.
void startTimerLocked(AppState& state) {
    if (state.ui != nullptr) state.ui->startCallTimer(state.callTimerMs);
    state.ringTimerOn = true;
}

void stopTimerLocked(AppState& state) {
    if (!state.ringTimerOn) return;
    if (state.ui != nullptr) state.ui->stopCallTimer();
    state.ringTimerOn = false;
}

// The name column: exactly 18 bytes and one blank, as the log's readers count it; a longer name is
// cut between characters and ends in "...".
std::string nameColumn(std::string_view text) { return fitColumn(text, kNameColumn) + ' '; }

// A caller's text in log.txt: UTF-8 by the one text rule, control characters escaped.
std::string logText(std::string_view bytes) { return escapeControls(textFromOutside(bytes)); }

// The number column: 11 characters, padded. A number that fills it or runs over (an 11-digit
// national number, an international one) is written whole and kept apart from the name by a blank.
std::string numberColumn(std::string_view text) {
    std::string column(text);
    column.append(text.size() < kNumberColumn ? kNumberColumn - text.size() : 1, ' ');
    return column;
}

// The caller's whole line: time stamp, name column (displayName, or empty), number column
// (callNumber), the received name, "(Call Blocked)" when this caller was hung up on, line end. A call
// received from another copy is stamped with the time its phone rang, and ends with "(Missed Call)"
// when it came too late to ring and with the name of the line (else the host) in brackets.
// Returns the time stamp, now the banner's middle line.
std::string writeCallLine(AppState& state, bool withDisplayName) {
    std::string rest;
    {
        std::lock_guard lock(state.textMutex);
        rest = nameColumn(logText(withDisplayName ? textOf(state.displayName) : std::string_view(""))) +
               numberColumn(logText(textOf(state.callNumber))) + logText(textOf(state.callName));
    }
    if (state.flags.test(flag::callBlocked)) rest += kCallBlockedNote;
    const CallRecord* received = state.receivedCall;
    if (received) {
        if (received->missed) rest += kMissedCallNote;
        const std::string& line = received->line.empty() ? received->host : received->line;
        if (!line.empty()) rest += " [" + line + "]";
    }
    rest += '\n';
    return logStamped(state, rest, received ? received->rangAt : 0);
}

// Shows the caller whose texts are set: the time of this moment as the banner's middle line, the
// banner repainted and, with `picture`, callBmp loaded into the picture window. Before the caller's
// sound, so that the user sees who calls while it plays. Returns the time shown.
std::string showCaller(AppState& state, bool picture) {
    std::string stamp = logStamp() + " ";
    {
        std::lock_guard lock(state.textMutex);
        setText(state.displayTime, stamp);
    }
    post(state, WorkerCommand::CallerUpdate);
    if (picture) post(state, WorkerCommand::ShowCallerPicture);
    return stamp;
}

// After the log line: the banner's middle line now holds the line's time stamp, which differs from
// the time shown at the sound's start when a minute turned meanwhile.
void showLoggedTime(AppState& state, const std::string& shown, const std::string& logged) {
    if (logged != shown) post(state, WorkerCommand::CallerUpdate);
}

int32_t speakModeOf(AppState& state) {
    return std::atomic_ref<int32_t>(state.speakMode).load(std::memory_order_relaxed);
}

// The call's texts as the spoken announcement needs them. With textMutex held.
std::string announcementOfCall(const AppState& state, std::string_view listedName) {
    return spokenAnnouncement(listedName, textOf(state.callName), textOf(state.callNumber));
}

// Plays the caller's sound, `wave`, and speaks `announcement` as the Speak setting says: Enabled
// speaks instead of the wave, AfterRing after it. Speech runs on a helper thread, so the caller's
// log line and the banner never wait for it.
void soundAndSpeech(AppState& state, const std::string& wave, std::string announcement) {
    const int32_t mode = speakModeOf(state);
    if (mode != kSpeakEnabled) playWave(state, wave);
    if (mode != kSpeakDisabled) speakAsync(state, std::move(announcement));
}

// Tells the listener (the MQTT link) of the caller just announced and logged.
void tellListener(AppState& state, Announce how, std::string_view directoryName) {
    if (state.callListener == nullptr || how == Announce::FromAnotherCopy) return;
    CallRecord call;
    call.time = isoLocalTime(wallClockNow());
    {
        std::lock_guard lock(state.textMutex);
        call.number = textOf(state.callNumber);
        call.name = textOf(state.callName);
    }
    call.directoryName = directoryName;
    call.blocked = state.flags.test(flag::callBlocked);
    state.callListener->callAnnounced(call);
}

void announceEntry(AppState& state, DirectoryTable& table, int32_t index, bool withEntryName, Announce how) {
    const NameEntry& entry = table.entries[index];
    std::string wave(nextEntryWave(table, index));
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, wave);
        setText(state.displayName, textOf(entry.name));
        setText(state.callBmp, textOf(entry.bmpFile));
    }
    if (how == Announce::Silently) {
        state.flags.set(flag::callAnnounced);
        writeCallLine(state, withEntryName);
        tellListener(state, how, textOf(entry.name));
        return;
    }
    const std::string shown = showCaller(state, true);
    // An entry with a wave of its own is heard by it; one without is announced aloud when Speak is
    // on, unless the call is to be blocked: the user chose not to be told of that caller.
    if (wave.empty() && (entry.entryFlags & entry_flag::blockCall) == 0) {
        std::string announcement;
        {
            std::lock_guard lock(state.textMutex);
            announcement = announcementOfCall(state, textOf(entry.name));
        }
        soundAndSpeech(state, wave, std::move(announcement));
    } else {
        playWave(state, wave);
    }
    state.flags.set(flag::callAnnounced);
    if (how == Announce::Aloud) {
        runCallerProgram(state, textOf(entry.prgRun), (entry.entryFlags & entry_flag::closePort) != 0);
        if (entry.entryFlags & entry_flag::blockCall) hangUpCall(state);
    }
    showLoggedTime(state, shown, writeCallLine(state, withEntryName));
    tellListener(state, how, textOf(entry.name));
}

// Takes the next ring wave as the call's wave: the wave, empty when there are none.
std::string takeNextRingWave(AppState& state) {
    int32_t count = state.ringWaveCount;
    if (count > kMaxRingWaves) count = kMaxRingWaves;
    std::string wave;
    if (count > 0) {
        int32_t at = (state.ringWaveNext >= 0 && state.ringWaveNext < count) ? state.ringWaveNext : 0;
        wave = textOf(state.ringWaves[at]);
        state.ringWaveNext = at + 1 < count ? at + 1 : 0;
    } else {
        state.ringWaveNext = 0;
    }
    std::lock_guard lock(state.textMutex);
    setText(state.callWave, wave);
    return wave;
}

void announceUnlisted(AppState& state, Announce how) {
    if (how == Announce::Silently) {
        state.flags.set(flag::callAnnounced);
        writeCallLine(state, false);
        tellListener(state, how, "");
        return;
    }
    const std::string wave = takeNextRingWave(state);
    const std::string shown = showCaller(state, false);
    std::string announcement;
    {
        std::lock_guard lock(state.textMutex);
        announcement = announcementOfCall(state, "");
    }
    soundAndSpeech(state, wave, std::move(announcement));
    state.flags.set(flag::callAnnounced);
    showLoggedTime(state, shown, writeCallLine(state, false));
    tellListener(state, how, "");
}

void announceWithoutId(AppState& state) {
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, kNoIdWave);
        setText(state.displayName, kNoIdText);
        setText(state.displayInfo, kNoIdText);
        setText(state.callNumber, kNoIdText);
        setText(state.callName, "");
        setText(state.callBmp, "");  // the picture window shows no picture
    }
    const std::string shown = showCaller(state, true);
    soundAndSpeech(state, std::string(kNoIdWave), std::string(kNoCallerIdSpeech));
    showLoggedTime(state, shown, writeCallLine(state, true));
    state.flags.set(flag::callAnnounced);
    tellListener(state, Announce::Aloud, "");
}

// The received name as the call log and callName keep it: on one line.
std::string oneLine(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// With textMutex held.
std::string summaryOf(const AppState& state) {
    std::string_view time = textOf(state.displayTime);
    std::string_view name = textOf(state.displayName);
    std::string_view number = textOf(state.callNumber);
    std::string_view info = textOf(state.displayInfo);
    std::string s = "'";
    s += time;
    auto add = [&s](std::string_view part) {
        s += ' ';
        s += part;
    };
    if (number.empty()) {
        // A caller without a number: its name, and the directory's name for it when that differs.
        if (name != info) add(name);
        add(info);
    } else if (name != number) {
        add(name);
        add(number);
        add(info);
    } else if (info != number) {
        add(number);
        add(info);
    } else {
        add(number);
    }
    s += '\'';
    if (s.size() > kSummaryCapacity - 1) s.resize(characterStart(s, kSummaryCapacity - 1));
    return s;
}

// Queues the summary of the caller the banner texts describe, when paging is on. A modemless copy
// never pages: the copy whose modem took the call does.
void queueSummary(AppState& state) {
    if (state.modemless) return;
    std::string summary;
    {
        std::lock_guard lock(state.textMutex);
        summary = summaryOf(state);
    }
    if (state.flags.test(flag::pagingEnabled)) appendPageText(state, summary);
}

// What one block says, in the form the call texts take.
struct Caller {
    bool hasNumber = false;
    std::string number;  // the received number, else the reason the modem gave for its absence
    bool hasName = false;
    std::string name;    // on one line
};

Caller callerOf(const CallerBlock& block) {
    Caller c;
    c.hasName = block.hasName;
    if (c.hasName) c.name = oneLine(textOf(block.name));
    if (block.hasNumber) {
        c.hasNumber = true;
        c.number = textOf(block.number);
    } else if (block.numberReason != 0) {
        c.hasNumber = true;
        c.number = std::string(1, block.numberReason);
    } else if (!block.hasName && block.nameReason != 0) {
        // A reason alone, even one for the name, says why nobody is shown: it stands as the number.
        c.hasNumber = true;
        c.number = std::string(1, block.nameReason);
    }
    return c;
}

// True when `c` is the caller announced last in this call over again. With textMutex held.
bool repeatsAnnouncedCaller(const AppState& state, const Caller& c) {
    char number[sizeof state.callNumber];
    char name[sizeof state.callName];
    setText(number, c.number);
    setText(name, c.name);
    const bool sameNumber = textOf(state.callNumber) == textOf(number);
    return sameNumber && (!c.hasName || textOf(state.callName) == textOf(name));
}

}  // namespace

std::string spokenAnnouncement(std::string_view listedName, std::string_view receivedName, std::string_view number) {
    if (!listedName.empty()) return "Call from " + std::string(listedName);
    if (!receivedName.empty()) return "Call from " + std::string(receivedName);
    if (number == "P") return "Private call";
    if (number == "O") return "Out of area call";
    std::string digits;
    for (char c : number) {
        if (c < '0' || c > '9') continue;
        if (!digits.empty()) digits += ' ';
        digits += c;
    }
    if (digits.empty()) return std::string(kNoCallerIdSpeech);
    return "Call from " + digits;
}

void startCallTimer(AppState& state) {
    std::lock_guard lock(state.textMutex);
    startTimerLocked(state);
}

void stopCallTimer(AppState& state) {
    std::lock_guard lock(state.textMutex);
    stopTimerLocked(state);
}

std::string logStamped(AppState& state, std::string_view text, std::time_t at) {
    std::string stamp = (at != 0 ? logStamp(at) : logStamp()) + " ";
    {
        std::lock_guard lock(state.textMutex);
        setText(state.displayTime, stamp);
    }
    appendToLog(stamp + std::string(text));
    return stamp;
}

void nextRingWave(AppState& state) { playWave(state, takeNextRingWave(state)); }

void handleRing(AppState& state) {
    int32_t rings;
    {
        std::lock_guard lock(state.textMutex);
        stopTimerLocked(state);
        if (state.ringCount < std::numeric_limits<int32_t>::max()) ++state.ringCount;
        startTimerLocked(state);
        rings = state.ringCount;
    }
    // A ring ends the caller-ID block before it; the announcement's sound is this ring's.
    if (announceOpenBlock(state)) return;
    if (rings == 1) return;

    const uint32_t bits = state.flags.load();
    const bool announced = bits & flag::callAnnounced;
    const bool number = bits & flag::numberReceived;
    const bool name = bits & flag::nameReceived;
    if (rings == 2 && !announced && !number && !name) {
        announceWithoutId(state);
        return;
    }
    std::string wave;
    {
        std::lock_guard lock(state.textMutex);
        wave = textOf(state.callWave);
    }
    playWave(state, wave);
}

bool announceCaller(AppState& state, const CallerBlock& block, Announce how) {
    const Caller c = callerOf(block);
    if (state.flags.test(flag::callAnnounced)) {
        {
            std::lock_guard lock(state.textMutex);
            if (repeatsAnnouncedCaller(state, c)) return false;
        }
        // Call waiting: a second caller in this call. The first keeps its own summary.
        queueSummary(state);
        state.flags.clear(flag::callBlocked);
    }
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callNumber, c.number);
        setText(state.callName, c.name);
        setText(state.displayName, c.hasNumber ? c.number : c.name);
        setText(state.displayInfo, c.hasName ? c.name : c.number);
        // An unlisted caller has no picture: the last listed caller's is not this one's.
        setText(state.callBmp, "");
    }

    auto table = state.directory.snapshot();
    int32_t index = c.hasNumber ? findByNumber(*table, c.number) : -1;
    const bool foundByNumber = index >= 0;
    if (!foundByNumber && c.hasName) index = findByName(*table, c.name);
    if (index >= 0) {
        // The directory's name goes into the name column only when the number found it.
        announceEntry(state, *table, index, foundByNumber, how);
    } else {
        announceUnlisted(state, how);
    }
    return true;
}

void announceCallFromAnotherCopy(AppState& state, const CallRecord& call) {
    // Each record is a whole call: the one before it is over, whatever it was.
    {
        std::lock_guard lock(state.textMutex);
        state.ringCount = 0;
    }
    state.flags.clear(flag::callAnnounced | flag::numberReceived | flag::nameReceived | flag::callBlocked);
    if (call.blocked) state.flags.set(flag::callBlocked);
    CallerBlock block;
    block.open = true;
    block.hasNumber = !call.number.empty();
    block.hasName = !call.name.empty();
    setText(block.number, call.number);
    setText(block.name, call.name);
    if (!block.hasNumber && !block.hasName) {
        block.hasNumber = true;
        setText(block.number, kNoIdText);
    }
    // A call that rang too long ago is only logged: no sound, no banner, no notification.
    state.receivedCall = &call;
    announceCaller(state, block, call.missed ? Announce::Silently : Announce::FromAnotherCopy);
    state.receivedCall = nullptr;
}

void endCall(AppState& state) {
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, "");
        state.ringCount = 0;
        stopTimerLocked(state);
    }
    // A call with a caller has its line already. One that ended unannounced (a single ring, say)
    // leaves an empty line and queues nothing: the banner still describes an earlier call.
    if (state.flags.test(flag::callAnnounced)) {
        queueSummary(state);
    } else {
        appendToLog("\n");
    }
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callName, "");
        setText(state.callNumber, "");
    }
    state.flags.clear(flag::callAnnounced | flag::numberReceived | flag::nameReceived | flag::callBlocked);
}

void endCallAtExit(AppState& state) {
    if (state.callerBlock.open) {
        const CallerBlock block = state.callerBlock;
        state.callerBlock = CallerBlock{};
        announceCaller(state, block, Announce::Silently);
    }
    bool timerOn;
    {
        std::lock_guard lock(state.textMutex);
        timerOn = state.ringTimerOn;
    }
    if (timerOn || state.flags.test(flag::callAnnounced)) endCall(state);
}

void appendPageText(AppState& state, std::string_view text) {
    {
        std::lock_guard lock(state.pageMutex);
        if (textOf(state.pageText).size() + text.size() >= kPageTextCapacity) return;
        appendText(state.pageText, text);
    }
    state.pageWake.raise();  // the scheduler plans its next check with the new text
}

}  // namespace rv
