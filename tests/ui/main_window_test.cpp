// The main window driven offscreen: its menu, the option toggles, the posted commands, the end-of-call
// timer, the banner and the one shut-down.

#include <QAction>
#include <QFileInfo>
#include <QApplication>
#include <QScreen>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "calls/call_handling.h"
#include "config/config_files.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "test_support.h"
#include "ui/banner_widget.h"
#include "ui/main_window.h"
#include "ui/menu_table.h"
#include "ui/message_box.h"
#include "ui/qt_ui_bridge.h"
#include "ui/tray_icon.h"
#include "fake_notification_bus.h"

namespace rv {

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;
    QStringList warnings_;

    // A row of the menu table, for failure messages.
    static QByteArray rowName(const MenuItem& item) {
        return QByteArray::number(item.id) + ' ' + QByteArray::fromStdString(std::string(item.text));
    }

    // The start-up value of the setting that binds a check item's option (kSettings), or none.
    static std::optional<bool> startUpValue(const MenuItem& item) {
        for (const Setting& row : kSettings) {
            if (item.option == kShowPictureOption && row.shown == &AppState::showPicture)
                return (row.start & 1) != 0;
            if (item.option == kSpeakOption && row.number == &AppState::speakMode)
                return row.start != kSpeakDisabled;
            if (row.kind == SettingKind::Switch && row.flagBit == item.option) return row.start != 0;
        }
        return std::nullopt;
    }

