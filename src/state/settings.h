#pragma once
// The settings of SETUP.INI, each described once: its key, the part of AppState it binds (a flag bit
// or a field), the kind of value it takes, its start-up value and whether it may change while the
// worker threads run (live). This one table drives the configuration reader (a key's kind decides
// which grammar rule reads its value), the SETUP.INI writer (rows in table order, each value spelled
// by its kind) and the record's start-up values (AppState's constructor applies them).
//
// Adding a setting is one row here and one field in AppState (an Enabled/Disabled setting takes a
// bit of the flag word instead). The lists of SETUP.INI (the page schedule, the ring waves) and the
// keys of a NAME.INI entry are not settings: the grammar reads them and the writers place them.
//
// The rows point at the record's fields, so this header needs the whole record; the record's
// constructor takes its start-up values from the rows through applySettingDefaults (settings.cpp),
// so the record's header needs nothing of this one.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "state/app_state.h"
#include "state/text.h"

namespace rv {

// ORDER SETTINGKIND: the tokenizer maps each kind to the token its keys are read as.
enum class SettingKind : uint8_t {
    Switch,    // Enabled or Disabled: one bit of the flag word
    Number,    // a number: an int32 field
    StopBits,  // a number read by its text, 1, 2 or 1.5: an int32 field holding 0, 1 or 2
    Text,      // a quoted text: a text field, cut to its capacity
    Choice,    // one of the row's words: an int32 field holding the word's value
    Position,  // x y cx cy, then a window state (a number or Open, Closed, Icon, Zoomed)
};
inline constexpr int kSettingKindCount = static_cast<int>(SettingKind::Position) + 1;

// A word a Choice setting takes, or the text a StopBits value is written as, with its value.
struct Choice {
    std::string_view word;
    int32_t value;
};

// One text field of the record, whatever its capacity. `bound` serves the table's compile-time
// check: a sanitizer build takes no comparison of function addresses as a constant expression. That
// two rows never share a text field is checked by the round trip of every row instead (a write of
// one would show in the other).
struct TextField {
    std::string_view (*get)(const AppState&) = nullptr;
    void (*set)(AppState&, std::string_view) = nullptr;  // cuts to the field's capacity
    bool bound = false;
};

template <auto Field>
inline constexpr TextField textField{
    [](const AppState& s) { return textOf(s.*Field); },
    [](AppState& s, std::string_view text) { setText(s.*Field, text); },
    true,
};

struct Setting {
    std::string_view key;  // as written; read in any letter case
    SettingKind kind;
    uint32_t flagBit = 0;                          // Switch
    int32_t AppState::*number = nullptr;           // Number, StopBits, Choice; Position: its window-state word
    TextField text{};                              // Text
    WindowPos AppState::*position = nullptr;       // Position
    std::atomic<bool> AppState::*shown = nullptr;  // Position keeping only bit 0 of its window state
    std::span<const Choice> choices{};             // Choice: the words taken; StopBits: the texts written
                                                   // (a value no entry names is written as the first)
    int32_t start = 0;                             // start-up value: Switch 0 or 1; the int32 field's value
    std::string_view startText{};                  // start-up value of a Text
    bool writtenWhenChanged = false;               // SETUP.INI gets the row only when it differs from
                                                   // its start-up value (settings few ever change)
    bool live = false;                             // may change while the workers run (liveSetting)
};

constexpr Setting switchSetting(std::string_view key, uint32_t bit, bool on) {
    return {.key = key, .kind = SettingKind::Switch, .flagBit = bit, .start = on ? 1 : 0};
}
constexpr Setting numberSetting(std::string_view key, int32_t AppState::*field, int32_t start = 0) {
    return {.key = key, .kind = SettingKind::Number, .number = field, .start = start};
}
constexpr Setting stopBitsSetting(std::string_view key, int32_t AppState::*field, std::span<const Choice> texts) {
    return {.key = key, .kind = SettingKind::StopBits, .number = field, .choices = texts, .start = texts[0].value};
}
constexpr Setting textSetting(std::string_view key, TextField field, std::string_view start = {}) {
    return {.key = key, .kind = SettingKind::Text, .text = field, .startText = start};
}
// A setting written back only when it holds another value than its start-up one.
constexpr Setting whenChanged(Setting row) {
    row.writtenWhenChanged = true;
    return row;
}
// A setting that may change while the worker threads run: the user changes it from the menu or by
// moving a window, on the main thread, and every other thread that reads it meanwhile reads it as
// what it is: a bit of the atomic flag word, an std::atomic, or an int32 read through
// std::atomic_ref (Speak). Every other setting is written only by the start-up read, before the
// workers start, and the workers read it without a lock from then on; a re-read of NAME.INI applies
// no setting, live or not (config/config_files.h).
constexpr Setting liveSetting(Setting row) {
    row.live = true;
    return row;
}
constexpr Setting choiceSetting(std::string_view key, int32_t AppState::*field, std::span<const Choice> words,
                                int32_t start) {
    return {.key = key, .kind = SettingKind::Choice, .number = field, .choices = words, .start = start};
}
// A window position whose window state is kept whole.
constexpr Setting positionSetting(std::string_view key, WindowPos AppState::*pos, int32_t AppState::*state) {
    return {.key = key, .kind = SettingKind::Position, .number = state, .position = pos};
}
// A window position of which only "shown or not" is kept: bit 0 of the window state (Open and Zoomed
// show the window, Closed and Icon do not); written back as Open or Closed.
constexpr Setting positionSetting(std::string_view key, WindowPos AppState::*pos, std::atomic<bool> AppState::*shown) {
    return {.key = key, .kind = SettingKind::Position, .position = pos, .shown = shown};
}

inline constexpr Choice kModemTypes[] = {{"Supra", 0}, {"zoom", 1}, {"ZyXel", 2}};
inline constexpr Choice kParities[] = {{"None", 'N'}, {"Even", 'E'}, {"Odd", 'O'}, {"Space", 'S'}, {"Mark", 'M'}};
inline constexpr Choice kStopBitsTexts[] = {{"1", 0}, {"2", 1}, {"1.5", 2}};
// Speak's words: Enabled and Disabled are the switches' words, read here as this setting's choices.
inline constexpr Choice kSpeakModes[] = {
    {"Disabled", kSpeakDisabled}, {"Enabled", kSpeakEnabled}, {"AfterRing", kSpeakAfterRing}};

// ORDER SETTINGS: the order SETUP.INI is written in. The live rows are the window positions, the
// switches and Speak: what the windows, the Option menu and the tray icon's menu change.
inline constexpr Setting kSettings[] = {
    liveSetting(positionSetting("MainWinPosition", &AppState::mainPos, &AppState::mainState)),
    liveSetting(positionSetting("ViewWinPosition", &AppState::viewPos, &AppState::showPicture)),
    choiceSetting("ModemType", &AppState::modemType, kModemTypes, 0),
    liveSetting(switchSetting("StretchPicture", flag::stretchPicture, true)),
    textSetting("ModemInitString", textField<&AppState::modemInit>),
    liveSetting(switchSetting("SaveNamesOnExit", flag::saveNamesOnExit, false)),
    textSetting("Port", textField<&AppState::portName>),
    numberSetting("Baud", &AppState::baud),
    choiceSetting("Parity", &AppState::parity, kParities, 'N'),
    numberSetting("DataBits", &AppState::dataBits),
    stopBitsSetting("StopBits", &AppState::stopBits, kStopBitsTexts),
    liveSetting(switchSetting("Pager", flag::pagingEnabled, true)),
    liveSetting(switchSetting("PagerSchAtOverride", flag::pageOverride, false)),
    liveSetting(switchSetting("PagerLogging", flag::logPages, false)),
    liveSetting(switchSetting("PagerSch", flag::pageSchedule, true)),
    liveSetting(switchSetting("PagerAT", flag::pageAt, true)),
    numberSetting("PageDelay", &AppState::pageDelay),
    textSetting("PageWho", textField<&AppState::pageWho>),
    liveSetting(whenChanged(switchSetting("Notifications", flag::notifyCalls, true))),
    liveSetting(whenChanged(switchSetting("TrayIcon", flag::trayIcon, true))),
    liveSetting(whenChanged(switchSetting("MuteSounds", flag::muteSounds, false))),
    // With a tray icon, the title bar's close button hides the window there, as tray programs do;
    // Disabled makes it quit Ringvane.
    whenChanged(switchSetting("CloseToTray", flag::closeToTray, true)),
    // Where the UUCP lock files of serial devices live, when not in /run/lock (or /var/lock).
    whenChanged(textSetting("LockDir", textField<&AppState::lockDir>)),
    // Seconds from a release of the port to the first attempt to take it back (the attempts after it
    // come every 60 s, or as often as this when it is shorter). Tests shorten it.
    whenChanged(numberSetting("PortReopenDelay", &AppState::reopenDelay, 180)),
    // A caller without a wave of their own is announced aloud (media/speech.h); SpeechVoice names an
    // eSpeak NG voice, empty for the one of the user's locale.
    liveSetting(whenChanged(choiceSetting("Speak", &AppState::speakMode, kSpeakModes, kSpeakDisabled))),
    whenChanged(textSetting("SpeechVoice", textField<&AppState::speechVoice>)),
    // ringvane-import: the line's country calling code and what its caller ID puts before a national
    // number (contacts/phone_number.h).
    whenChanged(textSetting("ImportCountryCode", textField<&AppState::importCountryCode>, "1")),
    whenChanged(textSetting("ImportNationalPrefix", textField<&AppState::importNationalPrefix>)),
    // Calls shared over MQTT (README, "Every screen in the house"); an empty broker is off.
    whenChanged(textSetting("MqttBroker", textField<&AppState::mqttBroker>)),
    whenChanged(textSetting("MqttTopic", textField<&AppState::mqttTopic>, "ringvane")),
    whenChanged(textSetting("MqttUser", textField<&AppState::mqttUser>)),
    whenChanged(textSetting("MqttPasswordFile", textField<&AppState::mqttPasswordFile>)),
    // The longest wait, in seconds, between two attempts to reach the broker. Tests shorten it.
    whenChanged(numberSetting("MqttRetryMax", &AppState::mqttRetryMax, 60)),
    // The broker's client id; empty: one this copy makes once and keeps in mqtt-state.txt.
    whenChanged(textSetting("MqttClientId", textField<&AppState::mqttClientId>)),
    // mqtts://: the CA to trust (empty: the system's), and a client certificate and its key.
    whenChanged(textSetting("MqttCaFile", textField<&AppState::mqttCaFile>)),
    whenChanged(textSetting("MqttCertFile", textField<&AppState::mqttCertFile>)),
    whenChanged(textSetting("MqttKeyFile", textField<&AppState::mqttKeyFile>)),
    // Seconds after which a call a screen receives late is logged as missed instead of rung.
    whenChanged(numberSetting("MqttMissedAfter", &AppState::mqttMissedAfter, 120)),
    // The line's name in every published call and Home Assistant entity; empty: the host's name.
    whenChanged(textSetting("LineName", textField<&AppState::lineName>)),
};
inline constexpr int kSettingCount = static_cast<int>(std::size(kSettings));

// The row of `key` as written in the table, or -1.
constexpr int settingIndex(std::string_view key) {
    for (int i = 0; i < kSettingCount; ++i)
        if (kSettings[i].key == key) return i;
    return -1;
}

constexpr bool isChoiceValue(std::span<const Choice> choices, int32_t value) {
    for (const Choice& c : choices)
        if (c.value == value) return true;
    return false;
}

// Every row binds what its kind needs, no two rows bind the same flag bit or field, and every
// start-up value is one the file can hold, so that what a fresh monitor writes reads back the same.
// No text is live: a text field cannot change in one step while another thread reads it.
constexpr bool settingsAreWellFormed() {
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& r = kSettings[i];
        if (r.key.empty() || settingIndex(r.key) != i) return false;
        if (r.live && r.kind == SettingKind::Text) return false;
        switch (r.kind) {
        case SettingKind::Switch: if (r.flagBit == 0 || (r.flagBit & (r.flagBit - 1)) != 0) return false; break;
        case SettingKind::Number: if (!r.number) return false; break;
        case SettingKind::StopBits:
        case SettingKind::Choice: if (!r.number || !isChoiceValue(r.choices, r.start)) return false; break;
        case SettingKind::Text: if (!r.text.bound) return false; break;
        case SettingKind::Position: if (!r.position || (r.number == nullptr) == (r.shown == nullptr)) return false; break;
        }
        for (int j = 0; j < i; ++j) {
            const Setting& o = kSettings[j];
            if (r.flagBit != 0 && r.flagBit == o.flagBit) return false;
            if (r.number && r.number == o.number) return false;
            if (r.position && r.position == o.position) return false;
        }
    }
    return true;
}
static_assert(settingsAreWellFormed(),
              "a row of kSettings binds nothing, what another row binds, or a live text");

namespace flag {
// The options that are on in a monitor that has read no configuration file.
inline constexpr uint32_t startUp = [] {
    uint32_t bits = 0;
    for (const Setting& r : kSettings)
        if (r.kind == SettingKind::Switch && r.start != 0) bits |= r.flagBit;
    return bits;
}();
}  // namespace flag

// Whether `row` holds the same value in `a` and `b`, and copying its value from one record to
// another: what the writers that change only what changed compare and carry over.
bool sameSetting(const Setting& row, const AppState& a, const AppState& b);
void copySetting(const Setting& row, const AppState& from, AppState& to);

// The lists of SETUP.INI, which are no rows: the page schedule and the ring waves.
bool sameSchedule(const AppState& a, const AppState& b);
bool sameRingWaves(const AppState& a, const AppState& b);
void copySchedule(const AppState& from, AppState& to);
void copyRingWaves(const AppState& from, AppState& to);

// Every row and both lists.
void copySettings(const AppState& from, AppState& to);
bool sameSettings(const AppState& a, const AppState& b);
// Every row and list in which `from` differs from `since`: what changed, carried over to `to`.
void copyChanges(const AppState& from, const AppState& since, AppState& to);

}  // namespace rv
