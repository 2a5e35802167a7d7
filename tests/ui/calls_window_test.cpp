// The Calls window over log.txt: newest first, live as lines are appended (whoever appends them),
// searched, blocked and unlisted calls marked, the notes apart, the calls per day counted.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <memory>

#include "state/app_state.h"
#include "test_support.h"
#include "ui/call_log_model.h"
#include "ui/calls_chart.h"
#include "ui/calls_window.h"

namespace rv {

namespace {

std::string callLine(const char* time, const char* name, const char* number, const char* received) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %-18.18s %-11s%s\n", time, name, number, received);
    return buf;
}

void append(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

QStringList column(const CallsWindow& window, int column) {
    QStringList out;
    QAbstractItemModel* shown = window.table()->model();
    for (int row = 0; row < shown->rowCount(); ++row) out << shown->index(row, column).data().toString();
    return out;
}

}  // namespace

class CallsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;

private slots:
    void init() { dir_ = std::make_unique<test::TempDir>(); }
    void cleanup() { dir_.reset(); }

    void listsTheLogNewestFirstAndFollowsIt() {
        const std::string longName(200, 'X');
        test::writeFile(*dir_ / "log.txt",
                        callLine("12/15 14:03", "John Doe", "5550142", "DOE JOHN") + "\n" +
                            callLine("12/15 14:05", "", "5550199", longName.c_str()) + "\n");
        AppState state;
        CallsWindow window(state);
        window.show();
        QCOMPARE(column(window, CallLogModel::Time), QStringList({"12/15 14:05", "12/15 14:03"}));
        // A long line is one call.
        QCOMPARE(column(window, CallLogModel::Received),
                 QStringList({QString::fromStdString(longName), "DOE JOHN"}));

        // A call announced now: its line is appended, and the table shows it on top.
        append(*dir_ / "log.txt",
               callLine("12/15 14:09", "Acme", "8005551234", "ACME SALES(Call Blocked)"));
        QTRY_COMPARE(column(window, CallLogModel::Time),
                     QStringList({"12/15 14:09", "12/15 14:05", "12/15 14:03"}));

        // A log replaced by a shorter one (removed, rotated) is read from its start.
        std::filesystem::remove(*dir_ / "log.txt");
        QTRY_COMPARE(window.model()->rowCount(), 0);
        test::writeFile(*dir_ / "log.txt", callLine("12/16 08:00", "", "P", ""));
        QTRY_COMPARE(column(window, CallLogModel::Number), QStringList({"Private"}));
    }

    void searchesMarksAndKeepsTheNotesApart() {
        test::writeFile(
            *dir_ / "log.txt",
            callLine("12/15 14:03", "John Doe", "5550142", "DOE JOHN") +
                "12/15 14:04 Paging pager-1 failed, kept for the next page: '12/15 14:03  John Doe'\n" +
                callLine("12/15 14:05", "", "5550199", "SMITH ANNA") +
                callLine("12/15 14:09", "Sales", "8005551234", "ACME SALES(Call Blocked)") +
                callLine("12/15 14:10", "", "8005550000", "OTHER SALES(Call Blocked)") +
                "12/16 00:00 Clearing all pages\n");
        AppState state;
        CallsWindow window(state);
        QCOMPARE(column(window, CallLogModel::Caller),
                 QStringList({"(not listed)", "Sales", "(not listed)", "John Doe"}));
        QCOMPARE(column(window, CallLogModel::Mark),
                 QStringList({"Blocked, not listed", "Blocked", "Not listed", ""}));
        QCOMPARE(window.notesList()->count(), 2);
        QCOMPARE(window.notesList()->item(0)->text(), QStringLiteral("12/16 00:00 Clearing all pages"));

        window.searchField()->setText(QStringLiteral("sales"));
        QCOMPARE(column(window, CallLogModel::Time), QStringList({"12/15 14:10", "12/15 14:09"}));
        window.searchField()->setText(QStringLiteral("5550142"));
        QCOMPARE(column(window, CallLogModel::Time), QStringList({"12/15 14:03"}));

        window.copyNumber(2);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("5550199"));
    }

    // The bars: the last 28 days, today last. log.txt keeps no year: a day later in the year than
    // today is last year's.
    void countsTheCallsOfEachDay() {
        test::writeFile(*dir_ / "log.txt",
                        callLine("12/30 09:00", "", "1", "") + callLine("01/02 09:00", "", "2", "") +
                            callLine("01/02 10:00", "", "3", "") + callLine("01/03 11:00", "", "4", "") +
                            callLine("11/01 11:00", "", "5", ""));
        AppState state;
        CallsWindow window(state);
        window.setToday([] { return QDate(2027, 1, 3); });
        std::vector<int> expected(kChartDays, 0);
        expected[kChartDays - 1] = 1;  // 3 January
        expected[kChartDays - 2] = 2;  // 2 January
        expected[kChartDays - 5] = 1;  // 30 December 2026
        QCOMPARE(window.chart()->counts(), expected);
        QCOMPARE(window.chart()->accessibleDescription(),
                 QStringLiteral("4 calls in the last 28 days; most on Sat 2 Jan: 2"));
        QCOMPARE(callDate("02/29 10:00", QDate(2027, 3, 1)), QDate(2024, 2, 29));
        QCOMPARE(callDate("no stamp", QDate(2027, 3, 1)), QDate());
    }
};

}  // namespace rv

QTEST_MAIN(rv::CallsWindowTest)
#include "calls_window_test.moc"
