#pragma once
// AppState: the one record of everything the running monitor knows.
//
// main() makes the one instance; every function that works on it takes it as an argument, so each
// test builds a fresh record of its own. Fields are grouped by subsystem; each group names the
// threads that write it and how it is shared. Defaults are the start-up values: a record that has
// read no configuration file is a monitor with its factory settings. The settings take theirs from
// kSettings (state/settings.h), the one description of every SETUP.INI setting.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/device_users.h"
#include "platform/helper_threads.h"
#include "platform/wake_signal.h"
#include "state/call_record.h"
#include "state/directory.h"
#include "state/file_version.h"
#include "state/schedule.h"
#include "state/serial_port_ptr.h"
#include "state/text.h"

namespace rv {

class UiBridge;
struct AppState;

// Puts every setting to its start-up value (state/settings.h).
void applySettingDefaults(AppState& state);

// Bits of AppState::flags.
namespace flag {
inline constexpr uint32_t stretchPicture = 1u << 0;
inline constexpr uint32_t pagingEnabled = 1u << 1;
inline constexpr uint32_t pageOverride = 1u << 2;
inline constexpr uint32_t pageSchedule = 1u << 3;
inline constexpr uint32_t pageAt = 1u << 4;
inline constexpr uint32_t logPages = 1u << 5;
inline constexpr uint32_t namesSeen = 1u << 6;
inline constexpr uint32_t saveNamesOnExit = 1u << 7;
inline constexpr uint32_t callAnnounced = 1u << 9;
inline constexpr uint32_t numberReceived = 1u << 10;
inline constexpr uint32_t nameReceived = 1u << 11;
inline constexpr uint32_t modemInitRequest = 1u << 14;
inline constexpr uint32_t portCloseRequest = 1u << 15;
inline constexpr uint32_t callBlocked = 1u << 16;
// Desktop options (the Option menu and the tray icon's menu; saved in SETUP.INI).
inline constexpr uint32_t notifyCalls = 1u << 17;  // a desktop notification for every caller
inline constexpr uint32_t trayIcon = 1u << 18;     // an icon in the system tray, where there is one
inline constexpr uint32_t muteSounds = 1u << 19;   // no wave is played; calls still log and show
inline constexpr uint32_t closeToTray = 1u << 20;  // with a tray icon, the close button hides the window
}  // namespace flag

// The option and call-progress word. Several threads change different bits of it at the same time,
// so every change is one atomic read-modify-write of the whole word.
//
// Some bits are work for a thread that sleeps until there is some: the modem thread's requests
// (modemInitRequest, portCloseRequest) and the paging options the scheduler plans its next check by.
// The record ties each such group of bits to that thread's WakeSignal (wakeOnChange), and every
// change of a bit of the group raises the signal, whichever thread makes it and by whichever of
// set, clear, assign or toggle. So raising a request and waking the thread that serves it are one
// call, and no caller (the menu, the control socket, a reopen helper, a test) can forget the wake.
class FlagWord {
public:
    explicit FlagWord(uint32_t initial = 0) : bits_(initial) {}
    FlagWord(const FlagWord&) = delete;
    FlagWord& operator=(const FlagWord&) = delete;

    // Every later change of one of `bits` raises `signal`. Made by the record's owner before any
    // other thread uses the word; at most kMaxWatches groups.
    void wakeOnChange(uint32_t bits, WakeSignal& signal) {
        for (Watch& w : watches_) {
            if (w.signal != nullptr) continue;
            w = Watch{bits, &signal};
            return;
        }
    }

    bool test(uint32_t bit) const { return (bits_.load(std::memory_order_acquire) & bit) != 0; }
    void set(uint32_t bit) { wake(bit & ~bits_.fetch_or(bit, std::memory_order_acq_rel)); }
    void clear(uint32_t bit) { wake(bit & bits_.fetch_and(~bit, std::memory_order_acq_rel)); }
    void assign(uint32_t bit, bool on) { on ? set(bit) : clear(bit); }
    void toggle(uint32_t bit) {
        bits_.fetch_xor(bit, std::memory_order_acq_rel);
        wake(bit);
    }
    uint32_t load() const { return bits_.load(std::memory_order_acquire); }

