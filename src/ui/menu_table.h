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

// Command ids: the menu's items and the commands worker threads post (platform/ui_bridge.h).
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
// which live apart (no flag bit is this high).
inline constexpr uint32_t kShowPictureOption = 0;
inline constexpr uint32_t kSpeakOption = 1u << 31;

struct MenuItem {
    int id;  // 0 for separators
    std::string_view text;  // '~' marks the mnemonic letter
    int parent;             // 0: the bar itself
    MenuKind kind;
    uint32_t option = kShowPictureOption;  // check items only
    std::string_view shortcut = {};        // a key sequence in Qt's portable text, such as "Ctrl+Q"
};

inline constexpr std::array kMenuItems = {
    MenuItem{cmd::fileMenu, "~File", 0, MenuKind::Submenu},
    MenuItem{cmd::openWav, "~Open WAV file", cmd::fileMenu, MenuKind::Command},
    MenuItem{cmd::openBmp, "Open ~BMP File", cmd::fileMenu, MenuKind::Command},
    MenuItem{cmd::openLog, "Call ~log...", cmd::fileMenu, MenuKind::Command},
    MenuItem{cmd::callers, "C~allers...", cmd::fileMenu, MenuKind::Command},
    MenuItem{cmd::rereadNameIni, "~Re-read NAME.INI file", cmd::fileMenu, MenuKind::Command},
    MenuItem{cmd::importContacts, "Import ~contacts...", cmd::fileMenu, MenuKind::Command},
    MenuItem{cmd::reinitModem, "Re-~initialize modem", cmd::fileMenu, MenuKind::Command},
    MenuItem{0, "", cmd::fileMenu, MenuKind::Separator},
    MenuItem{cmd::setup, "~Preferences...", cmd::fileMenu, MenuKind::Command},
    MenuItem{cmd::editNameIni, "Edit ~NAME.INI file", cmd::fileMenu, MenuKind::Command},
    MenuItem{cmd::editSetupIni, "Edit S~ETUP.INI file", cmd::fileMenu, MenuKind::Command},
    MenuItem{0, "", cmd::fileMenu, MenuKind::Separator},
    MenuItem{cmd::exit, "E~xit", cmd::fileMenu, MenuKind::Command, kShowPictureOption, "Ctrl+Q"},
    MenuItem{cmd::soundMenu, "~Sound", 0, MenuKind::Submenu},
    MenuItem{cmd::playLastWave, "~Play last wave file", cmd::soundMenu, MenuKind::Command},
    MenuItem{cmd::optionMenu, "~Option", 0, MenuKind::Submenu},
    MenuItem{cmd::showPicture, "~Show picture", cmd::optionMenu, MenuKind::Check, kShowPictureOption},
    MenuItem{cmd::stretchPicture, "S~tretch picture to fit", cmd::optionMenu, MenuKind::Check,
             flag::stretchPicture},
    MenuItem{cmd::saveNamesOnExit, "Save N~AME.INI on exit", cmd::optionMenu, MenuKind::Check,
             flag::saveNamesOnExit},
    MenuItem{0, "", cmd::optionMenu, MenuKind::Separator},
    MenuItem{cmd::pagingEnabled, "~Paging System Enabled", cmd::optionMenu, MenuKind::Check,
             flag::pagingEnabled},
    MenuItem{cmd::pageOverride, "~Override Sch. & Page Now", cmd::optionMenu, MenuKind::Check,
             flag::pageOverride},
    MenuItem{cmd::pageSchedule, "~Enable Page Schedule(Range)", cmd::optionMenu, MenuKind::Check,
             flag::pageSchedule},
    MenuItem{cmd::pageAt, "E~nable Paging AT(Time)", cmd::optionMenu, MenuKind::Check, flag::pageAt},
    MenuItem{cmd::logPages, "~Log Pages", cmd::optionMenu, MenuKind::Check, flag::logPages},
    MenuItem{0, "", cmd::optionMenu, MenuKind::Separator},
    MenuItem{cmd::notifyCalls, "~Desktop notifications", cmd::optionMenu, MenuKind::Check, flag::notifyCalls},
    MenuItem{cmd::trayIcon, "Tray ~icon", cmd::optionMenu, MenuKind::Check, flag::trayIcon},
    MenuItem{cmd::muteSounds, "~Mute sounds", cmd::optionMenu, MenuKind::Check, flag::muteSounds},
    MenuItem{cmd::speakCallers, "Spea~k callers", cmd::optionMenu, MenuKind::Check, kSpeakOption},
    MenuItem{0, "", 0, MenuKind::Separator},
    MenuItem{cmd::helpMenu, "~Help", 0, MenuKind::Submenu},
    MenuItem{cmd::about, "~About", cmd::helpMenu, MenuKind::Command},
};

// The tray icon's menu, built by ui/tray_icon.cpp from the same rows. Its commands are the main
// window's: a check item here and in the Option menu toggle the same option and show the same mark.
inline constexpr std::array kTrayItems = {
    MenuItem{cmd::showHideWindow, "~Show window", cmd::trayMenu, MenuKind::Command},  // "~Hide window" while shown
    MenuItem{cmd::lastCalls, "~Last calls", cmd::trayMenu, MenuKind::Submenu},         // filled from log.txt
    MenuItem{0, "", cmd::trayMenu, MenuKind::Separator},
    MenuItem{cmd::muteSounds, "~Mute sounds", cmd::trayMenu, MenuKind::Check, flag::muteSounds},
    MenuItem{0, "", cmd::trayMenu, MenuKind::Separator},
    MenuItem{cmd::exit, "~Quit", cmd::trayMenu, MenuKind::Command},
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
