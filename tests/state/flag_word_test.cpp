// The flag word wakes the thread that serves a bit whenever that bit changes, whoever changes it.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "state/app_state.h"

namespace rv {
namespace {

// True when `signal` was raised since the last look; the raise is taken.
bool raised(WakeSignal& signal) { return signal.waitUntil(WakeSignal::Clock::now(), {}) == WakeSignal::Wake::Raised; }

TEST(FlagWord, EachChangeOfARequestOrPagingBitWakesItsThreadAndNoOtherChangeDoes) {
    struct Case {
        const char* name;
        uint32_t before;  // the word's request and paging bits before the change
        std::function<void(FlagWord&)> change;
        bool modem, pager;
    } cases[] = {
        {"init request raised (menu, OPEN, reopen helper)", 0, [](FlagWord& f) { f.set(flag::modemInitRequest); }, true, false},
        {"release request raised (CLOSE)", 0, [](FlagWord& f) { f.set(flag::portCloseRequest); }, true, false},
        {"release request assigned (caller program)", 0, [](FlagWord& f) { f.assign(flag::portCloseRequest, true); }, true, false},
        {"release request cancelled", flag::portCloseRequest, [](FlagWord& f) { f.assign(flag::portCloseRequest, false); }, true, false},
        {"init request raised again while pending", flag::modemInitRequest, [](FlagWord& f) { f.set(flag::modemInitRequest); }, false, false},
        {"release request cleared while none pending", 0, [](FlagWord& f) { f.clear(flag::portCloseRequest); }, false, false},
        {"override toggled (menu)", 0, [](FlagWord& f) { f.toggle(flag::pageOverride); }, false, true},
        {"paging switched off", flag::pagingEnabled, [](FlagWord& f) { f.clear(flag::pagingEnabled); }, false, true},
        {"page-at and ranges switched on together", 0, [](FlagWord& f) { f.set(flag::pageAt | flag::pageSchedule); }, false, true},
        {"both kinds at once", 0, [](FlagWord& f) { f.set(flag::modemInitRequest | flag::pageAt); }, true, true},
        {"call progress", 0, [](FlagWord& f) { f.set(flag::callAnnounced | flag::numberReceived); }, false, false},
        {"page logging toggled", 0, [](FlagWord& f) { f.toggle(flag::logPages); }, false, false},
        {"picture stretch toggled", 0, [](FlagWord& f) { f.toggle(flag::stretchPicture); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        state.flags.clear(kModemRequestBits | kPagingOptionBits);
        state.flags.set(c.before);
        raised(state.modemWake);
        raised(state.pageWake);

        c.change(state.flags);
        EXPECT_EQ(raised(state.modemWake), c.modem);
        EXPECT_EQ(raised(state.pageWake), c.pager);
    }
}

}  // namespace
}  // namespace rv
