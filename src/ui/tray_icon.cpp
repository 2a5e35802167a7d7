/*
 * Builds a menu from a table of items and hangs it on a tray icon where one can exist. The
 * constructor files the actions under their item ids before it makes the icon, and the other
 * methods find them by id. They also work without an icon or a calls submenu, for which they test
 * icon_ and calls_. A chosen item goes out through run_, while refresh() pulls the window's state
 * and the log's end in when the menu is about to show.
 */
#include "ui/tray_icon.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include <string>

#include "log/log.h"
#include "ui/banner_layout.h"
#include "ui/log_lines.h"
#include "ui/menu_table.h"
#include "ui/status_line.h"

namespace rv {

namespace {

QString menuText(std::string_view text) { return QString::fromStdString(qtMenuText(text)); }

// The end of log.txt, where the last calls are.
std::string logTail() {
    QFile file(QString::fromLatin1(kLogFile));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A log of 100000 bytes is read from offset 34464, so the text may begin in the middle of a
    // line. A shorter log is read whole.
    if (file.size() > kTrayLogTailBytes) file.seek(file.size() - kTrayLogTailBytes);
    return file.readAll().toStdString();
}

// Qt watches for a tray that starts later only on X11.
bool trayCanBe() {
    // "xcb" is Qt's name for its X11 platform.
    return QSystemTrayIcon::isSystemTrayAvailable() || QGuiApplication::platformName() == QLatin1String("xcb");
}

QIcon trayImage() {
    QIcon icon = QApplication::windowIcon();
    // A program without a window icon still needs a picture here, since a tray icon with a null
    // one shows nothing.
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return icon;
}

}  // namespace

// The state and the window are held by reference and must outlive this object. A QMenu takes only
// a widget as parent, so the menu has none and the destructor deletes it.
TrayIcon::TrayIcon(const AppState& state, const QWidget& window, std::function<void(int)> run, QObject* parent)
    : QObject(parent), state_(state), window_(window), run_(std::move(run)), menu_(new QMenu) {
    for (const MenuItem& item : kTrayItems) {
        switch (item.kind) {
        case MenuKind::Separator: menu_->addSeparator(); break;
        case MenuKind::Submenu: {
            calls_ = menu_->addMenu(menuText(item.text));
            actions_.insert(item.id, calls_->menuAction());
            break;
        }
        case MenuKind::Disabled:
        case MenuKind::Command:
        case MenuKind::Check: {
            QAction* action = menu_->addAction(menuText(item.text));
            action->setData(item.id);
            action->setEnabled(item.kind != MenuKind::Disabled);
            action->setCheckable(item.kind == MenuKind::Check);
            // The id is copied into the lambda, which runs long after the loop has ended.
            connect(action, &QAction::triggered, this, [this, id = item.id] { run_(id); });
            actions_.insert(item.id, action);
            break;
        }
        }
    }
    connect(menu_, &QMenu::aboutToShow, this, &TrayIcon::refresh);
    // Both calls look actions up by id, so they come after the loop that files them.
    syncChecks();
    refresh();
    if (!trayCanBe()) return;
    icon_ = new QSystemTrayIcon(this);
    icon_->setIcon(trayImage());
    icon_->setToolTip(QStringLiteral("Ringvane"));
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) run_(cmd::showHideWindow);
    });
    icon_->show();
}

TrayIcon::~TrayIcon() {
    // The icon is a child of this object and is destroyed only after this body, so it is hidden
    // before its menu goes.
    if (icon_) icon_->hide();
    delete menu_;
}

void TrayIcon::setStatus(const StatusView& view) {
    if (!icon_) return;
    icon_->setToolTip(QStringLiteral("Ringvane: ") + view.text);
    // The mark goes on a fresh image each time, so it leaves nothing to undo once calls are heard
    // again.
    icon_->setIcon(view.listening ? trayImage() : notListeningIcon(trayImage()));
}

QString TrayIcon::toolTip() const {
    return icon_ ? icon_->toolTip() : QString();
}

// setChecked() does not emit triggered, so bringing the marks in line runs no command.
void TrayIcon::syncChecks() {
    for (const MenuItem& item : kTrayItems)
        if (item.kind == MenuKind::Check)
            if (QAction* a = action(item.id)) a->setChecked(optionIsOn(state_, item));
}

void TrayIcon::refresh() {
    if (QAction* showHide = action(cmd::showHideWindow)) {
        // Qt counts a minimized window as visible, hence the second test.
        const bool shown = window_.isVisible() && !window_.isMinimized();
        showHide->setText(menuText(shown ? kHideWindowText : findTrayItem(cmd::showHideWindow)->text));
    }
    if (!calls_) return;
    calls_->clear();
    const std::vector<std::string> calls = lastCallLines(logTail(), kTrayCallCount);
    if (calls.empty()) calls_->addAction(QString::fromLatin1(kNoCallsText))->setEnabled(false);
    for (const std::string& call : calls) {
        // A call opens the Call log, which lists them all.
        QAction* a = calls_->addAction(displayString(call).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(a, &QAction::triggered, this, [this] { run_(cmd::openLog); });
    }
}

QStringList TrayIcon::lastCalls() const {
    QStringList out;
    if (!calls_) return out;
    // A menu takes a single & as a shortcut mark, so refresh() doubles it: "A & B" is stored as "A
    // && B" and is turned back here.
    for (QAction* a : calls_->actions()) out << a->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    return out;
}

}  // namespace rv
