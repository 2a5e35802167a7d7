#pragma once
// The main window's menu bar: one table that builds the menus, names the command of every item,
// and says which option bit each check mark mirrors. Add a menu item by adding a row here and, for
// a plain command, its case in MainWindow::runCommand.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/app_state.h"

namespace rv {

// Command ids of the menus' items. The commands that worker threads post are of another type,
// WorkerCommand (platform/ui_bridge.h), and reach the window through a handler of their own.
namespace cmd {
inline constexpr int fileMenu = 100;
inline constexpr int soundMenu = 102;
inline constexpr int optionMenu = 103;
inline constexpr int helpMenu = 104;
inline constexpr int openLog = 101;
inline constexpr int setup = 117;
inline constexpr int openBmp = 120;
inline constexpr int exit = 129;
inline constexpr int reinitModem = 190;
inline constexpr int editNameIni = 191;
inline constexpr int editSetupIni = 192;
inline constexpr int about = 257;
inline constexpr int pageOverride = 291;
inline constexpr int playLastWave = 300;
inline constexpr int showPicture = 320;
inline constexpr int openWav = 324;
inline constexpr int stretchPicture = 327;
inline constexpr int pagingEnabled = 328;
inline constexpr int pageSchedule = 400;
inline constexpr int pageAt = 401;
inline constexpr int logPages = 402;
inline constexpr int saveNamesOnExit = 404;
inline constexpr int notifyCalls = 405;
inline constexpr int trayIcon = 406;
inline constexpr int muteSounds = 407;
inline constexpr int speakCallers = 408;
inline constexpr int importContacts = 409;
inline constexpr int callers = 410;
inline constexpr int rereadNameIni = 2000;
// The tray icon's menu (kTrayItems), which is on no bar.
inline constexpr int trayMenu = 105;
inline constexpr int lastCalls = 106;
inline constexpr int showHideWindow = 130;
}  // namespace cmd

enum class MenuKind : uint8_t {
    Submenu,    // a menu of the bar; its items name it as their parent
    Command,    // runs its command
    Check,      // toggles its option and shows it as a check mark
    Separator,  // in a menu a line; in the bar, everything after it sits at the right end
    Disabled,   // shown greyed, runs nothing
};

// The option a check item mirrors: a bit of AppState::flags, or showPicture or the Speak setting,
// which live apart (no flag bit is this high). Items of the other kinds mirror none.
inline constexpr uint32_t kNoOption = 0;
inline constexpr uint32_t kShowPictureOption = 1u << 30;
inline constexpr uint32_t kSpeakOption = 1u << 31;

struct MenuItem {
    int id;                 // 0 for separators
    std::string_view text;  // '~' marks the mnemonic letter
    int parent;             // 0: the bar itself
    MenuKind kind;
    uint32_t option = kNoOption;     // Check
    std::string_view shortcut = {};  // Command: a key sequence in Qt's portable text, such as "Ctrl+Q"
};

// One builder per kind of row, so that a row names only what its kind uses.
constexpr MenuItem submenuItem(int id, std::string_view text, int parent = 0) {
    return {.id = id, .text = text, .parent = parent, .kind = MenuKind::Submenu};
}
constexpr MenuItem commandItem(int id, std::string_view text, int parent,
                               std::string_view shortcut = {}) {
    return {.id = id, .text = text, .parent = parent, .kind = MenuKind::Command, .shortcut = shortcut};
}
constexpr MenuItem checkItem(int id, std::string_view text, int parent, uint32_t option) {
    return {.id = id, .text = text, .parent = parent, .kind = MenuKind::Check, .option = option};
}
constexpr MenuItem separatorItem(int parent) {
    return {.id = 0, .text = {}, .parent = parent, .kind = MenuKind::Separator};
}

inline constexpr std::array kMenuItems = {
    submenuItem(cmd::fileMenu, "~File"),
    commandItem(cmd::openWav, "~Open WAV file", cmd::fileMenu),
    commandItem(cmd::openBmp, "Open ~BMP File", cmd::fileMenu),
    commandItem(cmd::openLog, "Call ~log...", cmd::fileMenu),
    commandItem(cmd::callers, "C~allers...", cmd::fileMenu),
    commandItem(cmd::rereadNameIni, "~Re-read NAME.INI file", cmd::fileMenu),
    commandItem(cmd::importContacts, "Import ~contacts...", cmd::fileMenu),
    commandItem(cmd::reinitModem, "Re-~initialize modem", cmd::fileMenu),
    separatorItem(cmd::fileMenu),
    commandItem(cmd::setup, "~Preferences...", cmd::fileMenu),
    commandItem(cmd::editNameIni, "Edit ~NAME.INI file", cmd::fileMenu),
    commandItem(cmd::editSetupIni, "Edit S~ETUP.INI file", cmd::fileMenu),
    separatorItem(cmd::fileMenu),
    commandItem(cmd::exit, "E~xit", cmd::fileMenu, "Ctrl+Q"),
    submenuItem(cmd::soundMenu, "~Sound"),
    commandItem(cmd::playLastWave, "~Play last wave file", cmd::soundMenu),
    submenuItem(cmd::optionMenu, "~Option"),
    checkItem(cmd::showPicture, "~Show picture", cmd::optionMenu, kShowPictureOption),
    checkItem(cmd::stretchPicture, "S~tretch picture to fit", cmd::optionMenu, flag::stretchPicture),
    checkItem(cmd::saveNamesOnExit, "Save N~AME.INI on exit", cmd::optionMenu, flag::saveNamesOnExit),
    separatorItem(cmd::optionMenu),
    checkItem(cmd::pagingEnabled, "~Paging System Enabled", cmd::optionMenu, flag::pagingEnabled),
    checkItem(cmd::pageOverride, "~Override Sch. & Page Now", cmd::optionMenu, flag::pageOverride),
    checkItem(cmd::pageSchedule, "~Enable Page Schedule(Range)", cmd::optionMenu, flag::pageSchedule),
    checkItem(cmd::pageAt, "E~nable Paging AT(Time)", cmd::optionMenu, flag::pageAt),
    checkItem(cmd::logPages, "~Log Pages", cmd::optionMenu, flag::logPages),
    separatorItem(cmd::optionMenu),
    checkItem(cmd::notifyCalls, "~Desktop notifications", cmd::optionMenu, flag::notifyCalls),
    checkItem(cmd::trayIcon, "Tray ~icon", cmd::optionMenu, flag::trayIcon),
    checkItem(cmd::muteSounds, "~Mute sounds", cmd::optionMenu, flag::muteSounds),
    checkItem(cmd::speakCallers, "Spea~k callers", cmd::optionMenu, kSpeakOption),
    separatorItem(0),
    submenuItem(cmd::helpMenu, "~Help"),
    commandItem(cmd::about, "~About", cmd::helpMenu),
};

// The tray icon's menu, built by ui/tray_icon.cpp from the same rows. Its commands are the main
// window's: a check item here and in the Option menu toggle the same option and show the same mark.
inline constexpr std::array kTrayItems = {
    commandItem(cmd::showHideWindow, "~Show window", cmd::trayMenu),  // "~Hide window" while shown
    submenuItem(cmd::lastCalls, "~Last calls", cmd::trayMenu),        // filled from log.txt
    separatorItem(cmd::trayMenu),
    checkItem(cmd::muteSounds, "~Mute sounds", cmd::trayMenu, flag::muteSounds),
    separatorItem(cmd::trayMenu),
    commandItem(cmd::exit, "~Quit", cmd::trayMenu),
};
inline constexpr std::string_view kHideWindowText = "~Hide window";

// The row of a command id, or null.
constexpr const MenuItem* findMenuItem(int id) {
    if (id == 0) return nullptr;
    for (const MenuItem& item : kMenuItems)
        if (item.id == id) return &item;
    return nullptr;
}

// The tray menu's row of a command id, or null.
constexpr const MenuItem* findTrayItem(int id) {
    if (id == 0) return nullptr;
    for (const MenuItem& item : kTrayItems)
        if (item.id == id) return &item;
    return nullptr;
}

// Whether the option of a check item is on, and inverting it (one atomic step for flag bits).
bool optionIsOn(const AppState& state, const MenuItem& item);
void toggleOption(AppState& state, const MenuItem& item);

// A menu text as Qt spells it: '&' doubled to stay literal, then '~' turned into the mnemonic '&'.
std::string qtMenuText(std::string_view text);

}  // namespace rv
