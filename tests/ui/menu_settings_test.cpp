// The menus against the settings table: what a check item toggles is a live setting (one that may
// change while the worker threads run), and every live setting is one the user can change while
// the monitor runs, from a menu or by moving a window.

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "state/app_state.h"
#include "state/settings.h"
#include "ui/menu_table.h"

namespace rv {
namespace {

// The row of kSettings whose value the check item's option is, or null.
const Setting* rowToggledBy(const MenuItem& item) {
    for (const Setting& row : kSettings) {
        if (item.option == kShowPictureOption && row.shown == &AppState::showPicture) return &row;
        if (item.option == kSpeakOption && row.number == &AppState::speakMode) return &row;
        if (row.kind == SettingKind::Switch && row.flagBit == item.option) return &row;
    }
    return nullptr;
}

TEST(MenuSettings, CheckItemsToggleLiveSettingsAndEveryLiveSettingHasItsControl) {
    std::set<std::string_view> toggled;
    auto checkItems = [&](const auto& items) {
        for (const MenuItem& item : items) {
            if (item.kind != MenuKind::Check) continue;
            const Setting* row = rowToggledBy(item);
            ASSERT_NE(row, nullptr) << item.text << " toggles no setting";
            EXPECT_TRUE(row->live) << item.text << " toggles " << row->key << ", which is not live";
            toggled.insert(row->key);
        }
    };
    checkItems(kMenuItems);
    checkItems(kTrayItems);
    for (const Setting& row : kSettings) {
        if (!row.live) continue;
        // A window's position changes as the user moves the window.
        const bool control = row.kind == SettingKind::Position || toggled.contains(row.key);
        EXPECT_TRUE(control) << row.key << " is live, but no menu item changes it";
    }
}

}  // namespace
}  // namespace rv
