#include "state/settings.h"

#include <algorithm>
#include <atomic>

namespace rv {

void applySettingDefaults(AppState& state) {
    for (const Setting& r : kSettings) {
        switch (r.kind) {
        case SettingKind::Switch: state.flags.assign(r.flagBit, r.start != 0); break;
        case SettingKind::Number:
        case SettingKind::StopBits:
        case SettingKind::Choice: state.*r.number = r.start; break;
        case SettingKind::Text: r.text.set(state, r.startText); break;
        case SettingKind::Position:
            state.*r.position = WindowPos{};
            if (r.number) state.*r.number = r.start;
            else (state.*r.shown).store((r.start & 1) != 0);
            break;
        }
    }
}

namespace {

// speakMode is also toggled by the menu while the modem thread reads it (state/app_state.h).
int32_t numberOf(const Setting& row, const AppState& s) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(s.*row.number)).load(std::memory_order_relaxed);
}

bool samePosition(const WindowPos& a, const WindowPos& b) {
    return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}

}  // namespace

bool sameSetting(const Setting& row, const AppState& a, const AppState& b) {
    switch (row.kind) {
    case SettingKind::Switch: return a.flags.test(row.flagBit) == b.flags.test(row.flagBit);
    case SettingKind::Number:
    case SettingKind::StopBits:
    case SettingKind::Choice: return numberOf(row, a) == numberOf(row, b);
    case SettingKind::Text: return row.text.get(a) == row.text.get(b);
    case SettingKind::Position:
        if (!samePosition(a.*row.position, b.*row.position)) return false;
        return row.number ? a.*row.number == b.*row.number
                          : (a.*row.shown).load() == (b.*row.shown).load();
    }
    return false;
}

void copySetting(const Setting& row, const AppState& from, AppState& to) {
    switch (row.kind) {
    case SettingKind::Switch: to.flags.assign(row.flagBit, from.flags.test(row.flagBit)); break;
    case SettingKind::Number:
    case SettingKind::StopBits:
    case SettingKind::Choice:
        std::atomic_ref<int32_t>(to.*row.number).store(numberOf(row, from), std::memory_order_relaxed);
        break;
    case SettingKind::Text: row.text.set(to, row.text.get(from)); break;
    case SettingKind::Position:
        to.*row.position = from.*row.position;
        if (row.number)
            to.*row.number = from.*row.number;
        else
            (to.*row.shown).store((from.*row.shown).load());
        break;
    }
}

bool sameSchedule(const AppState& a, const AppState& b) {
    for (int day = 0; day < kDaysPerWeek; ++day) {
        const DaySchedule& x = a.schedule[day];
        const DaySchedule& y = b.schedule[day];
        if (x.count != y.count) return false;
        for (int i = 0; i < x.count && i < kMaxDayEntries; ++i) {
            const SchedEntry& e = x.entries[i];
            const SchedEntry& f = y.entries[i];
            if (e.kind != f.kind || e.hour != f.hour || e.minute != f.minute || e.endHour != f.endHour ||
                e.endMinute != f.endMinute)
                return false;
        }
    }
    return true;
}

bool sameRingWaves(const AppState& a, const AppState& b) {
    if (a.ringWaveCount != b.ringWaveCount) return false;
    for (int i = 0; i < a.ringWaveCount && i < kMaxRingWaves; ++i)
        if (textOf(a.ringWaves[i]) != textOf(b.ringWaves[i])) return false;
    return true;
}

void copySchedule(const AppState& from, AppState& to) {
    std::copy(std::begin(from.schedule), std::end(from.schedule), std::begin(to.schedule));
}

// The rotation starts again with the first wave of the list taken.
void copyRingWaves(const AppState& from, AppState& to) {
    std::copy(&from.ringWaves[0][0], &from.ringWaves[0][0] + sizeof from.ringWaves, &to.ringWaves[0][0]);
    to.ringWaveCount = from.ringWaveCount;
    to.ringWaveNext = 0;
}

void copySettings(const AppState& from, AppState& to) {
    for (const Setting& row : kSettings) copySetting(row, from, to);
    copySchedule(from, to);
    copyRingWaves(from, to);
}

void copyChanges(const AppState& from, const AppState& since, AppState& to) {
    for (const Setting& row : kSettings)
        if (!sameSetting(row, from, since)) copySetting(row, from, to);
    if (!sameSchedule(from, since)) copySchedule(from, to);
    if (!sameRingWaves(from, since)) copyRingWaves(from, to);
}

bool sameSettings(const AppState& a, const AppState& b) {
    for (const Setting& row : kSettings)
        if (!sameSetting(row, a, b)) return false;
    return sameSchedule(a, b) && sameRingWaves(a, b);
}

}  // namespace rv
