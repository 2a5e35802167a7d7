#include "ui/menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <atomic>

#include "ui/menu_table.h"

namespace rv {

bool optionIsOn(const AppState& state, const MenuItem& item) {
    if (item.option == kShowPictureOption) return state.showPicture.load();
    if (item.option == kSpeakOption)
        return std::atomic_ref<int32_t>(const_cast<int32_t&>(state.speakMode)).load(std::memory_order_relaxed) !=
               kSpeakDisabled;
    return state.flags.test(item.option);
}

void toggleOption(AppState& state, const MenuItem& item) {
    if (item.option == kShowPictureOption) {
        // Only the main thread writes showPicture.
        state.showPicture.store(!state.showPicture.load());
        return;
    }
    if (item.option == kSpeakOption) {
        // Only the main thread writes speakMode while the workers run; the modem thread reads it.
        // Checked is Enabled; AfterRing is chosen in SETUP.INI and shows checked too.
        std::atomic_ref<int32_t> mode(state.speakMode);
        mode.store(mode.load(std::memory_order_relaxed) == kSpeakDisabled ? kSpeakEnabled : kSpeakDisabled,
                   std::memory_order_relaxed);
        return;
    }
    state.flags.toggle(item.option);
}

std::string qtMenuText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '&') out += "&&";
        else if (c == '~') out += '&';
        else out += c;
    }
    return out;
}

QHash<int, QAction*> buildMenuBar(QMenuBar& bar) {
    QHash<int, QAction*> actions;
    QHash<int, QMenu*> menus;
    QMenuBar* target = &bar;
    for (const MenuItem& item : kMenuItems) {
        const QString text = QString::fromStdString(qtMenuText(item.text));
        if (item.parent == 0) {
            if (item.kind == MenuKind::Separator) {
                // Qt's bar has no right-aligned part of its own; a corner bar stands in for it.
                target = new QMenuBar(&bar);
                bar.setCornerWidget(target, Qt::TopRightCorner);
                continue;
            }
            QMenu* menu = target->addMenu(text);
            menu->menuAction()->setData(item.id);
            menus.insert(item.id, menu);
            actions.insert(item.id, menu->menuAction());
            continue;
        }
        QMenu* menu = menus.value(item.parent);
        if (!menu) continue;
        switch (item.kind) {
        case MenuKind::Separator:
            menu->addSeparator();
            break;
        case MenuKind::Submenu:
            break;  // the bar's menus have no nested menus
        case MenuKind::Disabled:
        case MenuKind::Command:
        case MenuKind::Check: {
            QAction* action = menu->addAction(text);
            action->setData(item.id);
            action->setEnabled(item.kind != MenuKind::Disabled);
            action->setCheckable(item.kind == MenuKind::Check);
            if (!item.shortcut.empty())
                action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut.data(), qsizetype(item.shortcut.size()))));
            actions.insert(item.id, action);
            break;
        }
        }
    }
    return actions;
}

}  // namespace rv
