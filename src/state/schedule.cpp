#include "state/schedule.h"

namespace rv {

int addDayEntry(DaySchedule (&week)[kDaysPerWeek], int32_t kind, int32_t day, int32_t hour,
                int32_t minute, int32_t endHour, int32_t endMinute) {
    if (day < 0 || day >= kDaysPerWeek) return 1;
    DaySchedule& d = week[day];
    if (d.count >= kMaxDayEntries) return 1;
    d.entries[d.count] = SchedEntry{hour, minute, endHour, endMinute, kind};
    ++d.count;
    return 0;
}

int addScheduleEntry(DaySchedule (&week)[kDaysPerWeek], int32_t kind, int32_t selector, int32_t hour,
                     int32_t minute, int32_t endHour, int32_t endMinute) {
    if (selector < 0 || selector > kSelectorEveryday) return 1;
    int first = selector, last = selector;
    if (selector == kSelectorEveryday) {
        first = 0;
        last = 6;
    } else if (selector == kSelectorWeekDay) {
        // WeekDay has always meant Monday to Thursday; stored files rely on it.
        first = 1;
        last = 4;
    }
    for (int day = first; day <= last; ++day) addDayEntry(week, kind, day, hour, minute, endHour, endMinute);
    return 0;
}

}  // namespace rv
