#include "state/schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace rv {
namespace {

// The days that hold at least one entry, in order.
std::vector<int> daysWithEntries(const DaySchedule (&week)[kDaysPerWeek]) {
    std::vector<int> days;
    for (int d = 0; d < kDaysPerWeek; ++d)
        if (week[d].count > 0) days.push_back(d);
    return days;
}

TEST(Schedule, SelectorsSpreadEntriesOverTheirDays) {
    struct Case {
        const char* name;
        int32_t selector;
        int result;
        std::vector<int> days;
    };
    const Case cases[] = {
        {"Sunday", 0, 0, {0}},
        {"Wednesday", 3, 0, {3}},
        {"Saturday", 6, 0, {6}},
        {"WeekDay is Monday to Thursday", kSelectorWeekDay, 0, {1, 2, 3, 4}},
        {"Everyday", kSelectorEveryday, 0, {0, 1, 2, 3, 4, 5, 6}},
        {"below the range", -1, 1, {}},
        {"above the range", 9, 1, {}},
    };
    for (const Case& c : cases) {
        DaySchedule week[kDaysPerWeek];
        EXPECT_EQ(addScheduleEntry(week, 2, c.selector, 8, 15, 17, 45), c.result) << c.name;
        EXPECT_EQ(daysWithEntries(week), c.days) << c.name;
        for (int d : c.days) {
            ASSERT_EQ(week[d].count, 1) << c.name;
            const SchedEntry& e = week[d].entries[0];
            EXPECT_EQ((std::vector<int32_t>{e.hour, e.minute, e.endHour, e.endMinute, e.kind}),
                      (std::vector<int32_t>{8, 15, 17, 45, 2}))
                << c.name;
        }
    }
}

TEST(Schedule, FullDayDropsFurtherEntriesAndKeepsOrder) {
    DaySchedule week[kDaysPerWeek];
    for (int i = 0; i < kMaxDayEntries; ++i) EXPECT_EQ(addDayEntry(week, 0, 5, i / 60, i % 60, 0, 0), 0);
    EXPECT_EQ(addDayEntry(week, 1, 5, 23, 59, 0, 0), 1);  // the 51st
    EXPECT_EQ(week[5].count, kMaxDayEntries);
    EXPECT_EQ(week[5].entries[0].minute, 0);
    EXPECT_EQ(week[5].entries[49].minute, 49);
    EXPECT_EQ(week[5].entries[49].kind, 0);

    // Through a selector the full day loses the entry silently and the other days take it.
    EXPECT_EQ(addScheduleEntry(week, 1, kSelectorEveryday, 7, 0, 0, 0), 0);
    EXPECT_EQ(week[5].count, kMaxDayEntries);
    for (int d : {0, 1, 2, 3, 4, 6}) {
        ASSERT_EQ(week[d].count, 1) << d;
        EXPECT_EQ(week[d].entries[0].kind, 1) << d;
    }

    EXPECT_EQ(addDayEntry(week, 0, 7, 1, 1, 0, 0), 1);   // no eighth day
    EXPECT_EQ(addDayEntry(week, 0, -1, 1, 1, 0, 0), 1);
}

}  // namespace
}  // namespace rv
