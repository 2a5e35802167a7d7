#include "ui/calls_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "log/log.h"
#include "ui/banner_layout.h"
#include "ui/call_log_model.h"
#include "ui/caller_book.h"
#include "ui/caller_dialog.h"
#include "ui/calls_chart.h"
#include "ui/searchable_table.h"

namespace rv {

CallsWindow::CallsWindow(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), today_([] { return QDate::currentDate(); }) {
    setWindowTitle(QStringLiteral("Calls - Ringvane"));
    model_ = new CallLogModel(QString::fromLatin1(kLogFile), this);
    const SearchableTable t =
        makeSearchableTable(model_, QStringLiteral("Name or number"), QStringLiteral("Search calls"),
                            QStringLiteral("Calls, newest first"), this);
    proxy_ = t.proxy;
    search_ = t.search;
    table_ = t.table;
    auto* searchRow = t.searchRow;
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CallsWindow::updateButtons);

    add_ = new QPushButton(QStringLiteral("&Add to callers..."), this);
    block_ = new QPushButton(QStringLiteral("&Block this caller"), this);
    copy_ = new QPushButton(QStringLiteral("Cop&y number"), this);
    connect(add_, &QPushButton::clicked, this, [this] { addToCallers(selectedRow()); });
    connect(block_, &QPushButton::clicked, this, [this] { blockCaller(selectedRow()); });
    connect(copy_, &QPushButton::clicked, this, [this] { copyNumber(selectedRow()); });
    // The same three on the row's context menu.
    for (QPushButton* b : {add_, block_, copy_}) {
        auto* action = new QAction(b->text(), table_);
        connect(action, &QAction::triggered, b, &QPushButton::click);
        table_->addAction(action);
    }
    auto* copyKey = new QShortcut(QKeySequence::Copy, table_);
    connect(copyKey, &QShortcut::activated, this, [this] { copyNumber(selectedRow()); });
    auto* rowButtons = new QHBoxLayout;
    for (QPushButton* b : {add_, block_, copy_}) rowButtons->addWidget(b);
    rowButtons->addStretch();
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setAccessibleName(QStringLiteral("Problem"));
    problem_->hide();

    auto* callsPage = new QWidget(this);
    auto* callsLayout = new QVBoxLayout(callsPage);
    callsLayout->addLayout(searchRow);
    callsLayout->addWidget(table_, 1);
    callsLayout->addWidget(problem_);
    callsLayout->addLayout(rowButtons);

    chart_ = new CallsChart(this);
    notes_ = new QListWidget(this);
    notes_->setAccessibleName(QStringLiteral("Notes of the log, newest first"));

    pages_ = new QTabWidget(this);
    pages_->addTab(callsPage, QStringLiteral("&Calls"));
    pages_->addTab(chart_, QStringLiteral("Calls per &day"));
    pages_->addTab(notes_, QStringLiteral("&Notes"));

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence::Cancel, this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addWidget(close);

    connect(model_, &QAbstractItemModel::rowsInserted, this, &CallsWindow::refreshChart);
    connect(model_, &QAbstractItemModel::modelReset, this, &CallsWindow::refreshChart);
    connect(model_, &CallLogModel::notesChanged, this, &CallsWindow::refreshNotes);
    refreshChart();
    refreshNotes();
    table_->resizeColumnsToContents();
    updateButtons();
    resize(720, 440);
}

void CallsWindow::setToday(std::function<QDate()> today) {
    today_ = std::move(today);
    refreshChart();
}

void CallsWindow::refreshChart() {
    const QDate today = today_();
    chart_->setCounts(model_->callsPerDay(today, kChartDays), today);
}

void CallsWindow::refreshNotes() {
    notes_->clear();
    notes_->addItems(model_->notes());
}

int CallsWindow::selectedRow() const {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : proxy_->mapToSource(rows.front()).row();
}

int CallsWindow::shownRows() const {
    return proxy_->rowCount();
}

QString CallsWindow::problem() const {
    return problem_->isHidden() ? QString() : problem_->text();
}

void CallsWindow::updateButtons() {
    const bool any = selectedRow() >= 0;
    for (QPushButton* b : {add_, block_, copy_}) b->setEnabled(any);
    for (QAction* a : table_->actions()) a->setEnabled(any);
}

void CallsWindow::report(const QString& problem) {
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    if (problem.isEmpty()) emit callersChanged();
}

void CallsWindow::addToCallers(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    CallerDialog dialog(entryForCall(model_->call(row)), QStringLiteral("Add to callers"), this);
    if (dialog.exec() != QDialog::Accepted) return;
    QString problem;
    addCaller(state_, dialog.entry(), problem);
    report(problem);
}

void CallsWindow::blockCaller(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    QString problem;
    rv::blockCaller(state_, model_->call(row), problem);
    report(problem);
}

void CallsWindow::copyNumber(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    QApplication::clipboard()->setText(displayString(model_->call(row).number));
}

}  // namespace rv
