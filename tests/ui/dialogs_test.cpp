// The About dialog, the Log Window, the re-read of NAME.INI, the editor commands and the file
// chooser, driven through the main window's commands.

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "state/directory.h"
#include "config/config_files.h"
#include "platform/ui_bridge.h"
#include "state/app_state.h"
#include "fake_notification_bus.h"
#include "test_support.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/menu_table.h"
#include "ui/message_box.h"

namespace rv {

namespace {

std::string nameIniEntry(int i) {
    return "[Caller " + std::to_string(i) + "]\nPhoneNumber\t\t= \"555" + std::to_string(1000 + i) +
           "\"\n\n";
}

// Runs `act` on the file dialog once it is the active modal widget (the dialog runs its own loop).
void whenFileDialogOpens(std::function<void(QFileDialog*)> act) {
    QTimer::singleShot(10, [act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) act(dialog);
        else whenFileDialogOpens(act);
    });
}

// The files a file dialog lists, sorted. The folder is read in the background, so callers wait with
// QTRY_COMPARE until the listing settles.
QStringList listedFiles(QFileDialog* dialog) {
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view) return {};
    QStringList names;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        QModelIndex index = model->index(row, 0, view->rootIndex());
        if (model->flags(index) & Qt::ItemIsEnabled) names << index.data().toString();
    }
    names.sort();
    return names;
}

