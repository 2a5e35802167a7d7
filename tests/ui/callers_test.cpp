// The Callers window and the Calls window's row actions against a NAME.INI a user wrote by hand: each
// change is in NAME.INI at once, the user's comments and other entries byte for byte as they were,
// and the live directory follows.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "config/config_files.h"
#include "mnemonics.h"
#include "state/app_state.h"
#include "test_support.h"
#include "ui/call_log_model.h"
#include "ui/caller_dialog.h"
#include "ui/callers_window.h"
#include "ui/calls_window.h"
#include "ui/calls_chart.h"
#include "ui/message_box.h"

namespace rv {

namespace {

const std::string kNames =
    "; family and friends\n"
    "\n"
    "[Smith, John]            ; my brother\n"
    "PhoneNumber = \"5550142\"\n"
    "BmpFile = \"john.bmp\"\n"
    "\n"
    "; the 800 numbers\n"
    "[Sales]\n"
    "PhoneNumber = \"800???????\"\n"
    "BlockCall = Enabled\n";

// Fills the caller dialog once it is the active modal window, then accepts it (it runs its own loop).
void whenCallerDialogOpens(std::function<void(CallerDialog*)> fill) {
    QTimer::singleShot(10, [fill] {
        if (auto* dialog = qobject_cast<CallerDialog*>(QApplication::activeModalWidget())) {
            fill(dialog);
            dialog->accept();
        } else {
            whenCallerDialogOpens(fill);
        }
    });
}

std::string entryLines(const char* name, const char* number, bool blocked = false) {
    return std::string("[") + name + "]\nPhoneNumber\t\t= \"" + number +
           "\"\nMatchName\t\t= \"\"\nBmpFile\t\t= \"\"\n" +
           "ClosePort\t\t= Disabled\nPrgRun\t\t\t= \"\"\nBlockCall\t\t= " +
           (blocked ? "Enabled" : "Disabled") + "\n\n";
}

std::string names(const AppState& state) {
    std::string out;
    for (const NameEntry& e : state.directory.snapshot()->entries)
        out += std::string(textOf(e.name)) + (e.entryFlags & entry_flag::blockCall ? " (blocked)" : "") +
               ";";
    return out;
}

}  // namespace

class CallersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;
    bool answer_ = true;
    QStringList asked_;

private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        test::writeFile(*dir_ / "NAME.INI", kNames);
        asked_.clear();
        setQuestionHandler([this](QWidget*, const QString& text, const QString&) {
            asked_ << text;
            return answer_;
        });
    }
    void cleanup() {
        setQuestionHandler({});
        dir_.reset();
    }

    void addEditAndDeleteKeepTheUsersText() {
        AppState state;
        QCOMPARE(readConfigFile(state, kNameFile), 0);
        CallersWindow window(state);
        window.show();
        QCOMPARE(window.model()->rowCount(), 2);
        QCOMPARE(window.model()->index(1, CallerTableModel::Blocked).data().toString(),
                 QStringLiteral("Blocked"));

        whenCallerDialogOpens([](CallerDialog* d) {
            d->nameField()->setText(QStringLiteral("Jones, Mary"));
            d->numberField()->setText(QStringLiteral("5550177"));
        });
        window.addCaller();
        QCOMPARE(window.problem(), QString());
        QCOMPARE(test::readFile(*dir_ / "NAME.INI"),
                 kNames + "\n" + entryLines("Jones, Mary", "5550177"));
        QCOMPARE(names(state), std::string("Smith, John;Sales (blocked);Jones, Mary;"));
        QCOMPARE(window.model()->rowCount(), 3);

        // John's number changed: his line, and only it, changes; his comment stays.
        whenCallerDialogOpens(
            [](CallerDialog* d) { d->numberField()->setText(QStringLiteral("5550143")); });
        window.editCaller(0);
        std::string expected = kNames + "\n" + entryLines("Jones, Mary", "5550177");
        expected.replace(expected.find("5550142"), 7, "5550143");
        QCOMPARE(test::readFile(*dir_ / "NAME.INI"), expected);

        // Deleting asks first; No keeps it.
        answer_ = false;
        window.deleteCaller(1);
        QCOMPARE(asked_, QStringList{"Delete Sales from NAME.INI?"});
        QCOMPARE(test::readFile(*dir_ / "NAME.INI"), expected);
        answer_ = true;
        window.deleteCaller(1);
        expected.erase(
            expected.find("[Sales]"),
            std::string("[Sales]\nPhoneNumber = \"800???????\"\nBlockCall = Enabled\n\n").size());
        QCOMPARE(test::readFile(*dir_ / "NAME.INI"), expected);
        QCOMPARE(names(state), std::string("Smith, John;Jones, Mary;"));
    }

    // The windows and the dialog are reached with the keyboard: each letter finds one thing.
    void mnemonicsAreDistinct() {
        AppState state;
        CallersWindow callers(state);
        callers.show();
        QCOMPARE(test::clashingMnemonics(&callers), QStringList());
        CallerDialog dialog(NameEntry{}, QStringLiteral("Add a caller"), nullptr);
        dialog.show();
        QCOMPARE(test::clashingMnemonics(&dialog), QStringList());
        CallsWindow calls(state);
        calls.show();
        QCOMPARE(test::clashingMnemonics(&calls), QStringList());
    }

    // A caller the file cannot hold (both quote marks in a text) is refused in the dialog, with the
    // reason, and nothing is written.
    void aCallerTheFileCannotHoldIsRefused() {
        NameEntry e;
        setText(e.name, "Odd");
        setText(e.prgRun, "say \"it's\"");
        CallerDialog dialog(e, QStringLiteral("Edit a caller"), nullptr);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.problem(),
                 QStringLiteral("NAME.INI cannot hold this: PrgRun of entry 1 holds both quote marks."));
        dialog.nameField()->clear();
        dialog.accept();
        QCOMPARE(dialog.problem(), QStringLiteral("A caller needs a name."));
    }

    // Another program changed NAME.INI after the window read it: an edit of an entry that is no longer
    // there writes nothing, says so, and the list is read again.
    void anEntryChangedMeanwhileIsNotWrittenOver() {
        AppState state;
        CallersWindow window(state);
        test::writeFile(*dir_ / "NAME.INI", "[Other]\nPhoneNumber = \"1\"\n");
        whenCallerDialogOpens([](CallerDialog* d) { d->numberField()->setText(QStringLiteral("2")); });
        window.editCaller(0);
        QCOMPARE(
            window.problem(),
            QStringLiteral(
                "NAME.INI was changed by another program meanwhile; nothing was changed. The list is "
                "read again."));
        QCOMPARE(test::readFile(*dir_ / "NAME.INI"), std::string("[Other]\nPhoneNumber = \"1\"\n"));
        QCOMPARE(window.model()->rowCount(), 1);
    }

    // From a row of the Calls window: an unlisted caller blocked gets an entry of its own; a listed one
    // gets BlockCall where it stands; Add to callers opens the dialog with the call's name and number.
    void aCallerBlockedAndAddedFromACallRow() {
        auto line = [](const char* time, const char* name, const char* number, const char* received) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "%s %-18.18s %-11s%s\n", time, name, number, received);
            return std::string(buf);
        };
        test::writeFile(*dir_ / "log.txt", line("12/15 14:03", "Smith, John", "5550142", "SMITH JOHN") +
                                               line("12/15 14:05", "", "5550199", "PEST PAUL") +
                                               line("12/15 14:07", "", "5550100", "NEW NORA"));
        AppState state;
        QCOMPARE(readConfigFile(state, kNameFile), 0);
        CallsWindow calls(state);
        QCOMPARE(calls.model()->call(1).received, std::string("PEST PAUL"));
        calls.blockCaller(1);
        QCOMPARE(calls.problem(), QString());
        std::string expected = kNames + "\n" + entryLines("PEST PAUL", "5550199", true);
        QCOMPARE(test::readFile(*dir_ / "NAME.INI"), expected);

        calls.blockCaller(2);  // John, listed: blocked where his entry stands
        expected.replace(expected.find("BmpFile = \"john.bmp\"\n"), 21,
                         "BmpFile = \"john.bmp\"\nBlockCall\t\t= Enabled\n");
        QCOMPARE(test::readFile(*dir_ / "NAME.INI"), expected);
        QCOMPARE(names(state),
                 std::string("Smith, John (blocked);Sales (blocked);PEST PAUL (blocked);"));

        QString shownName, shownNumber;
        whenCallerDialogOpens([&](CallerDialog* d) {
            shownName = d->nameField()->text();
            shownNumber = d->numberField()->text();
            d->nameField()->setText(QStringLiteral("Nora New"));
        });
        calls.addToCallers(0);
        QCOMPARE(shownName, QStringLiteral("NEW NORA"));
        QCOMPARE(shownNumber, QStringLiteral("5550100"));
        QCOMPARE(test::readFile(*dir_ / "NAME.INI"), expected + entryLines("Nora New", "5550100"));
    }
};

}  // namespace rv

QTEST_MAIN(rv::CallersTest)
#include "callers_test.moc"
