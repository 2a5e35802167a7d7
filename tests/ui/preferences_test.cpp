// File > Preferences... driven offscreen: what it saves to SETUP.INI (byte for byte), what it hands the
// running monitor, the first-start assistant, and Test modem against the simulated modem, with the
// monitor's own modem thread holding the port when the test borrows it.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "app/modem_thread.h"
#include "config/config_files.h"
#include "config/file_update.h"
#include "fake_ui_bridge.h"
#include "mnemonics.h"
#include "modemsim.h"
#include "paging/seqpacket_peer.h"
#include "portshare/control_socket.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "test_support.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/preferences_dialog.h"
#include "ui/preferences_lists.h"

namespace rv {

namespace {

// A SETUP.INI as a user keeps it: comments, blank lines, keys in an order of their own, a schedule
// given for WeekDay, a CR-free text with a double quote in single quotes.
const std::string kUsersSetup =
    "; the modem in the study\n"
    "Port = \"/dev/ttyACM0\"   ; the USB one\n"
    "Baud=9600\n"
    "\n"
    "ModemInitString = 'AT \"Z\"'\n"
    "PageTime = WeekDay 8:05\n"
    "RingWav = \"ring1.wav\"\n"
    "MuteSounds = Enabled ; nights\n";

// Reads SETUP.INI as start-up does.
void startUp(AppState& state) {
    QCOMPARE(readConfigFile(state, kSetupFile), 0);
    noteSettingsInFile(state);
}

template <class Widget>
Widget* fieldOf(PreferencesDialog& dialog, std::string_view key) {
    auto* w = qobject_cast<Widget*>(dialog.field(key));
    if (!w) qWarning("no field %s", std::string(key).c_str());
    return w;
}

}  // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;

private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        setWarningHandler([](QWidget*, const QString&) {});
    }
    void cleanup() {
        setWarningHandler({});
        dir_.reset();
    }

    // Opened and saved without a change, the user's file stays byte for byte; so does a file in the
    // fixed layout the program writes itself.
    void savingWithoutAChangeLeavesSetupIniByteForByte() {
        AppState written;
        setText(written.portName, "COM2");
        written.baud = 2400;
        addScheduleEntry(written.schedule, 2, kSelectorWeekDay, 18, 0, 23, 30);
        QCOMPARE(writeSetupFile(written, "fixed.ini"), 0);
        for (const std::string& text : {kUsersSetup, test::readFile(*dir_ / "fixed.ini")}) {
            test::writeFile(*dir_ / "SETUP.INI", text);
            AppState state;
            startUp(state);
            PreferencesDialog dialog(state, false);
            dialog.accept();
            QCOMPARE(dialog.problem(), QString());
            QCOMPARE(QString::fromStdString(test::readFile(*dir_ / "SETUP.INI")),
                     QString::fromStdString(text));
        }
    }

    // A value changed in the dialog is changed where the file has it; everything else stays.
    void aChangedValueIsChangedWhereItStands() {
        test::writeFile(*dir_ / "SETUP.INI", kUsersSetup);
        AppState state;
        startUp(state);
        PreferencesDialog dialog(state, false);
        fieldOf<QComboBox>(dialog, "Baud")->setEditText(QStringLiteral("115200"));
        fieldOf<QCheckBox>(dialog, "MuteSounds")->setChecked(false);
        fieldOf<QLineEdit>(dialog, "PageWho")->setText(QStringLiteral("pager-1"));
        dialog.accept();
        std::string expected = kUsersSetup;
        expected.replace(expected.find("Baud=9600"), 9, "Baud=115200");
        expected.replace(expected.find("MuteSounds = Enabled"), 20, "MuteSounds = Disabled");
        QCOMPARE(QString::fromStdString(test::readFile(*dir_ / "SETUP.INI")),
                 QString::fromStdString(expected + "PageWho\t\t= \"pager-1\"\n"));
        // The record took them (no worker runs in this test).
        QCOMPARE(state.baud, 115200);
        QVERIFY(!state.flags.test(flag::muteSounds));
        QCOMPARE(std::string(textOf(state.pageWho)), std::string("pager-1"));
    }

    // Every setting a user would change has a field, and each field writes its own setting: one field
    // changed at a time, the file read back differs from before in that setting alone.
    void everyFieldSavesItsOwnSetting() {
        const std::set<std::string_view> withoutField = {"MainWinPosition", "ViewWinPosition",
                                                         "ModemType", "PageDelay"};
        for (const Setting& row : kSettings) {
            std::filesystem::remove(*dir_ / "SETUP.INI");
            AppState state;
            PreferencesDialog dialog(state, false);
            QWidget* w = dialog.field(row.key);
            QCOMPARE(w == nullptr, withoutField.count(row.key) == 1);
            if (!w) continue;
            QVERIFY2(!w->accessibleName().isEmpty(), row.key.data());
            if (auto* box = qobject_cast<QCheckBox*>(w))
                box->setChecked(!box->isChecked());
            else if (auto* spin = qobject_cast<QSpinBox*>(w))
                spin->setValue(spin->value() == 7 ? 8 : 7);
            else if (auto* line = qobject_cast<QLineEdit*>(w))
                line->setText(QStringLiteral("x"));
            else if (auto* list = qobject_cast<QComboBox*>(w); list && list->isEditable())
                list->setEditText(QStringLiteral("7"));
            else if (list)
                list->setCurrentIndex(list->count() - 1);
            dialog.accept();
            AppState back;
            QCOMPARE(readConfigFile(back, kSetupFile), 0);
            const AppState fresh;
            for (const Setting& other : kSettings)
                QVERIFY2(
                    sameSetting(other, back, fresh) == (&other != &row),
                    qPrintable(QString::fromLatin1(row.key.data()) + " changed " + other.key.data()));
        }
    }

    // Every page is reached with the keyboard: Alt and a letter finds one field, tab or button only,
    // and every field has a name for accessibility tools.
    void everyPageHasDistinctMnemonics() {
        AppState state;
        PreferencesDialog dialog(state, false);
        dialog.show();
        for (int page = 0; page < dialog.pages()->count(); ++page) {
            dialog.pages()->setCurrentIndex(page);
            QCOMPARE(test::clashingMnemonics(&dialog), QStringList());
        }
    }

    // The lists: a ring sound and a schedule entry for "Monday to Thursday" added in the dialog are
    // in the file as the reader spreads them.
    void theListsAreSavedWhole() {
        AppState state;
        PreferencesDialog dialog(state, false);
        auto* schedule = dialog.findChild<ScheduleEditor*>();
        QVERIFY(schedule);
        schedule->dayChooser()->setCurrentIndex(schedule->dayChooser()->findData(kSelectorWeekDay));
        schedule->kindChooser()->setCurrentIndex(2);
        schedule->fromChooser()->setTime(QTime(18, 0));
        schedule->toChooser()->setTime(QTime(23, 30));
        schedule->addChosen();
        QCOMPARE(schedule->list()->count(), 4);
        dialog.findChild<RingWaveList*>()->list()->addItem(QStringLiteral("ring2.wav"));
        dialog.accept();
        AppState expected;
        addScheduleEntry(expected.schedule, 2, kSelectorWeekDay, 18, 0, 23, 30);
        setText(expected.ringWaves[expected.ringWaveCount++], "ring2.wav");
        QCOMPARE(writeSetupFile(expected, "expected.ini"), 0);
        QCOMPARE(QString::fromStdString(test::readFile(*dir_ / "SETUP.INI")),
                 QString::fromStdString(test::readFile(*dir_ / "expected.ini")));
    }

    // Save hands the settings to the running monitor (the desktop gives applySettings).
    void savedSettingsGoToTheRunningMonitor() {
        AppState state;
        PreferencesDialog dialog(state, false);
        std::optional<int> handed;
        dialog.setApplier([&](const AppState& settings) { handed = settings.baud; });
        fieldOf<QComboBox>(dialog, "Baud")->setEditText(QStringLiteral("2400"));
        dialog.accept();
        QCOMPARE(handed, std::optional<int>(2400));
        QCOMPARE(state.baud, 0);  // the applier decides what the record takes
    }

    // A start without SETUP.INI: the assistant opens on the Modem page; its Save writes the file in
    // the fixed layout and the monitor takes the port chosen.
    void theFirstStartAssistantWritesSetupIni() {
        AppState state;
        MainWindow window(state);
        window.show();
        window.showPreferences(true);
        PreferencesDialog* dialog = window.preferences();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Welcome to Ringvane"));
        QCOMPARE(dialog->pages()->currentIndex(), 0);
        fieldOf<QComboBox>(*dialog, "Port")->setEditText(QStringLiteral("/dev/ttyACM0"));
        dialog->accept();
        AppState expected;
        setText(expected.portName, "/dev/ttyACM0");
        QCOMPARE(writeSetupFile(expected, "expected.ini"), 0);
        QCOMPARE(QString::fromStdString(test::readFile(*dir_ / "SETUP.INI")),
                 QString::fromStdString(test::readFile(*dir_ / "expected.ini")));
        QCOMPARE(std::string(textOf(state.portName)), std::string("/dev/ttyACM0"));
    }

    // An editor changes SETUP.INI while Ringvane runs: the user is asked whether Ringvane takes its
    // settings now. No leaves the record as it was (the file keeps the change) and the same file is
    // not asked about again; Use them now takes them. Ringvane's own saves ask nothing.
    void aSetupIniChangedByAnEditorIsTakenWhenTheUserSaysSo() {
        test::writeFile(*dir_ / "SETUP.INI", "Baud = 1200\n");
        AppState state;
        startUp(state);
        MainWindow window(state);
        QStringList asked;
        bool answer = false;
        setQuestionHandler([&](QWidget*, const QString& text, const QString&) {
            asked << text;
            return answer;
        });
        test::writeFile(*dir_ / "SETUP.INI", "Baud = 9600 ; faster\n");
        QTRY_COMPARE(asked.size(), 1);
        QVERIFY(
            asked.front().startsWith("SETUP.INI was changed by another program. Use its settings now?"));
        QCOMPARE(state.baud, 1200);
        QTest::qWait(800);
        QCOMPARE(asked.size(), 1);

        answer = true;
        test::writeFile(*dir_ / "SETUP.INI", "Baud = 19200 ; faster\n");
        QTRY_COMPARE(asked.size(), 2);
        QTRY_COMPARE(state.baud, 19200);

        window.showPreferences();
        fieldOf<QComboBox>(*window.preferences(), "Baud")->setEditText(QStringLiteral("2400"));
        window.preferences()->accept();
        QCOMPARE(test::readFile(*dir_ / "SETUP.INI"), std::string("Baud = 2400 ; faster\n"));
        QCOMPARE(state.baud, 2400);
        QTest::qWait(800);
        QCOMPARE(asked.size(), 2);
        setQuestionHandler({});
    }

    // Test modem on a device the monitor does not hold: a modem that knows only AT+VCID=1 and names
    // itself, and one that answers nothing. The window keeps running while the test runs.
    void testModemSaysWhichCommandWorksOrWhatIsWrong() {
        const std::string link = (*dir_ / "modem").string();
        struct Case {
            const char* name;
            sim::Profile profile;
            std::string said;
        } cases[] = {
            {"a modern USB modem",
             {sim::Accepts::vcid, false, false, false, "USRobotics", "5637"},
             "Caller ID enabled with AT+VCID=1 on USRobotics 5637 at " + link + "."},
            {"a modem that says nothing",
             {sim::Accepts::none, false, true, false},
             "Cannot enable caller ID on " + link +
                 ": the modem does not answer; nothing came back to AT or to "
                 "AT #CID=1, AT %CCID=1, AT S42.2=1, AT+VCID=1. Check that it is switched on and that "
                 "Baud in "
                 "SETUP.INI suits it."},
        };
        for (const Case& c : cases) {
            sim::ModemSim modem(link, c.profile);
            QVERIFY(modem.start());
            AppState state;
            setText(state.lockDir, dir_->path().string());
            PreferencesDialog dialog(state, false);
            fieldOf<QComboBox>(dialog, "Port")->setEditText(QString::fromStdString(link));
            fieldOf<QLineEdit>(dialog, "ModemInitString")->setText(QStringLiteral("ATZ"));
            QSignalSpy finished(&dialog, &PreferencesDialog::testFinished);
            dialog.testButton()->click();
            QVERIFY(!dialog.testButton()->isEnabled());
            QVERIFY2(dialog.testResult().startsWith("Testing the modem at "),
                     qPrintable(dialog.testResult()));
            QVERIFY(finished.wait(20000));
            QCOMPARE(dialog.testResult(), QString::fromStdString(c.said));
            QVERIFY(dialog.testButton()->isEnabled());
            modem.stop();
        }
    }

    // The device the monitor listens on is borrowed with a CLOSE over the monitor's own control
    // socket, tested, and given back with an OPEN: the modem thread sets the modem up again and
    // listens on.
    void testModemBorrowsThePortTheMonitorHolds() {
        test::PrivateRunDir run;
        const std::string link = (*dir_ / "modem").string();
        sim::ModemSim modem(link,
                            sim::Profile{sim::Accepts::vcid, false, false, false, "USRobotics", "5637"});
        QVERIFY(modem.start());
        test::FakeUiBridge ui;
        AppState state;
        setText(state.portName, link);
        setText(state.lockDir, dir_->path().string());
        state.baud = 9600;
        state.parity = 'N';
        state.dataBits = 8;
        state.ui = &ui;
        state.modemTiming.reopenFirstMs = 60000;
        std::jthread modemThread([&state](std::stop_token stop) { modemLoop(state, stop); });
        auto listening = [&] {
            std::lock_guard lock(state.textMutex);
            return state.modemStatus.state == ModemState::Listening;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 20000);
        const int initsBefore = [&] {
            const std::string got = modem.received();
            int n = 0;
            for (std::size_t at = got.find("AT+VCID=1"); at != std::string::npos;
                 at = got.find("AT+VCID=1", at + 1))
                ++n;
            return n;
        }();

        PreferencesDialog dialog(state, false);
        QSignalSpy finished(&dialog, &PreferencesDialog::testFinished);
        // No control socket served: the monitor is not asked to lend the port, and keeps it.
        dialog.testButton()->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(dialog.testResult(),
                 QString::fromStdString("Cannot test the modem at " + link +
                                        " now: Ringvane did not lend it (it may be busy with a call); "
                                        "try again in a moment."));
        QVERIFY(modem.received().find("AT+GMM") == std::string::npos);
        QVERIFY(listening());

        ControlSocketServer control(state);
        QCOMPARE(control.start(), ControlStart::Serving);
        dialog.testButton()->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(dialog.testResult(),
                 QString::fromStdString("Caller ID enabled with AT+VCID=1 on USRobotics 5637 at " +
                                        link + "."));
        QVERIFY(modem.received().find("AT+GMM") != std::string::npos);
        // Given back: the modem thread takes it and sets the modem up once more.
        QTRY_VERIFY_WITH_TIMEOUT(
            modem.received().find("AT+VCID=1", modem.received().find("AT+GMM")) != std::string::npos,
            20000);
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 20000);
        QVERIFY(initsBefore >= 1);
        {
            std::lock_guard lock(state.portMutex);
            QVERIFY(state.modemPort != nullptr);
        }
        control.stop();
        modemThread.request_stop();
        modemThread.join();
        state.helpers.stopAll();
        std::lock_guard lock(state.portMutex);
        state.modemPort.reset();
    }
};

}  // namespace rv

QTEST_MAIN(rv::PreferencesTest)
#include "preferences_test.moc"