// Chooses `name` in `folder` as a user would: once the dialog lists it. Accepting a file the
// dialog has not read yet can leave the dialog open, waiting for its folder.
void chooseListedFile(QFileDialog* dialog, const std::filesystem::path& folder, const QString& name) {
    dialog->setDirectory(QString::fromStdString(folder.string()));
    // A failure must still close the dialog, or its loop would hold the test for ever.
    auto closeOnFailure = qScopeGuard([dialog] { QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection); });
    QTRY_VERIFY2(listedFiles(dialog).contains(name), qPrintable(listedFiles(dialog).join(", ")));
    closeOnFailure.dismiss();
    // The dialog leaves its file-name field alone while the field has the keyboard focus.
    if (QWidget* focus = dialog->focusWidget()) focus->clearFocus();
    dialog->selectFile(name);
    QMetaObject::invokeMethod(dialog, "accept");
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;
    QStringList warnings_;

    // The dialog a command opened: shown at once, modal, and not yet closed.
    template <class Dialog>
    static Dialog* openDialogOf(MainWindow& window) {
        auto* dialog = window.findChild<Dialog*>();
        return dialog && dialog->isVisible() ? dialog : nullptr;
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

    void aboutShowsTheNameCountAndAReReadRaisesIt() {
        std::string names;
        for (int i = 0; i < 37; ++i) names += nameIniEntry(i);
        test::writeFile(*dir_ / "NAME.INI", names);
        AppState state;
        QCOMPARE(readConfigFile(state, kNameFile), 0);
        MainWindow window(state);
        window.show();

        window.runCommand(cmd::about);
        auto* about = openDialogOf<AboutDialog>(window);
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QStringLiteral("About"));
        QVERIFY(about->isModal());
        QCOMPARE(about->nameCountText(), QStringLiteral("37"));
        about->accept();
        QTRY_VERIFY(!window.findChild<AboutDialog*>());

        test::writeFile(*dir_ / "NAME.INI", names + nameIniEntry(37));
        window.action(cmd::rereadNameIni)->trigger();
        QCOMPARE(nameCount(state.directory), 38);
        QCOMPARE(textOf(state.directory.snapshot()->entries[37].name), std::string_view("Caller 37"));
        window.runCommand(cmd::about);
        about = openDialogOf<AboutDialog>(window);
        QVERIFY(about);
        QCOMPARE(about->nameCountText(), QStringLiteral("38"));
        about->reject();
    }

    void reReadOfAMissingNameIniEmptiesTheDirectory() {
        test::writeFile(*dir_ / "NAME.INI", nameIniEntry(1));
        AppState state;
        readConfigFile(state, kNameFile);
        QCOMPARE(nameCount(state.directory), 1);
        std::filesystem::remove(*dir_ / "NAME.INI");
        MainWindow window(state);
        window.runCommand(cmd::rereadNameIni);
        QCOMPARE(nameCount(state.directory), 0);
    }

    // The editor commands say what a change in the file takes effect by, and never warn of an
    // overwrite at exit (there is none). On a first start SETUP.INI is written before the editor
    // opens it, so the editor has a file to show.
    void editorCommandsSayWhenTheFilesChangesTakeEffect() {
        struct Case {
            const char* name;
            int command;
            bool saveNames;
            QString note;
            std::string started;
        } cases[] = {
            {"NAME.INI, not saved at exit", cmd::editNameIni, false, {}, "xdg-open NAME.INI"},
            {"NAME.INI, saved at exit", cmd::editNameIni, true, QString::fromUtf8(kEditNamesNote.data()),
             "xdg-open NAME.INI"},
            {"SETUP.INI", cmd::editSetupIni, false, QString::fromUtf8(kEditSetupNote.data()),
             "xdg-open SETUP.INI"},
        };
        for (const Case& c : cases) {
            AppState state;
            state.flags.assign(flag::saveNamesOnExit, c.saveNames);
            state.baud = 2400;
            MainWindow window(state);
            QStringList events;
            setWarningHandler([&](QWidget*, const QString& text) { events << "note: " + text; });
            window.setCommandStarter([&](std::string_view command) {
                events << "start: " + QString::fromStdString(std::string(command));
                events << QString::fromStdString(
                    "SETUP.INI there: " +
                    std::string(std::filesystem::exists(*dir_ / "SETUP.INI") ? "yes" : "no"));
                return 0;
            });
            window.action(c.command)->trigger();
            QStringList expected;
            if (!c.note.isEmpty()) expected << "note: " + c.note;
            expected << "start: " + QString::fromStdString(c.started);
            expected << (c.command == cmd::editSetupIni ? "SETUP.INI there: yes"
                                                        : "SETUP.INI there: no");
            QVERIFY2(events == expected, qPrintable(c.name + QStringLiteral(": ") + events.join(" | ")));
            if (c.command == cmd::editSetupIni) {
                AppState back;
                QCOMPARE(readConfigFile(back, kSetupFile), 0);
                QCOMPARE(back.baud, 2400);
                std::filesystem::remove(*dir_ / "SETUP.INI");
            }
        }
    }

    void bmpChooserLoadsTheChosenPicture() {
        QImage image(7, 5, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(QString::fromStdString((*dir_ / "Photo.Bmp").string()), "BMP"));
        AppState state;
        MainWindow window(state);
        window.show();
        QString title;
        whenFileDialogOpens([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            chooseListedFile(dialog, dir_->path(), "Photo.Bmp");
        });
        window.action(cmd::openBmp)->trigger();
        QCOMPARE(title, QStringLiteral("Open BMP file"));
        QCOMPARE(window.picture().size(), QSize(7, 5));

        // Cancelling changes nothing.
        whenFileDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
        window.action(cmd::openBmp)->trigger();
        QCOMPARE(window.picture().size(), QSize(7, 5));
    }

    void wavChooserListsWaveFilesOfAnyCase() {
        for (const char* name : {"a.wav", "B.WAV", "c.Wav", "d.txt", "e.wav.txt"}) test::writeFile(*dir_ / name, "x");
        AppState state;
        MainWindow window(state);
        QString title;
        whenFileDialogOpens([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            QTRY_COMPARE(listedFiles(dialog), QStringList({"B.WAV", "a.wav", "c.Wav"}));
            dialog->reject();
        });
        window.action(cmd::openWav)->trigger();
        QCOMPARE(title, QStringLiteral("Open WAV file"));
    }

    void pictureChooserListsBmpPngAndJpeg() {
        for (const char* name : {"a.bmp", "b.PNG", "c.jpg", "d.Jpeg", "e.txt", "f.wav"}) test::writeFile(*dir_ / name, "x");
        AppState state;
        MainWindow window(state);
        bool listed = false;
        whenFileDialogOpens([&](QFileDialog* dialog) {
            QTRY_COMPARE(listedFiles(dialog), QStringList({"a.bmp", "b.PNG", "c.jpg", "d.Jpeg"}));
            listed = true;
            dialog->reject();
        });
        window.action(cmd::openBmp)->trigger();
        QVERIFY(listed);
    }

    // A wave chosen from a folder deep below the working one is remembered by its whole path, so
    // Sound > Play last wave file plays that file and no other.
    void aChosenWaveIsRememberedByItsWholePath() {
        std::filesystem::path deep = dir_->path();
        for (int i = 0; i < 8; ++i) deep /= "a folder with a rather long name " + std::to_string(i);
        std::filesystem::create_directories(deep);
        test::writeFile(deep / "ring.wav", "x");
        const std::string whole = (deep / "ring.wav").string();
        QVERIFY(whole.size() > 300);
        AppState state;
        MainWindow window(state);
        whenFileDialogOpens([&](QFileDialog* dialog) { chooseListedFile(dialog, deep, "ring.wav"); });
        window.action(cmd::openWav)->trigger();
        state.helpers.joinAll();
        QCOMPARE(std::string(textOf(state.lastWave)), whole);
        window.action(cmd::playLastWave)->trigger();
        state.helpers.joinAll();
        QCOMPARE(std::string(textOf(state.lastWave)), whole);
    }

    // A call brings the main window forward, but a dialog the user has open keeps the keyboard:
    // Escape still closes it. The About box keeps the size of its contents.
    void escapeClosesADialogAfterACallTookTheFocus() {
        AppState state;
        MainWindow window(state);
        std::vector<test::FakeNotificationBus::Request> notified;
        window.setNotificationBus(std::make_unique<test::FakeNotificationBus>(&notified));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.runCommand(cmd::about);
        auto* about = openDialogOf<AboutDialog>(window);
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCOMPARE(about->minimumSize(), about->maximumSize());

        window.runPosted(WorkerCommand::CallerUpdate);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(about));
        QTest::keyClick(QApplication::activeWindow(), Qt::Key_Escape);
        QTRY_VERIFY(!window.findChild<AboutDialog*>());
    }
};

}  // namespace rv

QTEST_MAIN(rv::DialogsTest)
#include "dialogs_test.moc"
