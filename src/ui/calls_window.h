#pragma once
// The Calls window: log.txt as a table, newest first, live as calls come; a search box; blocked and
// unlisted calls marked; and on a call: Add to callers..., Block this caller, Copy number. A second
// page shows the calls per day of the last four weeks as bars, a third the log's notes (paging and
// anything else that is no call), apart from the calls.
//
// The table follows log.txt through CallLogModel (ui/call_log_model.h). Adding and blocking go to
// NAME.INI at once through ui/caller_book.h. Everything here runs on the main thread.

#include <QDate>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;

namespace rv {

struct AppState;
class CallLogModel;
class CallsChart;

inline constexpr int kChartDays = 28;

class CallsWindow : public QWidget {
    Q_OBJECT
public:
    CallsWindow(AppState& state, QWidget* parent = nullptr);

    // The row actions on a model row (0 is the newest call).
    void addToCallers(int row);
    void blockCaller(int row);
    void copyNumber(int row);

    CallLogModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    CallsChart* chart() const { return chart_; }
    QListWidget* notesList() const { return notes_; }
    QTabWidget* pages() const { return pages_; }
    QString problem() const;
    int selectedRow() const;
    // The proxy's rows as the table shows them (for tests).
    int shownRows() const;

    // "Today" for the chart; the clock's by default (tests pin it).
    void setToday(std::function<QDate()> today);

signals:
    // NAME.INI changed through this window: the Callers window reads it again.
    void callersChanged();

private:
    void refreshChart();
    void refreshNotes();
    void updateButtons();
    void report(const QString& problem);

    AppState& state_;
    std::function<QDate()> today_;
    CallLogModel* model_;
    QSortFilterProxyModel* proxy_;
    QTabWidget* pages_;
    QTableView* table_;
    QLineEdit* search_;
    CallsChart* chart_;
    QListWidget* notes_;
    QLabel* problem_;
    QPushButton* add_;
    QPushButton* block_;
    QPushButton* copy_;
};

}  // namespace rv
