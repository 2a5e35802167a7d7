// The notification of a call against a real notification server: dunst on its own X display and
// D-Bus session, which tests/ui/notification_server_test.sh starts before this program and ends
// after it. The window runs offscreen; the calls reach it as the modem thread's posted commands do.
//
// What the server got is read in two places: the Notify calls as dbus-monitor saw them on the bus
// (the file RINGVANE_NOTIFY_MONITOR_LOG), and the notifications dunst itself kept (its history,
// after closing those on screen, asked with dbus-send). Only the window talks D-Bus in this process.
// A second run, on a bus with no server at all, checks that a missing server is no error. Run alone,
// without that harness, this program fails: it never passes by skipping.

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/ui_bridge.h"
#include "state/app_state.h"
#include "test_support.h"
#include "ui/call_notifier.h"
#include "ui/dbus_notifications.h"
#include "ui/main_window.h"
#include "ui/qt_ui_bridge.h"

namespace rv {

namespace {

const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDunst = QStringLiteral("org.dunstproject.cmd0");

// One method call as dbus-monitor prints it: its header line, then its argument lines, trimmed, and a
// variant's type one blank after the word.
struct MonitoredCall {
    QString header;
    QStringList lines;
};

// The Notify calls in dbus-monitor's output, in order.
QList<MonitoredCall> notifyCalls(const QString& logPath) {
    QFile file(logPath);
    QList<MonitoredCall> calls;
    if (!file.open(QIODevice::ReadOnly)) return calls;
    MonitoredCall* current = nullptr;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (!line.startsWith(QLatin1Char(' '))) {
            current = nullptr;
            if (line.startsWith(QLatin1String("method call")) && line.contains(QLatin1String("member=Notify"))) {
                calls.append({line, {}});
                current = &calls.last();
            }
            continue;
        }
        if (current) current->lines << line.trimmed().replace(QRegularExpression(QStringLiteral("^variant +")), QStringLiteral("variant "));
    }
    return calls;
}

// A D-Bus call to dunst with dbus-send; its printed answer. The test reads the server the way a user
// would (dunstctl does the same), not through the notifier's own connection. (posix_spawn, not
// QProcess: ThreadSanitizer takes QProcess's vfork for a fork and ends the process at its next thread.)
QString dunst(const QString& method) {
    test::TempDir out(false);
    test::ChildSetup setup;
    setup.output = out / "answer.txt";
    test::ChildProcess send("/usr/bin/dbus-send",
                            {"--session", "--print-reply", "--dest=" + kServer.toStdString(), kPath.toStdString(),
                             (kDunst + "." + method).toStdString()},
                            setup);
    if (send.waitForExit(std::chrono::seconds(10)) != 0) return {};
    return QString::fromStdString(test::readFile(out / "answer.txt"));
}

// dunst's record of the notifications no longer on screen: id, summary, body and image of each, as
// dbus-send prints its answer (an array of dictionaries of variants).
struct Kept {
    int id = 0;
    QString summary, body, iconPath;
};

QList<Kept> dunstHistory() {
    dunst(QStringLiteral("NotificationCloseAll"));
    const QStringList lines = dunst(QStringLiteral("NotificationListHistory")).split(QLatin1Char('\n'));
    static const QRegularExpression key(QStringLiteral("^string \"(.*)\"$"));
    static const QRegularExpression text(QStringLiteral("^variant +string \"(.*)\"$"));
    static const QRegularExpression number(QStringLiteral("^variant +int32 (-?[0-9]+)$"));
    QList<Kept> kept;
    QString pending;  // the key whose value comes next
    bool outer = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // The first array is the list; each one inside it is a notification.
        if (line.startsWith(QLatin1String("array ["))) {
            if (outer) kept.append(Kept{});
            outer = true;
            pending.clear();
            continue;
        }
        if (kept.isEmpty()) continue;
        if (auto m = key.match(line); m.hasMatch()) pending = m.captured(1);
        else if (auto t = text.match(line); t.hasMatch()) {
            if (pending == QLatin1String("summary")) kept.last().summary = t.captured(1);
            if (pending == QLatin1String("body")) kept.last().body = t.captured(1);
            if (pending == QLatin1String("icon_path")) kept.last().iconPath = t.captured(1);
        } else if (auto n = number.match(line); n.hasMatch() && pending == QLatin1String("id")) {
            kept.last().id = n.captured(1).toInt();
        }
    }
    return kept;
}

}  // namespace

class NotificationServerTest : public QObject {
    Q_OBJECT