    static constexpr std::size_t kMaxWatches = 2;

private:
    struct Watch {
        uint32_t bits = 0;
        WakeSignal* signal = nullptr;
    };

    // Raises the signal of every group in which a bit changed (after the change, so the woken
    // thread sees it).
    void wake(uint32_t changed) const {
        if (changed == 0) return;
        for (const Watch& w : watches_)
            if (w.signal != nullptr && (w.bits & changed) != 0) w.signal->raise();
    }

    std::atomic<uint32_t> bits_;
    std::array<Watch, kMaxWatches> watches_{};  // written before other threads run, then only read
};

// The bits each sleeping thread is woken for.
inline constexpr uint32_t kModemRequestBits = flag::modemInitRequest | flag::portCloseRequest;
inline constexpr uint32_t kPagingOptionBits =
    flag::pagingEnabled | flag::pageOverride | flag::pageSchedule | flag::pageAt;

// Window-state words of MainWinPosition and ViewWinPosition.
inline constexpr int32_t kWindowClosed = 0;
inline constexpr int32_t kWindowOpen = 1;
inline constexpr int32_t kWindowIcon = 2;
inline constexpr int32_t kWindowZoomed = 3;

struct WindowPos {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
};

// The waits of the modem thread and of its helpers: fields, so that tests can shorten them.
struct ModemTiming {
    int releaseCheckMs = 500;    // a caller program looks this often whether the port is released
    int reopenFirstMs = 180000;  // after a release for another program: first reopen attempt
    int reopenEveryMs = 60000;   // ... and the attempts after it; also every attempt while the device
                                 // is found in use by another program
    int lostReopenMs = 5000;     // after the device went away: every attempt, the first included
};

// The caller-ID fields a modem sends together for one caller, gathered until the block is whole
// (calls/caller_block.h). Number and name hold what a line can carry whole (a modem line is shorter
// than 99 bytes); the call texts they are copied into may be shorter.
struct CallerBlock {
    bool open = false;
    bool hasNumber = false;
    bool hasName = false;
    char number[100]{};
    char name[100]{};
    char numberReason = 0;  // 'O' (out of area) or 'P' (private): why no number came
    char nameReason = 0;    // ... and why no name came
    long long firstMs = 0;  // monotonic clock: the block's first field
    long long heardMs = 0;  // the last time the modem was heard while the block was open
};

inline constexpr int kMaxRingWaves = 20;
// A call ends this long after its last ring: the end-of-call timer's period (AppState::callTimerMs).
inline constexpr int32_t kCallTimerMs = 30000;

// Values of AppState::speakMode (the Speak setting): whether a caller without a wave of their own is
// announced aloud, instead of the ring wave or after it.
inline constexpr int32_t kSpeakDisabled = 0;
inline constexpr int32_t kSpeakEnabled = 1;    // the spoken announcement instead of the ring wave
inline constexpr int32_t kSpeakAfterRing = 2;  // the ring wave, then the spoken announcement
// The longest path Linux takes, with its terminating zero.
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::string_view kBannerStartText = "Ringvane";

// What the modem is doing, as the window's status line and the tray icon tell it.
enum class ModemState : uint8_t {
    Starting,      // not set up yet
    Listening,     // caller ID is on: ModemStatus names the device and the command the modem took
    NotListening,  // it could not be set up: modemFailure says why
    Waiting,       // another program uses the device (modemFailure says which); taken once it is free
    Lent,          // released to a program that borrows it (the control socket, a caller's program)
    Gone,          // the device went away; taken again when it is back
    NoModem,       // a copy without a modem: it shows the calls of other copies (MQTT)
};

struct ModemStatus {
    ModemState state = ModemState::Starting;
    std::string device;   // the path of the device, as opened
    std::string command;  // Listening: the caller-ID command the modem took, such as "AT+VCID=1"
};

struct AppState {
    // --- Wake-ups of the threads that sleep until there is work (declared first, so that they
    // outlive everything that raises them: the flag word, the port's reader, the helpers). ------
    // The modem thread's: raised by the serial reader when bytes arrive or the device goes away, and
    // by every change of kModemRequestBits; its stop token ends its wait too.
    WakeSignal modemWake;
    // The page scheduler's: raised when a summary is appended to pageText and by every change of
    // kPagingOptionBits, so that it plans its next check again.
    WakeSignal pageWake;

