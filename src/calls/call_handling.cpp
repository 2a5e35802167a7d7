// Call handling: counting rings, announcing the caller, the call's line in log.txt and its summary.
//
// Design:
// - Threads. handleRing, handleNumber, handleName, logTimeStamp and nextRingWave run on the modem
//   thread; endCall and appendPageText run on the main thread when the end-of-call timer expires.
//   The main thread hears of new caller data only through the posted kCmdCallerUpdate and
//   kCmdShowCallerPicture.
// - state.textMutex guards the call texts (callWave, callNumber, callName, callBmp), the banner texts
//   (displayName, displayTime, displayInfo), and the ring counter with the timer mirror (ringCount,
//   ringTimerOn), which both threads change. Each use holds it briefly and copies texts out; it is
//   never held while a wave plays, a program starts, the line is hung up or log.txt is written.
//   Timer requests to state.ui are made under it, so a stop from endCall and a start from a new ring
//   reach the main window in the order their counter updates happened; the bridge only queues them.
// - state.pageMutex guards pageText; the scheduler never holds it while a page is on its way.
// - The per-call flag bits change by single atomic operations on state.flags.
// - The directory is read through one snapshot per event, kept for the whole announcement, so a
//   re-read of NAME.INI meanwhile cannot pull the entry away.
// - Waves play to their end on the modem thread; modem input meanwhile waits in the serial ring.

#include "calls/call_handling.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

#include "state/directory.h"
#include "state/app_state.h"
#include "state/text.h"
#include "log/log.h"
#include "media/wave.h"
#include "modem/modem_control.h"
#include "platform/ui_bridge.h"

namespace rv {

namespace {

constexpr std::string_view kNoIdText = "NO ID SENT";
constexpr std::string_view kNoIdWave = "noid.wav";
constexpr std::string_view kCallBlockedNote = "(Call Blocked)";
constexpr std::size_t kSummaryCapacity = 150;
constexpr std::size_t kPageTextCapacity = sizeof(AppState::pageText);

void post(AppState& state, int command) {
    if (state.ui != nullptr) state.ui->post(command);
}

// Timer helpers for callers that hold textMutex.
void startTimerLocked(AppState& state) {
    if (state.ui != nullptr) state.ui->startCallTimer(kCallTimerMs);
    state.ringTimerOn = 1;
}

void stopTimerLocked(AppState& state) {
    if (state.ringTimerOn == 0) return;
    if (state.ui != nullptr) state.ui->stopCallTimer();
    state.ringTimerOn = 0;
}

// The name column: exactly 18 characters (cut or padded) and one blank.
std::string nameColumn(std::string_view text) {
    std::string t(text);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-18.18s ", t.c_str());
    return buf;
}

// The number column: exactly 11 characters (cut or padded).
std::string numberColumn(std::string_view text) {
    std::string t(text);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-11.11s", t.c_str());
    return buf;
}

// Appends the name column (displayName, or empty) and the number column (callNumber).
void appendColumns(AppState& state, bool withDisplayName) {
    std::string columns;
    {
        std::lock_guard lock(state.textMutex);
        columns = nameColumn(withDisplayName ? textOf(state.displayName) : std::string_view("")) +
                  numberColumn(textOf(state.callNumber));
    }
    appendToLog(columns);
}

void announceEntry(AppState& state, DirectoryTable& table, int32_t index, bool withEntryName) {
    const NameEntry& entry = table.entries[index];
    std::string wave(nextEntryWave(table, index));
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, wave);
        setText(state.displayName, textOf(entry.name));
        setText(state.callBmp, textOf(entry.bmpFile));
    }
    playWave(state, wave);
    state.flags.set(flag::callAnnounced);
    runCallerProgram(state, textOf(entry.prgRun), (entry.entryFlags & entry_flag::closePort) != 0);
    if (entry.entryFlags & entry_flag::blockCall) hangUpCall(state);
    logTimeStamp(state);
    post(state, kCmdShowCallerPicture);
    appendColumns(state, withEntryName);
}

void announceUnlisted(AppState& state) {
    nextRingWave(state);
    state.flags.set(flag::callAnnounced);
    logTimeStamp(state);
    appendColumns(state, false);
}

