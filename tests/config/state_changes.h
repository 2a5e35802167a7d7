#pragma once
// Describes what reading configuration files changed in a state record: every setting that differs
// from a fresh record, one "Key=value" line each in the order of kSettings, then any flag bit no
// setting binds, the ring waves, the page schedule and the directory entries. A test then states
// the whole effect of a file in one exact string, and an unexpected change shows up too.

#include <string>
#include <string_view>

#include "state/app_state.h"
#include "state/settings.h"
#include "state/text.h"

namespace rv::test {

inline std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A setting's value as changesOf shows it: a switch on or off; a number; a choice by its word (its
// number when no word names it); a text in quotes; a window position as x y cx cy and its window
// state (1 or 0 for a window of which only "shown" is kept).
inline std::string settingText(const Setting& row, const AppState& s) {
    switch (row.kind) {
    case SettingKind::Switch: return s.flags.test(row.flagBit) ? "on" : "off";
    case SettingKind::Number: return std::to_string(s.*row.number);
    case SettingKind::StopBits:
    case SettingKind::Choice:
        for (const Choice& c : row.choices)
            if (c.value == s.*row.number) return std::string(c.word);
        return std::to_string(s.*row.number);
    case SettingKind::Text: return quoted(row.text.get(s));
    case SettingKind::Position: {
        const WindowPos& p = s.*row.position;
        const int32_t state = row.number ? s.*row.number : ((s.*row.shown).load() ? 1 : 0);
        return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.cx) + " " +
               std::to_string(p.cy) + " " + std::to_string(state);
    }
    }
    return {};
}

inline std::string changesOf(const AppState& s) {
    const AppState fresh;
    std::string out;
    auto line = [&](std::string_view name, const std::string& value) {
        out += std::string(name) + "=" + value + "\n";
    };

    // Every row of kSettings, in table order: a row added to the table is covered at once.
    uint32_t settingBits = 0;
    for (const Setting& row : kSettings) {
        if (row.kind == SettingKind::Switch) settingBits |= row.flagBit;
        const std::string value = settingText(row, s);
        if (value != settingText(row, fresh)) line(row.key, value);
    }
    // Bits of the flag word that no setting binds: a reader must never set them.
    if (const uint32_t other = s.flags.load() & ~settingBits) line("otherFlags", std::to_string(other));

    // The lists: the ring waves, the page schedule by day, the directory.
    if (s.ringWaveCount != 0) {
        std::string list;
        for (int i = 0; i < s.ringWaveCount && i < kMaxRingWaves; ++i) list += (i ? "," : "") + quoted(textOf(s.ringWaves[i]));
        line("ringWaves", list);
    }
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int d = 0; d < kDaysPerWeek; ++d) {
        const DaySchedule& day = s.schedule[d];
        if (day.count == 0) continue;
        std::string list;
        for (int i = 0; i < day.count && i < kMaxDayEntries; ++i) {
            const SchedEntry& e = day.entries[i];
            auto hm = [](int h, int m) { return std::to_string(h) + ":" + (m < 10 && m >= 0 ? "0" : "") + std::to_string(m); };
            list += i ? ", " : "";
            if (e.kind == 0) list += "at " + hm(e.hour, e.minute);
            else if (e.kind == 1) list += "clear " + hm(e.hour, e.minute);
            else list += "range " + hm(e.hour, e.minute) + "-" + hm(e.endHour, e.endMinute);
        }
        line(kDays[d], list);
    }

    auto table = s.directory.snapshot();
    for (const NameEntry& e : table->entries) {
        std::string v = "[" + std::string(textOf(e.name)) + "]";
        if (textOf(e.phoneNumber) != "") v += " phone=" + quoted(textOf(e.phoneNumber));
        if (textOf(e.matchName) != "") v += " match=" + quoted(textOf(e.matchName));
        for (int w = 0; w < e.waveCount && w < kMaxEntryWaves; ++w) v += " wave=" + quoted(textOf(e.waveFiles[w]));
        if (textOf(e.bmpFile) != "") v += " bmp=" + quoted(textOf(e.bmpFile));
        if (textOf(e.prgRun) != "") v += " prg=" + quoted(textOf(e.prgRun));
        if (e.entryFlags & entry_flag::closePort) v += " closePort";
        if (e.entryFlags & entry_flag::blockCall) v += " blockCall";
        line("entry", v);
    }
    return out;
}

}  // namespace rv::test
