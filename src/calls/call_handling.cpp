// Call handling: counting rings, announcing each caller, the caller's line in log.txt and the
// call's summary.
//
// Design:
// - Threads. handleRing, announceCaller, completeWithLateName, logStamped and nextRingWave run on the
//   modem thread (the caller-ID fields are gathered into blocks there first, calls/caller_block.cpp);
//   endCall and appendPageText run on the main thread when the end-of-call timer expires, and
//   endCallAtExit on the main thread at shut-down, after the modem thread has ended. The main thread
//   hears of new caller data only through the posted CallerUpdate and ShowCallerPicture.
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
//   ShowCallerPicture posted before the wave plays. A caller without a wave to wait for (and not
//   hung up) has the line written first and the posts right after it, microseconds later: each post
//   wakes the main thread, and on a busy machine the woken main thread would take the modem
//   thread's core to paint before the line is written. Waves play to their end on the modem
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
// - One road. A listed caller, an unlisted one and a call without caller ID differ only in what
//   they fill into an Announcement (the sound, the speech, the picture, the name column, the
//   program and the hang-up); announce() carries out every step, in one order, for all three.
// - Late names. A caller is announced once. A name that comes after its number was announced in
//   the same call (on the first call that shows a line sends names; the rule is in
//   calls/caller_block.h) completes that caller through completeWithLateName. It changes what the
//   user reads about the call: the received name (callName), the banner's bottom line, the call's
//   desktop notification (replaced in place at the repaint) and, with them, the summary queued at
//   the call's end. It changes nothing that has happened: no second sound, program, hang-up, log
//   line or listener message, and the directory is not asked again (the number chose the entry,
//   the sound and the hang-up). log.txt keeps one line per caller, written whole at the
//   announcement: a name added later would split that line or log the caller twice, and holding
//   every line back for a name that may never come would delay each caller's line by the block's
//   longest wait.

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

// Tells the windows of the caller whose texts are set: the banner repainted and, with `picture`,
// callBmp loaded into the picture window.
void tellWindows(AppState& state, bool picture) {
    post(state, WorkerCommand::CallerUpdate);
    if (picture) post(state, WorkerCommand::ShowCallerPicture);
}

// Shows the caller whose texts are set, with the time of this moment as the banner's middle line.
// Before the caller's sound, so that the user sees who calls while it plays. Returns the time shown.
std::string showCaller(AppState& state, bool picture) {
    std::string stamp = logStamp() + " ";
    {
        std::lock_guard lock(state.textMutex);
        setText(state.displayTime, stamp);
    }
    tellWindows(state, picture);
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

// What announcing one caller does beyond the call texts, which are set before: filled in for a
// listed caller, an unlisted one, or a call without caller ID, and carried out by announce().
struct Announcement {
    std::string wave;          // the caller's sound; empty: none
    std::string speech;        // the spoken announcement, as Speak says; empty: the wave alone, always
    bool picture = false;      // post the picture (callBmp: the caller's, or none)
    bool nameColumn = false;   // the log line's name column is displayName, else empty
    std::string listedName;    // the directory's name for the caller, for the listener
    std::string program;       // the caller's program
    bool closePort = false;    // ... which needs the port released
    bool hangUp = false;       // a blocked caller
};

// True when the announcement holds this thread before the caller's line can be written: a wave that
// plays here (not muted, not replaced by speech), or a hang-up.
bool holdsThread(AppState& state, const Announcement& a, Announce how) {
    if (how == Announce::Aloud && a.hangUp) return true;
    if (a.wave.empty() || state.flags.test(flag::muteSounds)) return false;
    return a.speech.empty() || speakModeOf(state) != kSpeakEnabled;
}

// The one road of an announcement. The user sees the caller (banner, picture) as the sound starts;
// the call counts as announced once the sound has played; aloud, the caller's program starts and a
// blocked caller is hung up; then the caller's line goes to log.txt, and the listener hears of it.
// When nothing holds the thread (no wave, no hang-up), the line is written first and the windows
// are told right after it: a post wakes the main thread, which on a busy machine would take this
// thread's core for as long as it paints before the line is written.
void announce(AppState& state, const Announcement& a, Announce how) {
    const bool heard = how != Announce::Silently;
    const bool showFirst = heard && holdsThread(state, a, how);
    std::string shown;
    if (showFirst) shown = showCaller(state, a.picture);
    if (heard) {
        if (a.speech.empty()) {
            playWave(state, a.wave);
        } else {
            soundAndSpeech(state, a.wave, a.speech);
        }
    }
    state.flags.set(flag::callAnnounced);
    if (how == Announce::Aloud) {
        runCallerProgram(state, a.program, a.closePort);
        if (a.hangUp) hangUpCall(state);
    }
    const std::string logged = writeCallLine(state, a.nameColumn);
    if (showFirst) {
        showLoggedTime(state, shown, logged);
    } else if (heard) {
        tellWindows(state, a.picture);  // the banner's middle line is the line's time stamp
    }
    tellListener(state, how, a.listedName);
}

void announceEntry(AppState& state, DirectoryTable& table, int32_t index, bool withEntryName, Announce how) {
    const NameEntry& entry = table.entries[index];
    Announcement a;
    a.wave = nextEntryWave(table, index);
    a.picture = true;
    a.nameColumn = withEntryName;
    a.listedName = textOf(entry.name);
    a.program = textOf(entry.prgRun);
    a.closePort = (entry.entryFlags & entry_flag::closePort) != 0;
    a.hangUp = (entry.entryFlags & entry_flag::blockCall) != 0;
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, a.wave);
        setText(state.displayName, textOf(entry.name));
        setText(state.callBmp, textOf(entry.bmpFile));
        // An entry with a wave of its own is heard by it; one without is announced aloud when Speak
        // is on, unless the call is to be blocked: the user chose not to be told of that caller.
        if (a.wave.empty() && !a.hangUp) a.speech = announcementOfCall(state, textOf(entry.name));
    }
    announce(state, a, how);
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
    Announcement a;
    // Announced silently, the caller takes no ring wave: the rotation stays for the next one heard.
    if (how != Announce::Silently) a.wave = takeNextRingWave(state);
    {
        std::lock_guard lock(state.textMutex);
        a.speech = announcementOfCall(state, "");
    }
    announce(state, a, how);
}

void announceWithoutId(AppState& state, Announce how) {
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, kNoIdWave);
        setText(state.displayName, kNoIdText);
        setText(state.displayInfo, kNoIdText);
        setText(state.callNumber, kNoIdText);
        setText(state.callName, "");
        setText(state.callBmp, "");  // the picture window shows no picture
    }
    Announcement a;
    a.wave = kNoIdWave;
    a.speech = kNoCallerIdSpeech;
    a.picture = true;
    a.nameColumn = true;
    announce(state, a, how);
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
    if (endBlockAtRing(state)) return;
    if (rings == 1) return;

    const uint32_t bits = state.flags.load();
    const bool announced = bits & flag::callAnnounced;
    const bool number = bits & flag::numberReceived;
    const bool name = bits & flag::nameReceived;
    if (rings == 2 && !announced && !number && !name) {
        announceWithoutId(state, Announce::Aloud);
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
    if (!c.hasNumber && !c.hasName) {
        if (state.flags.test(flag::callAnnounced)) return false;
        announceWithoutId(state, how);
        return true;
    }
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

void completeWithLateName(AppState& state, std::string_view name) {
    const std::string text = oneLine(name);
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callName, text);
        setText(state.displayInfo, text);
    }
    post(state, WorkerCommand::CallerUpdate);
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
    announceBlockAtExit(state);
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