    // --- Windows (main thread). Positions are kept for SETUP.INI. ---------------------------------
    WindowPos mainPos;
    int32_t mainState = 0;        // window-state word of MainWinPosition: kWindowZoomed maximises
    WindowPos viewPos;
    std::atomic<bool> showPicture{false};  // bit 0 of ViewWinPosition's window state

    // --- Options and call progress (any thread; atomic bits). -------------------------------------
    FlagWord flags;  // the options' start-up bits come from kSettings

    // --- Settings from SETUP.INI (written by the reader on the main thread before the workers start,
    // read by the workers afterwards; start-up values from kSettings). ---------------------------
    int32_t pageDelay = 0;  // kept and written back only
    char ringWaves[kMaxRingWaves][100]{};
    int32_t ringWaveCount = 0;
    char pageWho[50]{};
    char portName[100]{};   // device name or path; room for /dev/serial/by-id/... names
    char modemInit[50]{};
    int32_t modemType = 0;  // 0 Supra, 1 zoom, 2 ZyXel: kept and written back only
    int32_t dataBits = 0;
    int32_t parity = 0;     // letter code 'E', 'O', 'N', 'S', 'M'
    int32_t stopBits = 0;   // 0 one, 1 two, 2 one and a half
    int32_t baud = 0;
    char lockDir[100]{};           // folder of UUCP lock files; empty: /run/lock, else /var/lock
    int32_t reopenDelay = 0;    // seconds from a release to the first attempt to take the port back
    DaySchedule schedule[kDaysPerWeek];
    // Speaking callers' names. speakMode is also toggled by the menu while the modem thread reads it:
    // both go through std::atomic_ref (calls/call_handling.h, ui/menu.cpp).
    int32_t speakMode = kSpeakDisabled;
    char speechVoice[50]{};        // an eSpeak NG voice name; empty: the user's locale decides
    // Importing contacts: how a number in international form becomes what this line's caller ID sends.
    char importCountryCode[8]{};   // the line's country calling code, such as "1" or "44"
    char importNationalPrefix[8]{};  // what the caller ID puts before a national number ("" or "0")
    // MQTT (src/mqtt): the broker's URL (empty: off), the topic prefix, the user and the file that
    // holds the password (never the password itself), the longest wait between reconnections.
    char mqttBroker[100]{};
    char mqttTopic[100]{};
    char mqttUser[100]{};
    char mqttPasswordFile[100]{};
    int32_t mqttRetryMax = 0;  // seconds
    char mqttClientId[100]{};  // empty: the one this copy made and keeps in its working folder
    // mqtts:// only: the CA the broker's certificate must be signed by (empty: the system's), and
    // this copy's own certificate and private key for a broker that asks for one.
    char mqttCaFile[100]{};
    char mqttCertFile[100]{};
    char mqttKeyFile[100]{};
    int32_t mqttMissedAfter = 0;  // seconds: a received call older than this is logged, not rung
    char lineName[50]{};          // the line's name in published calls and entities; empty: the host

    // --- Caller directory (see state/directory.h for how it is shared). ---------------------------
    CallerDirectory directory;

    // --- Configuration files (main thread: the reader, File > Re-read and the writers). ----------
    // The version of each file, by the path it was read by, as this record last read or wrote it: a
    // writer that finds another version on disk keeps what the other writer put there. Mutable: the
    // writers take the record const and note what they wrote.
    mutable std::map<std::string, FileVersion> fileVersions;
    // The settings as they stood when SETUP.INI was last read or saved, in that file's fixed layout
    // (config/file_update.h): the exit write takes from the record only what changed since, so what
    // an editor wrote to the file meanwhile stays.
    std::string settingsAtSync;

