#pragma once
// The weekly page schedule: per weekday (0 Sunday .. 6 Saturday) an ordered list of at most 50
// entries. Filled by the configuration reader before any thread starts, read by the scheduler thread
// and by the SETUP.INI writer; never changed while the program runs.

#include <cstdint>

namespace rv {

enum class SchedKind : int32_t { PageAt = 0, Clear = 1, Range = 2 };

struct SchedEntry {
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t endHour = 0;    // ranges only
    int32_t endMinute = 0;  // ranges only
    int32_t kind = 0;       // a SchedKind value; other values are kept and ignored
};

inline constexpr int kMaxDayEntries = 50;
inline constexpr int kDaysPerWeek = 7;

// Day selectors as the configuration reader passes them: 0..6 one weekday, 7 WeekDay (Monday to
// Thursday), 8 Everyday.
inline constexpr int32_t kSelectorWeekDay = 7;
inline constexpr int32_t kSelectorEveryday = 8;

struct DaySchedule {
    SchedEntry entries[kMaxDayEntries]{};
    int32_t count = 0;
};

// Appends one entry to one day. 1 (nothing added) when the day is full, else 0.
int addDayEntry(DaySchedule (&week)[kDaysPerWeek], int32_t kind, int32_t day, int32_t hour,
                int32_t minute, int32_t endHour, int32_t endMinute);

// Spreads one entry over the days its selector names. 1 when the selector is outside 0..8, else 0
// (also when some days were full).
int addScheduleEntry(DaySchedule (&week)[kDaysPerWeek], int32_t kind, int32_t selector, int32_t hour,
                     int32_t minute, int32_t endHour, int32_t endMinute);

}  // namespace rv
