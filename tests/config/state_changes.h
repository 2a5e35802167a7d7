#pragma once
// Describes what reading configuration files changed in a state record: every field the reader can
// set that differs from a fresh record, one "name=value" line each, in field order. A test then
// states the whole effect of a file in one exact string, and an unexpected change shows up too.

#include <string>
#include <string_view>

#include "state/app_state.h"
#include "state/settings.h"
#include "state/text.h"

namespace rv::test {

inline std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

inline std::string changesOf(const AppState& s) {
    const AppState fresh;
    std::string out;
    auto line = [&](const char* name, const std::string& value) { out += std::string(name) + "=" + value + "\n"; };
    auto pos = [](const WindowPos& p) {
        return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.cx) + " " + std::to_string(p.cy);
    };
    auto samePos = [](const WindowPos& a, const WindowPos& b) { return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy; };

    if (!samePos(s.mainPos, fresh.mainPos)) line("mainPos", pos(s.mainPos));
    if (s.mainState != fresh.mainState) line("mainState", std::to_string(s.mainState));
    if (!samePos(s.viewPos, fresh.viewPos)) line("viewPos", pos(s.viewPos));
    if (s.showPicture != fresh.showPicture) line("showPicture", s.showPicture ? "on" : "off");

    static constexpr struct { uint32_t bit; const char* name; } kFlags[] = {
        {flag::stretchPicture, "stretchPicture"}, {flag::pagingEnabled, "pagingEnabled"},
        {flag::pageOverride, "pageOverride"},     {flag::pageSchedule, "pageSchedule"},
        {flag::pageAt, "pageAt"},                 {flag::logPages, "logPages"},
        {flag::saveNamesOnExit, "saveNamesOnExit"}, {flag::notifyCalls, "notifyCalls"},
        {flag::trayIcon, "trayIcon"},             {flag::muteSounds, "muteSounds"},
    };
    for (const auto& f : kFlags)
        if (s.flags.test(f.bit) != fresh.flags.test(f.bit)) line(f.name, s.flags.test(f.bit) ? "on" : "off");
    if (uint32_t other = s.flags.load() & ~(flag::startUp | flag::pageOverride | flag::logPages | flag::saveNamesOnExit |
                                            flag::muteSounds))
        line("otherFlags", std::to_string(other));

    if (s.pageDelay != fresh.pageDelay) line("pageDelay", std::to_string(s.pageDelay));
    if (s.ringWaveCount != 0) {
        std::string list;
        for (int i = 0; i < s.ringWaveCount && i < kMaxRingWaves; ++i) list += (i ? "," : "") + quoted(textOf(s.ringWaves[i]));
        line("ringWaves", list);
    }
    if (textOf(s.pageWho) != "") line("pageWho", quoted(textOf(s.pageWho)));
    if (textOf(s.portName) != "") line("portName", quoted(textOf(s.portName)));
    if (textOf(s.modemInit) != "") line("modemInit", quoted(textOf(s.modemInit)));
    if (s.modemType != fresh.modemType) line("modemType", std::to_string(s.modemType));
    if (s.dataBits != fresh.dataBits) line("dataBits", std::to_string(s.dataBits));
    if (s.parity != fresh.parity) line("parity", std::string(1, static_cast<char>(s.parity)));
    if (s.stopBits != fresh.stopBits) line("stopBits", std::to_string(s.stopBits));
    if (s.baud != fresh.baud) line("baud", std::to_string(s.baud));
    if (s.speakMode != fresh.speakMode) line("speakMode", std::to_string(s.speakMode));
    if (textOf(s.speechVoice) != "") line("speechVoice", quoted(textOf(s.speechVoice)));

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