    // --- Pending page text: appended on the main thread at the end of a call, sent and emptied by
    // the scheduler thread. Guarded by pageMutex. A page removes only the text it sent, so text
    // appended while the page was on its way stays pending for the next one. --------------------
    std::mutex pageMutex;
    char pageText[400]{};

    // --- Modem port. The modem thread uses it; the reopen thread stores a port it opened while none
    // was held; shut-down takes it away. portMutex is held while the port is used or exchanged, and
    // over the fields below it. -------------------------------------------------------------------
    std::mutex portMutex;
    UucpLock portLock;            // our LCK.. file while the port is held; declared first, so it goes last
    SerialPortPtr modemPort;
    bool portBusyNoted = false;   // errlog.txt already says that the device is in use (once per borrow)
    unsigned reopenRound = 0;     // the reopen helper of an older round ends

    // --- Modem input (modem thread only; the line being assembled is the modem thread's own). -----
    std::FILE* traceFile = nullptr;  // opened at start-up when tracing, written by the modem thread

    // --- The call in progress (modem thread; the main thread ends the call). ----------------------
    int32_t ringCount = 0;
    bool ringTimerOn = false;  // true while the end-of-call timer runs
    // The end-of-call timer's period: kCallTimerMs; only the benchmarks' short calls change it, before
    // any thread starts.
    int32_t callTimerMs = kCallTimerMs;
    int32_t ringWaveNext = 0;
    CallerBlock callerBlock;  // modem thread only; shut-down reads it once that thread has ended

    // --- Call and banner texts: written by the modem thread, read by the main thread when it paints
    // and when it ends a call. Guarded by textMutex, held for each update and each read. ----------
    mutable std::mutex textMutex;
    char callWave[100]{};
    char callNumber[50]{};
    char callName[50]{};
    char callBmp[50]{};
    char displayName[100]{};
    char displayTime[100]{};
    char displayInfo[100]{};

    // --- Sound (main thread and modem thread; guarded by textMutex). --------------------------------
    char lastWave[kMaxPathBytes]{};  // a chosen file's whole path, so that it can be played again
    char lastSpeech[200]{};          // the text spoken last, as it was handed to the synthesizer

    // --- Why the modem could not be set up: the whole sentence, written by the modem thread before it
    // posts WorkerCommand::ModemInitFailed, read by the main thread when it shows the notice. Guarded by
    // textMutex. ----------------------------------------------------------------------------------
    char modemFailure[kMaxPathBytes]{};

    // --- What the modem is doing: written by the modem thread before it posts WorkerCommand::ModemStatus, read
    // by the main thread for the status line and the tray icon. Guarded by textMutex. -----------
    ModemStatus modemStatus;

    // --- The desktop seam: null when no window exists (tests of the core alone). -----------------
    UiBridge* ui = nullptr;

    // --- Calls shared with other copies over MQTT. Set by the app layer before the workers start.
    // A copy with no Port and a broker is modemless: it never opens a port, and announces the calls
    // other copies publish instead. callListener hears of every call this copy announces itself.
    bool modemless = false;
    CallListener* callListener = nullptr;
    // Calls received from the broker, waiting for the modem thread to announce them (it is raised
    // through modemWake). Guarded by remoteMutex.
    std::mutex remoteMutex;
    std::deque<CallRecord> remoteCalls;
    // The received call being announced (modem thread only): its log line is stamped with the time
    // the phone rang and names the line. Null while the modem thread announces a call of its own.
    const CallRecord* receivedCall = nullptr;

    // --- Helper threads (port reopen, caller program, sound playback) and the modem thread's waits.
    // Declared last, so that the helpers are stopped and joined before any field they use goes
    // away, the port included. --------------------------------------------------------------------
    ModemTiming modemTiming;
    HelperThreads helpers;

    AppState() {
        flags.wakeOnChange(kModemRequestBits, modemWake);
        flags.wakeOnChange(kPagingOptionBits, pageWake);
        applySettingDefaults(*this);
        setText(displayName, kBannerStartText);
        setText(displayInfo, kBannerStartText);
    }
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
};

}  // namespace rv