    static void setBanner(AppState& state, const char* name, const char* info, const char* time) {
        std::lock_guard lock(state.textMutex);
        setText(state.displayName, name);
        setText(state.displayInfo, info);
        setText(state.displayTime, time);
    }

private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        warnings_.clear();
        setWarningHandler([this](QWidget*, const QString& text) { warnings_ << text; });
    }
    void cleanup() {
        setWarningHandler({});
        dir_.reset();
    }

    // Every row of the table is an item of the bar, in the table's order: a menu of the bar, or an item
    // of its parent menu with the row's text, command, kind and shortcut; the bar's separator puts the
    // menus after it in the right-hand corner. Nothing is on the bar that no row asked for.
    void menuBarHoldsEveryRowOfTheTable() {
        AppState state;
        MainWindow window(state);
        QCOMPARE(window.windowTitle(), QStringLiteral("Ringvane for Linux"));
        auto* right = qobject_cast<QMenuBar*>(window.menuBar()->cornerWidget(Qt::TopRightCorner));
        QVERIFY(right);
        QMenuBar* bar = window.menuBar();
        qsizetype barItems = 0;
        QHash<int, QMenu*> menus;
        QHash<int, qsizetype> menuItems;  // per menu, the items met so far
        for (const MenuItem& item : kMenuItems) {
            const QByteArray row = rowName(item);
            const QString text = QString::fromStdString(qtMenuText(item.text));
            if (item.parent == 0 && item.kind == MenuKind::Separator) {
                QCOMPARE(bar->actions().size(), barItems);
                bar = right;
                barItems = 0;
                continue;
            }
            if (item.parent == 0) {
                QVERIFY2(barItems < bar->actions().size(), row);
                QAction* a = bar->actions().at(barItems++);
                QVERIFY2(a->menu(), row);
                QCOMPARE(a->menu()->title(), text);
                QCOMPARE(a->data().toInt(), item.id);
                QCOMPARE(window.action(item.id), a);
                menus.insert(item.id, a->menu());
                continue;
            }
            QMenu* menu = menus.value(item.parent);
            QVERIFY2(menu, row);
            const qsizetype at = menuItems[item.parent]++;
            QVERIFY2(at < menu->actions().size(), row);
            QAction* a = menu->actions().at(at);
            QVERIFY2(a->isSeparator() == (item.kind == MenuKind::Separator), row);
            if (item.kind == MenuKind::Separator) continue;
            QCOMPARE(a->text(), text);
            QCOMPARE(a->data().toInt(), item.id);
            QVERIFY2(a->isEnabled() == (item.kind != MenuKind::Disabled), row);
            QVERIFY2(a->isCheckable() == (item.kind == MenuKind::Check), row);
            QCOMPARE(a->shortcut(), QKeySequence(QString::fromStdString(std::string(item.shortcut))));
            QCOMPARE(window.action(item.id), a);
        }
        QCOMPARE(bar->actions().size(), barItems);
        for (auto it = menus.cbegin(); it != menus.cend(); ++it)
            QCOMPARE(it.value()->actions().size(), menuItems.value(it.key()));
    }

    // File > Import contacts... runs the import in the working folder, reads the directory again and
    // shows the report whole.
    void importingContactsFillsTheDirectoryAndShowsTheReport() {
        AppState state;
        MainWindow window(state);
        test::writeFile(dir_->path() / "NAME.INI", "[Jane Existing]\nPhoneNumber = \"5550100142\"\n");
        QVERIFY(readConfigFile(state, kNameFile) == 0);
        const QString file = QStringLiteral(RINGVANE_FIXTURES "/vcard/gnome-contacts.vcf");
        window.importContacts({file});
        QCOMPARE(warnings_, QStringList({file + QStringLiteral(
            " card 1 \"John Doe\": number 5550100142 is already listed as \"Jane Existing\"; not added\n"
            "Added \"John Doe\" 5550100143, picture John-Doe.bmp\n"
            "Added \"Mary O'Brien\" 5550100144\n"
            "2 entries added to NAME.INI")}));
        QStringList entries;
        for (const NameEntry& e : state.directory.snapshot()->entries)
            entries << QString::fromUtf8(e.name) + ' ' + QString::fromUtf8(e.phoneNumber) + ' ' + QString::fromUtf8(e.bmpFile);
        QCOMPARE(entries, QStringList({"Jane Existing 5550100142 ", "John Doe 5550100143 John-Doe.bmp",
                                       "Mary O'Brien 5550100144 "}));
    }

    void theIconIsBuiltInAndDrawable() {
        if (!QImageReader::supportedImageFormats().contains("svg"))
            QSKIP("Qt's SVG plugin (libqt6svg6) is not installed");
        QImageReader reader(QStringLiteral(":/ringvane/ringvane.svg"));
        reader.setScaledSize(QSize(64, 64));
        const QImage icon = reader.read();
        QVERIFY2(!icon.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(QColor(icon.pixel(32, 2)), QColor(0x1f, 0x4e, 0x79));  // the badge
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);                            // the rounded corner
    }

    // A fresh window's check marks are the start-up values of the settings their options are.
    void checkMarksFollowTheStartUpOptions() {
        AppState state;
        MainWindow window(state);
        window.syncMenuChecks();
        for (const MenuItem& item : kMenuItems) {
            if (item.kind != MenuKind::Check) continue;
            const std::optional<bool> on = startUpValue(item);
            QVERIFY2(on.has_value(), rowName(item) + ": no setting binds its option");
            QVERIFY2(window.action(item.id)->isChecked() == *on, rowName(item));
        }
    }

    void everyToggleInvertsOnlyItsOwnOption() {
        AppState state;
        state.flags.set(flag::namesSeen | flag::callAnnounced);  // call-progress bits stay untouched too
        MainWindow window(state);
        window.show();
        window.syncMenuChecks();
        auto checks = [&] {
            QMap<int, bool> marks;
            for (const MenuItem& item : kMenuItems)
                if (item.kind == MenuKind::Check) marks[item.id] = window.action(item.id)->isChecked();
            return marks;
        };
        for (const MenuItem& item : kMenuItems) {
            if (item.kind != MenuKind::Check) continue;
            const uint32_t flagsBefore = state.flags.load();
            const bool pictureBefore = state.showPicture.load();
            const int32_t speakBefore = state.speakMode;
            QMap<int, bool> expectedMarks = checks();
            expectedMarks[item.id] = !expectedMarks[item.id];

            window.action(item.id)->trigger();

            const QString id = QString::number(item.id);
            if (item.option == kShowPictureOption) {
                QCOMPARE(state.showPicture.load(), !pictureBefore);
                QCOMPARE(state.flags.load(), flagsBefore);
                QCOMPARE(state.speakMode, speakBefore);
            } else if (item.option == kSpeakOption) {
                QCOMPARE(state.speakMode, kSpeakEnabled);
                QCOMPARE(state.flags.load(), flagsBefore);
                QCOMPARE(state.showPicture.load(), pictureBefore);
            } else {
                QCOMPARE(state.flags.load(), flagsBefore ^ item.option);
                QCOMPARE(state.showPicture.load(), pictureBefore);
                QCOMPARE(state.speakMode, speakBefore);
            }
            QVERIFY2(checks() == expectedMarks, qPrintable(id));

            window.action(item.id)->trigger();
            QCOMPARE(state.flags.load(), flagsBefore);
            QCOMPARE(state.showPicture.load(), pictureBefore);
            QCOMPARE(state.speakMode, speakBefore);
        }
    }

    void showPictureOpensAndClosesThePictureWindow() {
        AppState state;
        state.viewPos = {40, 50, 300, 200};
        MainWindow window(state);
        window.show();
        window.runCommand(cmd::showPicture);
        QVERIFY(state.showPicture.load());
        QVERIFY(window.action(cmd::showPicture)->isChecked());
        QVERIFY(window.pictureWindow());
        QCOMPARE(window.pictureWindow()->windowTitle(), QStringLiteral("Caller's Picture"));
        QCOMPARE(QRect(window.pictureWindow()->pos(), window.pictureWindow()->size()), QRect(40, 50, 300, 200));

        QPointer<PictureWindow> first = window.pictureWindow();
        window.runCommand(cmd::showPicture);
        QVERIFY(!state.showPicture.load());
        QVERIFY(!window.action(cmd::showPicture)->isChecked());
        QVERIFY(!window.pictureWindow());
        QTRY_VERIFY(!first);

        // Off and on again at once: a new window stands when the old one is gone.
        window.runCommand(cmd::showPicture);
        first = window.pictureWindow();
        window.runCommand(cmd::showPicture);
        window.runCommand(cmd::showPicture);
        QTRY_VERIFY(!first);
        QVERIFY(window.pictureWindow());
        QVERIFY(window.pictureWindow()->isVisible());
    }

    void closingThePictureWindowClosesOnlyIt() {
        AppState state;
        state.showPicture = true;
        MainWindow window(state);
        int shutDowns = 0;
        window.setShutDown([&] { ++shutDowns; });
        window.show();
        window.openPictureWindow();
        window.syncMenuChecks();
        QVERIFY(window.action(cmd::showPicture)->isChecked());

        window.pictureWindow()->close();  // as from its title bar

        QVERIFY(!state.showPicture.load());
        QVERIFY(!window.action(cmd::showPicture)->isChecked());
        QTRY_VERIFY(!window.pictureWindow());
        QVERIFY(window.isVisible());
        QCOMPARE(shutDowns, 0);
    }

    // A call shows the caller without taking the keyboard from the window the user types in; the
    // title names the caller until the call ends.
    void postedCallerUpdateRepaintsTheBannerAndKeepsTheUsersFocus() {
        AppState state;
        QtUiBridge bridge(state);
        MainWindow window(state);
        std::vector<test::FakeNotificationBus::Request> notified;
        window.setNotificationBus(std::make_unique<test::FakeNotificationBus>(&notified));
        connect(&bridge, &QtUiBridge::commandPosted, &window, &MainWindow::runPosted);
        window.resize(640, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.banner()->lastPainted()[0].text, QStringLiteral("Ringvane"));

        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());

        std::thread modem([&] {
            setBanner(state, "John Doe", "DOE JOHN", "12/15 14:03 ");
            bridge.post(WorkerCommand::CallerUpdate);
        });
        modem.join();

        QTRY_COMPARE(window.banner()->lastPainted()[0].text, QStringLiteral("John Doe"));
        QCOMPARE(window.banner()->lastPainted()[1].text, QStringLiteral("DOE JOHN"));
        QCOMPARE(window.banner()->lastPainted()[2].text, QStringLiteral("12/15 14:03 "));
        QCOMPARE(window.windowTitle(), QStringLiteral("John Doe - Ringvane for Linux"));
        QCOMPARE(window.banner()->accessibleDescription(),
                 QStringLiteral("John Doe\nDOE JOHN\n12/15 14:03"));
        QTest::qWait(200);
        QVERIFY2(other.isActiveWindow(), "the keyboard stays where the user was typing");
        QVERIFY(!window.isActiveWindow());

        window.callEnded();
        QCOMPARE(window.windowTitle(), QStringLiteral("Ringvane for Linux"));
    }

    void bannerPaintsEmptyFieldsAsOneBlankAndEightBitTexts() {
        AppState state;
        setBanner(state, "", "Jos\xE9", "");
        MainWindow window(state);
        window.resize(640, 240);
        window.show();
        window.banner()->grab();
        const auto& lines = window.banner()->lastPainted();
        QCOMPARE(lines[0].text, QStringLiteral(" "));
        QCOMPARE(lines[1].text, QString::fromLatin1("Jos\xE9"));
        QCOMPARE(lines[2].text, QStringLiteral(" "));
        const int w = window.banner()->width();
        QCOMPARE(lines[0].box, bannerCharBox(BannerLine::Top, w, window.banner()->height(), 1));
        QCOMPARE(lines[1].box.width, w / 4 * 1000 / 650);
    }

    // The font's pixel size follows the height alone; only the horizontal scale makes a line follow
    // the window's width. The same line in a window half as wide must cover half the width, centred.
    // A directory name of 40 bytes survives NAME.INI (read, written, read again) and a call from it
    // paints it whole on the banner, with its name line's box sized for all of its characters.
    void aLongDirectoryNameGoesThroughNameIniAndOntoTheBannerWhole() {
        test::TempDir dir;
        const std::string name = "Mr. John Richter James Dean-M\xC3\xBCller, Sr.";
        QCOMPARE(name.size(), std::size_t(40));
        test::writeFile(dir.path() / "first.ini", "[" + name + "]\nPhoneNumber = \"5550142\"\n");
        AppState state;
        std::vector<NameEntry> entries;
        QCOMPARE(readNameEntries("first.ini", entries), 0);
        replaceEntries(state.directory, entries);
        QCOMPARE(writeNameFile(state, "second.ini"), 0);
        entries.clear();
        QCOMPARE(readNameEntries("second.ini", entries), 0);
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(std::string(textOf(entries[0].name)), name);
        replaceEntries(state.directory, entries);

        state.flags.set(flag::muteSounds);
        CallRecord call;
        call.number = "5550142";
        announceCallFromAnotherCopy(state, call);
        MainWindow window(state);
        window.resize(640, 240);
        window.show();
        window.banner()->grab();
        const QString shown = QString::fromUtf8(name.data(), qsizetype(name.size()));
        QCOMPARE(window.banner()->lastPainted()[0].text, shown);
        QCOMPARE(window.banner()->lastPainted()[0].box,
                 bannerCharBox(BannerLine::Top, window.banner()->width(), window.banner()->height(), 39));
    }

    void bannerLinesScaleWithTheWindowWidth() {
        AppState state;
        setBanner(state, "iiiiiiiiii", "", "");
        auto inkOfTopLine = [&](int width) {
            MainWindow window(state);
            window.show();
            window.banner()->resize(width, 400);
            const QImage shot = window.banner()->grab().toImage();
            const QRgb base = window.banner()->palette().color(QPalette::Base).rgb();
            int first = shot.width(), last = -1;
            for (int y = 0; y < 160; ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixel(x, y) != base) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
            return std::pair{first, last};
        };
        const auto [wideFirst, wideLast] = inkOfTopLine(640);
        const auto [narrowFirst, narrowLast] = inkOfTopLine(320);
        QVERIFY2(wideLast > wideFirst && narrowLast > narrowFirst, "the top line is painted");
        const double ratio = double(narrowLast - narrowFirst) / double(wideLast - wideFirst);
        QVERIFY2(ratio > 0.4 && ratio < 0.6, qPrintable(QStringLiteral("ratio %1").arg(ratio)));
        QVERIFY2(std::abs(wideFirst - (639 - wideLast)) <= 32,
                 qPrintable(QStringLiteral("ink %1..%2 is not centred").arg(wideFirst).arg(wideLast)));
    }

    // Capitals are wider than the font's average character: such a line is narrowed to the window's
    // width instead of running off both edges, while a line that fits keeps the formula's size.
    void aLineWiderThanTheWindowIsNarrowedToFit() {
        AppState state;
        setBanner(state, "WWWWWWWWWW", "iiiiiiiiii", "");
        MainWindow window(state);
        window.show();
        window.banner()->resize(640, 400);
        window.banner()->grab();
        const auto& lines = window.banner()->lastPainted();
        QCOMPARE(qRound(lines[0].paintedWidth), 640);
        QVERIFY2(lines[1].paintedWidth > 100 && lines[1].paintedWidth < 600,
                 qPrintable(QString::number(lines[1].paintedWidth)));
    }

    // Every line keeps all of its ink: no line paints over another, and none is cut at the window's
    // edge. Each line is drawn alone and then all together; what a line inks alone must stay inked in
    // the whole banner, and no pixel may be inked by two lines.
    void bannerLinesNeverPaintOverEachOther() {
        struct Case {
            const char* name;
            QSize size;
            BannerTexts texts;
        } cases[] = {
            {"the demo window", {720, 300}, {"Peggy Quigley", "PEGGY QUIGLEY", "03/21 14:05 "}},
            {"the start-up banner", {720, 300}, {"Ringvane", "Ringvane", " "}},
            {"descenders everywhere", {640, 240}, {"gjpqy gjpqy", "Jüngling Ågren", "gq 12/15 14:03 "}},
            {"a small window", {300, 120}, {"Peggy Quigley", "5550142 Jypq", "12/15 14:03 "}},
            {"a very low window", {400, 90}, {"Quigley", "Quigley", "12/15 14:03 "}},
            {"a tall window", {500, 700}, {"Gg", "Qq", "12/15 14:03 "}},
        };
        const QFont font = QApplication::font();
        auto render = [&](const Case& c, unsigned lines) {
            QImage image(c.size, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            paintBanner(painter, c.size, font, Qt::black, c.texts, lines);
            return image;
        };
        auto inked = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 250; };
        for (const Case& c : cases) {
            const QImage all = render(c, kAllLines);
            const QImage alone[] = {render(c, kTopLine), render(c, kBottomLine), render(c, kMiddleLine)};
            for (int i = 0; i < 3; ++i) {
                bool any = false;
                for (int y = 0; y < c.size.height(); ++y)
                    for (int x = 0; x < c.size.width(); ++x) {
                        if (!inked(alone[i], x, y)) continue;
                        any = true;
                        QVERIFY2(inked(all, x, y), qPrintable(QStringLiteral("%1: line %2 lost ink at %3,%4")
                                                                  .arg(c.name).arg(i).arg(x).arg(y)));
                        for (int j = i + 1; j < 3; ++j)
                            QVERIFY2(!inked(alone[j], x, y),
                                     qPrintable(QStringLiteral("%1: lines %2 and %3 share %4,%5")
                                                    .arg(c.name).arg(i).arg(j).arg(x).arg(y)));
                    }
                const QString text = i == 0 ? c.texts.top : i == 1 ? c.texts.bottom : c.texts.middle;
                QVERIFY2(any || text.trimmed().isEmpty(),
                         qPrintable(QStringLiteral("%1: line %2 has no ink").arg(c.name).arg(i)));
            }
            // Nothing is cut at the edges: drawn into a taller canvas, each outer line's ink stays
            // inside its own window's height.
            for (unsigned line : {kTopLine, kBottomLine}) {
                const QImage shown = render(c, line);
                QImage taller(c.size.width(), c.size.height() + 40, QImage::Format_RGB32);
                taller.fill(Qt::white);
                {
                    QPainter painter(&taller);
                    painter.translate(0, 20);
                    paintBanner(painter, c.size, font, Qt::black, c.texts, line);
                }
                for (int y = 0; y < taller.height(); ++y)
                    for (int x = 0; x < taller.width(); ++x)
                        if (inked(taller, x, y))
                            QVERIFY2(y >= 20 && y < 20 + c.size.height() && inked(shown, x, y - 20),
                                     qPrintable(QStringLiteral("%1: line %2 is cut at %3,%4")
                                                    .arg(c.name).arg(line).arg(x).arg(y - 20)));
            }
        }
    }

    void callTimerRunsEndCallOnTheMainThread() {
        AppState state;
        QtUiBridge bridge(state);
        {
            std::lock_guard lock(state.textMutex);
            setText(state.callNumber, "5550142");
            setText(state.displayName, "5550142");
            setText(state.displayInfo, "DOE JOHN");
            setText(state.displayTime, "12/15 14:03 ");
            state.ringTimerOn = true;
        }
        state.flags.set(flag::callAnnounced | flag::numberReceived);

        std::thread([&] { bridge.startCallTimer(60000); }).join();
        QTRY_VERIFY(bridge.callTimerActive());
        std::thread([&] { bridge.stopCallTimer(); }).join();
        QTRY_VERIFY(!bridge.callTimerActive());
        QCOMPARE(textOf(state.callNumber), std::string_view("5550142"));

        std::thread([&] { bridge.startCallTimer(10); }).join();
        QTRY_COMPARE(textOf(state.callNumber), std::string_view(""));
        QVERIFY(!state.flags.test(flag::callAnnounced | flag::numberReceived));
        QVERIFY(!state.ringTimerOn);
        QCOMPARE(textOf(state.pageText), std::string_view("'12/15 14:03  5550142 DOE JOHN'"));
        // The caller's line was written whole when it was announced; the end adds nothing to it.
        QCOMPARE(test::readFile("log.txt"), std::string(""));
    }

    void exitAndCloseRunTheShutDownOnce() {
        AppState state;
        MainWindow window(state);
        int shutDowns = 0;
        window.setShutDown([&] { ++shutDowns; });
        QSignalSpy closed(&window, &MainWindow::closed);
        window.show();
        window.runCommand(cmd::showPicture);
        QVERIFY(window.pictureWindow());

        window.action(cmd::exit)->trigger();
        QCOMPARE(shutDowns, 1);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.pictureWindow());
        QVERIFY2(state.showPicture.load(), "the picture window closes with the program, not by choice");

        window.show();
        window.close();
        QCOMPARE(shutDowns, 1);
        QCOMPARE(closed.count(), 1);
    }

    void ctrlQQuits() {
        AppState state;
        MainWindow window(state);
        int shutDowns = 0;
        window.setShutDown([&] { ++shutDowns; });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(window.action(cmd::exit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(shutDowns, 1);
        QVERIFY(!window.isVisible());
    }

    // The notice shows the sentence the modem thread left, which names the device and the cause.
    void modemFailureAndReinitialisation() {
        AppState state;
        MainWindow window(state);
        window.runPosted(WorkerCommand::ModemInitFailed);
        QCOMPARE(warnings_, QStringList{"Error enabling modems caller ID."});
        {
            std::lock_guard lock(state.textMutex);
            setText(state.modemFailure, "Cannot enable caller ID on /dev/ttyACM0: there is no such device.");
        }
        window.runPosted(WorkerCommand::ModemInitFailed);
        QCOMPARE(warnings_.last(), QStringLiteral("Cannot enable caller ID on /dev/ttyACM0: there is no such device."));
        window.action(cmd::reinitModem)->trigger();
        QVERIFY(state.flags.test(flag::modemInitRequest));
        window.runCommand(9999);  // unknown ids do nothing
        QCOMPARE(warnings_.size(), 2);
    }

    // The start-up box names errlog.txt and offers to open it with the command starter.
    void startupErrorBoxOffersToOpenTheErrorLog() {
        AppState state;
        MainWindow window(state);
        QStringList started;
        window.setCommandStarter([&](std::string_view command) {
            started << QString::fromUtf8(command.data(), qsizetype(command.size()));
            return 0;
        });
        QStringList asked;
        for (bool open : {false, true}) {
            setActionWarningHandler([&](QWidget*, const QString& text, const QString& action) {
                asked << text + " [" + action + "]";
                return open;
            });
            window.reportStartupErrors();
        }
        setActionWarningHandler({});
        QCOMPARE(asked, QStringList({"There were startup errors. Check errlog.txt. [Open errlog.txt]",
                                     "There were startup errors. Check errlog.txt. [Open errlog.txt]"}));
        QCOMPARE(started, QStringList{"xdg-open errlog.txt"});
    }

    // One notification per call: the first update shows one, a change replaces it by its id, an
    // update that changes nothing sends nothing, an update while the server has not answered waits
    // for the id, and after the end of the call the next caller gets a notification of its own.
    void everyCallerGetsOneNotificationReplacedAsTheCallChanges() {
        AppState state;
        std::filesystem::create_directory("bmp");
        QImage face(8, 8, QImage::Format_RGB32);
        face.fill(Qt::red);
        QVERIFY(face.save("bmp/doe.bmp", "BMP"));
        std::vector<test::FakeNotificationBus::Request> sent;
        QtUiBridge bridge(state);
        MainWindow window(state);
        window.setNotificationBus(std::make_unique<test::FakeNotificationBus>(&sent));
        connect(&bridge, &QtUiBridge::commandPosted, &window, &MainWindow::runPosted);
        connect(&bridge, &QtUiBridge::callEnded, &window, &MainWindow::callEnded);
        auto caller = [&](const char* shown, const char* number, const char* name, const char* picture) {
            {
                std::lock_guard lock(state.textMutex);
                setText(state.displayName, shown);
                setText(state.callNumber, number);
                setText(state.callName, name);
                setText(state.callBmp, picture);
            }
            std::thread([&] { bridge.post(WorkerCommand::CallerUpdate); }).join();
        };

        caller("John Doe", "5550142", "DOE JOHN", "doe.bmp");
        QTRY_COMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].replacesId, 0u);
        QCOMPARE(sent[0].notice.summary, QStringLiteral("John Doe"));
        QCOMPARE(sent[0].notice.body, QStringLiteral("5550142  DOE JOHN"));
        QCOMPARE(sent[0].notice.imagePath, QFileInfo(QStringLiteral("bmp/doe.bmp")).absoluteFilePath());

        caller("John Doe", "5550142", "DOE J", "doe.bmp");  // before the server answered: it waits
        QTest::qWait(50);
        QCOMPARE(sent.size(), std::size_t(1));
        sent[0].shown(7);
        QCOMPARE(sent.size(), std::size_t(2));
        QCOMPARE(sent[1].replacesId, 7u);
        QCOMPARE(sent[1].notice.body, QStringLiteral("5550142  DOE J"));
        sent[1].shown(7);
        QCOMPARE(window.notifier()->notificationId(), 7u);

        caller("John Doe", "5550142", "DOE J", "doe.bmp");  // nothing new
        QTest::qWait(50);
        QCOMPARE(sent.size(), std::size_t(2));

        std::thread([&] { bridge.startCallTimer(1); }).join();  // the end of the call
        QTRY_COMPARE(window.notifier()->notificationId(), 0u);
        caller("P", "P", "", "");
        QTRY_COMPARE(sent.size(), std::size_t(3));
        QCOMPARE(sent[2].replacesId, 0u);  // a new call, a new notification
        QCOMPARE(sent[2].notice, (CallNotice{"Private", "Private", QString()}));
        sent[2].shown(8);

        state.flags.clear(flag::notifyCalls);
        caller("Someone Else", "5550100", "ELSE SOMEONE", "");
        QTest::qWait(50);
        QCOMPARE(sent.size(), std::size_t(3));  // switched off in the menu
    }

    // The tray icon's menu: built when its option is on, gone when it is off; mute there is the
    // Option menu's mute; the last calls come from log.txt; the first item shows or hides the window.
    void trayMenuShowsHidesListsCallsMutesAndQuits() {
        AppState state;
        MainWindow window(state);
        int shutDowns = 0;
        window.setShutDown([&] { ++shutDowns; });
        window.show();
        window.syncMenuChecks();
        window.applyTrayOption();
        TrayIcon* tray = window.trayIcon();
        QVERIFY(tray);
        QStringList items;
        for (QAction* a : tray->menu()->actions()) items << (a->isSeparator() ? QStringLiteral("---") : a->text());
        QCOMPARE(items, QStringList({"&Hide window", "&Last calls", "---", "&Mute sounds", "---", "&Quit"}));
        QCOMPARE(tray->lastCalls(), QStringList{"No calls yet"});

        tray->action(cmd::muteSounds)->trigger();
        QVERIFY(state.flags.test(flag::muteSounds));
        QVERIFY(window.action(cmd::muteSounds)->isChecked());
        window.action(cmd::muteSounds)->trigger();
        QVERIFY(!state.flags.test(flag::muteSounds));
        QVERIFY(!tray->action(cmd::muteSounds)->isChecked());

        test::writeFile("log.txt", "12/15 14:03 John Doe           5550142    DOE JOHN\n\n"
                                   "12/15 14:05                    5550199    SMITH & SON\n");
        tray->refresh();
        QCOMPARE(tray->lastCalls(), QStringList({"12/15 14:05  5550199  SMITH & SON", "12/15 14:03  John Doe  5550142  DOE JOHN"}));

        tray->action(cmd::showHideWindow)->trigger();
        QVERIFY(!window.isVisible());
        QCOMPARE(shutDowns, 0);
        tray->refresh();
        QCOMPARE(tray->action(cmd::showHideWindow)->text(), QStringLiteral("&Show window"));
        tray->action(cmd::showHideWindow)->trigger();
        QVERIFY(window.isVisible());

        // Without the icon a hidden window could not come back: switching it off shows the window.
        tray->action(cmd::showHideWindow)->trigger();
        window.action(cmd::trayIcon)->trigger();
        QVERIFY(!window.trayIcon());
        QVERIFY(window.isVisible());
        window.action(cmd::trayIcon)->trigger();
        QVERIFY(window.trayIcon());

        window.trayIcon()->action(cmd::exit)->trigger();
        QCOMPARE(shutDowns, 1);
        QVERIFY(!window.trayIcon());
    }

    // A call brings a hidden window back: a caller is never announced to a window out of sight.
    void aCallShowsAHiddenWindow() {
        AppState state;
        MainWindow window(state);
        std::vector<test::FakeNotificationBus::Request> notified;
        window.setNotificationBus(std::make_unique<test::FakeNotificationBus>(&notified));
        window.show();
        window.applyTrayOption();
        window.runCommand(cmd::showHideWindow);
        QVERIFY(!window.isVisible());
        window.runPosted(WorkerCommand::CallerUpdate);
        QVERIFY(window.isVisible());
    }

    void windowPositionIsKept() {
        AppState state;
        MainWindow window(state);
        window.placeAt({0, 0, 0, 0});
        window.show();
        QCOMPARE(window.size(), QSize(640, 240));
        window.move(70, 80);
        window.resize(500, 300);
        QTRY_COMPARE(state.mainPos.x, 70);
        QCOMPARE(state.mainPos.y, 80);
        QCOMPARE(state.mainPos.cx, 500);
        QCOMPARE(state.mainPos.cy, 300);

        MainWindow again(state);
        again.placeAt(state.mainPos);
        again.show();
        // The frame's position, the client area's size.
        QCOMPARE(QRect(again.pos(), again.size()), QRect(70, 80, 500, 300));
    }

    // A place saved on another monitor opens on this one; a maximised window is saved as a state,
    // keeping the place it un-maximises to.
    void windowsComeBackOnAScreenAndMaximisedAsAState() {
        AppState state;
        MainWindow window(state);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        window.placeAt({screen.right() + 3000, screen.bottom() + 2000, 500, screen.height() + 400});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(screen.contains(QRect(window.pos(), window.size())),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));

        window.resize(400, 200);
        window.move(screen.topLeft() + QPoint(30, 40));
        QTRY_COMPARE(state.mainPos.cx, 400);
        const WindowPos normal = state.mainPos;
        window.showMaximized();
        QTRY_COMPARE(state.mainState, kWindowZoomed);
        QCOMPARE(state.mainPos.x, normal.x);
        QCOMPARE(state.mainPos.cy, normal.cy);
        window.showNormal();
        QTRY_COMPARE(state.mainState, kWindowOpen);
    }
};

}  // namespace rv

QTEST_MAIN(rv::MainWindowTest)
#include "main_window_test.moc"