    QString monitorLog_;

private slots:
    // On a session bus with no notification server (the harness runs this one on a bus of its own
    // that starts no services): the request is answered with no notification, later and never while
    // it is being made, and nothing is printed.
    void aBusWithoutANotificationServerIsNoError() {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run by notification_server_test.sh");
        QVERIFY2(dunst(QStringLiteral("Ping")).isEmpty(), "a notification server answers on this bus");
        static QStringList printed;
        printed.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { printed << text; });
        DBusNotifications bus;
        std::vector<uint32_t> answers;
        bus.notify(0, CallNotice{"John Doe", "5550142  DOE JOHN", QString()}, [&](uint32_t id) { answers.push_back(id); });
        QVERIFY(answers.empty());
        QTRY_COMPARE(answers, std::vector<uint32_t>{0});
        bus.notify(0, CallNotice{"Jane Doe", "5550143", QString()}, [&](uint32_t id) { answers.push_back(id); });
        QTRY_COMPARE(answers, (std::vector<uint32_t>{0, 0}));
        qInstallMessageHandler(previous);
        QCOMPARE(printed, QStringList());
    }

    // A caller with a picture: one notification, replaced in place when the call's texts change; the
    // next call gets its own.
    void everyCallIsNotifiedOnceAndReplacedAsItChanges() {
        monitorLog_ = qEnvironmentVariable("RINGVANE_NOTIFY_MONITOR_LOG");
        QVERIFY2(!monitorLog_.isEmpty(), "run by notification_server_test.sh, which starts the server and the monitor");
        QVERIFY2(dunst(QStringLiteral("Ping")).startsWith(QLatin1String("method return")), "dunst does not answer");
        test::TempDir dir;
        std::filesystem::create_directory("bmp");
        QImage face(48, 48, QImage::Format_RGB32);
        face.fill(QColor(0x1f, 0x4e, 0x79));
        QVERIFY(face.save(QStringLiteral("bmp/doe.bmp"), "BMP"));
        const QString picture = QFileInfo(QStringLiteral("bmp/doe.bmp")).absoluteFilePath();

        AppState state;
        QtUiBridge bridge(state);
        MainWindow window(state);  // notifies through the session bus
        connect(&bridge, &QtUiBridge::commandPosted, &window, &MainWindow::runPosted);
        connect(&bridge, &QtUiBridge::callEnded, &window, &MainWindow::callEnded);
        window.show();
        // As the modem thread announces a caller: the texts under their lock, then the posted update.
        auto announce = [&](const char* shown, const char* number, const char* name, const char* bmp) {
            std::thread modem([&] {
                {
                    std::lock_guard lock(state.textMutex);
                    setText(state.displayName, shown);
                    setText(state.callNumber, number);
                    setText(state.callName, name);
                    setText(state.callBmp, bmp);
                }
                bridge.post(WorkerCommand::CallerUpdate);
            });
            modem.join();
        };

        announce("John Doe", "5550142", "DOE JOHN", "doe.bmp");
        QTRY_VERIFY_WITH_TIMEOUT(window.notifier()->notificationId() != 0, 15000);
        const uint first = window.notifier()->notificationId();

        // The Notify call carries the caller's name, number and received name, and the picture.
        QList<MonitoredCall> calls;
        QTRY_VERIFY_WITH_TIMEOUT((calls = notifyCalls(monitorLog_)).size() == 1, 10000);
        const QStringList& args = calls[0].lines;
        QVERIFY2(args.size() > 8, qPrintable(args.join('\n')));
        QCOMPARE(args[0], QStringLiteral("string \"Ringvane\""));
        QCOMPARE(args[1], QStringLiteral("uint32 0"));
        QCOMPARE(args[3], QStringLiteral("string \"John Doe\""));
        QCOMPARE(args[4], QStringLiteral("string \"5550142  DOE JOHN\""));
        const int imageHint = args.indexOf(QStringLiteral("string \"image-path\""));
        QVERIFY2(imageHint > 0 && imageHint + 1 < args.size(), qPrintable(args.join('\n')));
        QCOMPARE(args[imageHint + 1], QStringLiteral("variant string \"%1\"").arg(picture));

        // The call's texts change: the same notification, replaced.
        announce("John Doe", "5550142", "DOE JOHN JR", "doe.bmp");
        QTRY_VERIFY_WITH_TIMEOUT((calls = notifyCalls(monitorLog_)).size() == 2, 10000);
        QCOMPARE(calls[1].lines.value(1), QStringLiteral("uint32 %1").arg(first));
        QCOMPARE(calls[1].lines.value(4), QStringLiteral("string \"5550142  DOE JOHN JR\""));
        QTest::qWait(300);  // the server's answer, which must name the same notification
        QCOMPARE(window.notifier()->notificationId(), first);

        // The call ends; the next caller is a new call with a new notification.
        std::thread([&] { bridge.startCallTimer(1); }).join();
        QTRY_COMPARE(window.notifier()->notificationId(), 0u);
        announce("P", "P", "", "");
        QTRY_VERIFY_WITH_TIMEOUT(window.notifier()->notificationId() != 0, 15000);
        const uint second = window.notifier()->notificationId();
        QVERIFY(second != first);
        QTRY_VERIFY_WITH_TIMEOUT((calls = notifyCalls(monitorLog_)).size() == 3, 10000);
        QCOMPARE(calls[2].lines.value(1), QStringLiteral("uint32 0"));
        QCOMPARE(calls[2].lines.value(3), QStringLiteral("string \"Private\""));

        // What dunst kept: one notification per call, the first with its last texts.
        const QList<Kept> kept = dunstHistory();
        QStringList seen;
        for (const Kept& k : kept) seen << QStringLiteral("%1 %2 | %3").arg(k.id).arg(k.summary, k.body);
        seen.sort();
        QStringList expected{QStringLiteral("%1 John Doe | 5550142  DOE JOHN JR").arg(first),
                             QStringLiteral("%1 Private | Private").arg(second)};
        expected.sort();
        QCOMPARE(seen, expected);
        for (const Kept& k : kept)
            if (k.id == int(first)) QCOMPARE(k.iconPath, picture);
    }
};

}  // namespace rv

QTEST_MAIN(rv::NotificationServerTest)
#include "notification_server_test.moc"