void announceWithoutId(AppState& state) {
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, kNoIdWave);
        setText(state.displayName, kNoIdText);
        setText(state.displayInfo, kNoIdText);
        setText(state.callNumber, kNoIdText);
        setText(state.callName, "");
    }
    post(state, kCmdCallerUpdate);
    playWave(state, kNoIdWave);
    logTimeStamp(state);
    post(state, kCmdCallerUpdate);
    appendColumns(state, true);
    state.flags.set(flag::callAnnounced);
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callBmp, "");
    }
    post(state, kCmdShowCallerPicture);
}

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
    if (name != number) {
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
    if (s.size() > kSummaryCapacity - 1) s.resize(kSummaryCapacity - 1);
    return s;
}

}  // namespace

void startCallTimer(AppState& state) {
    std::lock_guard lock(state.textMutex);
    startTimerLocked(state);
}

void stopCallTimer(AppState& state) {
    std::lock_guard lock(state.textMutex);
    stopTimerLocked(state);
}

void logTimeStamp(AppState& state) {
    std::string stamp = formatLogText("%6t ");
    {
        std::lock_guard lock(state.textMutex);
        setText(state.displayTime, stamp);
    }
    appendToLog(stamp);
}

void nextRingWave(AppState& state) {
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
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, wave);
    }
    playWave(state, wave);
}

void handleRing(AppState& state) {
    int32_t rings;
    {
        std::lock_guard lock(state.textMutex);
        stopTimerLocked(state);
        if (state.ringCount < std::numeric_limits<int32_t>::max()) ++state.ringCount;
        startTimerLocked(state);
        rings = state.ringCount;
    }
    if (rings == 1) return;

    const uint32_t bits = state.flags.load();
    const bool announced = bits & flag::callAnnounced;
    const bool number = bits & flag::numberReceived;
    const bool name = bits & flag::nameReceived;
    if (rings == 2 && !announced && number) {
        // A number came, was not in the directory, and no name followed it.
        announceUnlisted(state);
        return;
    }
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

void handleNumber(AppState& state, std::string_view number) {
    state.flags.set(flag::numberReceived);
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callNumber, number);
        setText(state.displayName, number);
        setText(state.displayInfo, number);
    }
    auto table = state.directory.snapshot();
    int32_t index = findByNumber(*table, number);
    if (index >= 0) {
        announceEntry(state, *table, index, true);
    } else if (!state.flags.test(flag::namesSeen)) {
        announceUnlisted(state);
    }
    // An unlisted number after names have been seen waits for its name, or for the second ring.
    post(state, kCmdCallerUpdate);
}

void handleName(AppState& state, std::string_view name) {
    state.flags.set(flag::namesSeen | flag::nameReceived);
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callName, name);
        setText(state.displayInfo, name);
    }
    auto table = state.directory.snapshot();
    int32_t index = findByName(*table, name);
    if (!state.flags.test(flag::callAnnounced)) {
        if (index >= 0) {
            announceEntry(state, *table, index, false);
        } else {
            announceUnlisted(state);  // displayName keeps the received number, if one came
        }
    }
    post(state, kCmdCallerUpdate);

    std::string received;
    {
        std::lock_guard lock(state.textMutex);
        std::size_t length = textOf(state.callName).size();
        for (std::size_t i = 0; i < length; ++i)
            if (state.callName[i] == '\r' || state.callName[i] == '\n') state.callName[i] = ' ';
        received = textOf(state.callName);
    }
    appendToLog(received);
}

void endCall(AppState& state) {
    {
        std::lock_guard lock(state.textMutex);
        setText(state.callWave, "");
        state.ringCount = 0;
        stopTimerLocked(state);
    }
    if (state.flags.test(flag::callBlocked)) appendToLog(kCallBlockedNote);
    appendToLog("\n");

    std::string summary;
    {
        std::lock_guard lock(state.textMutex);
        summary = summaryOf(state);
    }
    if (state.flags.test(flag::pagingEnabled)) appendPageText(state, summary);

    {
        std::lock_guard lock(state.textMutex);
        setText(state.callName, "");
        setText(state.callNumber, "");
    }
    state.flags.clear(flag::callAnnounced | flag::numberReceived | flag::nameReceived | flag::callBlocked);
}

void appendPageText(AppState& state, std::string_view text) {
    std::lock_guard lock(state.pageMutex);
    if (textOf(state.pageText).size() + text.size() >= kPageTextCapacity) return;
    appendText(state.pageText, text);
}

}  // namespace rv
