// The status line, fed by the monitor's own modem thread through the real UI bridge: with a working
// (simulated) modem it says where and how the monitor listens; with no modem at the configured
// device it says that it does not listen, and why. A blocked caller is marked on the banner.

#include <QTest>

#include <memory>
#include <thread>

#include "app/modem_thread.h"
#include "modemsim.h"
#include "state/app_state.h"
#include "test_support.h"
#include "ui/banner_widget.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/qt_ui_bridge.h"
#include "ui/status_line.h"

namespace rv {

class StatusLineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;

    std::string link() const { return (dir_->path() / "modem").string(); }

    // Runs the modem thread on `state` with the window as its desktop until the status line says
    // what `done` waits for.
    void runModem(AppState& state, MainWindow& window, const std::function<bool()>& done) {
        QtUiBridge bridge(state);
        connect(&bridge, &QtUiBridge::commandPosted, &window, &MainWindow::runPosted);
        state.ui = &bridge;
        {
            std::jthread modem([&state](std::stop_token stop) { modemLoop(state, stop); });
            QTRY_VERIFY_WITH_TIMEOUT(done(), 20000);
        }
        state.helpers.stopAll();
        QCoreApplication::processEvents();
        state.ui = nullptr;
        std::lock_guard lock(state.portMutex);
        state.modemPort.reset();
    }

    static void configure(AppState& state, const std::string& port, const std::string& lockDir) {
        setText(state.portName, port);
        setText(state.lockDir, lockDir);
        state.baud = 9600;
        state.parity = 'N';
        state.dataBits = 8;
    }

private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        setWarningHandler([](QWidget*, const QString&) {});
    }
    void cleanup() {
        setWarningHandler({});
        dir_.reset();
    }

    void aWorkingModemIsNamedWithItsCommand() {
        sim::ModemSim modem(link(), sim::Profile{sim::Accepts::vcid, false, false, false});
        QVERIFY(modem.start());
        AppState state;
        configure(state, link(), dir_->path().string());
        MainWindow window(state);
        window.show();
        QCOMPARE(window.statusLine()->text(), QStringLiteral("Setting the modem up..."));
        const QString expected =
            QString::fromStdString("Listening for calls on " + link() + " (caller ID with AT+VCID=1)");
        runModem(state, window, [&] { return window.statusLine()->text() == expected; });
        QVERIFY(window.statusLine()->listening());
    }

    void aMissingModemIsSaidSoWithTheReason() {
        AppState state;
        configure(state, link(), dir_->path().string());
        MainWindow window(state);
        window.show();
        const QString expected = QString::fromStdString(
            "Not listening. Cannot enable caller ID on " + link() +
            ": there is no such device. Plug the modem in, then choose File > Re-initialize modem. If "
            "Port in "
            "SETUP.INI names the wrong device, correct it while Ringvane is closed.");
        runModem(state, window, [&] { return window.statusLine()->text() == expected; });
        QVERIFY(!window.statusLine()->listening());
        QCOMPARE(window.statusLine()->accessibleDescription(), expected);
    }

    // A caller whose entry blocks them is marked on the banner, and in what accessibility tools
    // read; so is a call another copy hung up on (the call's flag); the next caller is not.
    void aBlockedCallerIsMarkedOnTheBanner() {
        AppState state;
        NameEntry pest;
        setText(pest.name, "Pest");
        setText(pest.phoneNumber, "555????");
        pest.entryFlags = entry_flag::blockCall;
        commitEntry(state.directory, pest);
        MainWindow window(state);
        window.show();
        auto call = [&](const char* shown, const char* number, bool flag) {
            {
                std::lock_guard lock(state.textMutex);
                setText(state.displayName, shown);
                setText(state.displayInfo, number);
                setText(state.displayTime, "12/15 14:03 ");
                setText(state.callNumber, number);
            }
            state.flags.assign(flag::callBlocked, flag);
            window.runPosted(WorkerCommand::CallerUpdate);
            window.banner()->grab();
        };
        call("Pest", "5550142", false);
        QVERIFY(window.banner()->blocked());
        QCOMPARE(window.banner()->accessibleDescription(),
                 QStringLiteral("Pest\n5550142\n12/15 14:03\nBlocked: hung up on"));
        call("8005551234", "8005551234", false);
        QVERIFY(!window.banner()->blocked());
        call("Far Away", "8005551234", true);
        QVERIFY(window.banner()->blocked());
    }
};

}  // namespace rv

QTEST_MAIN(rv::StatusLineTest)
#include "status_line_test.moc"
