#include "ui/callers_window.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "media/wave.h"
#include "state/app_state.h"
#include "state/text.h"
#include "ui/banner_layout.h"
#include "ui/caller_book.h"
#include "ui/caller_dialog.h"
#include "ui/message_box.h"
#include "ui/picture.h"
#include "ui/searchable_table.h"

namespace rv {

namespace {

QString wavesOf(const NameEntry& e) {
    QStringList names;
    for (int i = 0; i < e.waveCount && i < kMaxEntryWaves; ++i)
        names << displayString(textOf(e.waveFiles[i]));
    return names.join(QStringLiteral(", "));
}

}  // namespace

void CallerTableModel::setEntries(std::vector<NameEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int CallerTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int CallerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallerTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const NameEntry& e = entries_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Name: return displayString(textOf(e.name));
        case Number: return displayString(textOf(e.phoneNumber));
        case MatchName: return displayString(textOf(e.matchName));
        case Sound: return wavesOf(e);
        case Picture: return displayString(textOf(e.bmpFile));
        case Blocked:
            return (e.entryFlags & entry_flag::blockCall) ? QStringLiteral("Blocked") : QString();
        case Program: return displayString(textOf(e.prgRun));
        }
    }
    if (role == Qt::ForegroundRole && (e.entryFlags & entry_flag::blockCall))
        return QColor(0xb0, 0x1c, 0x1c);
    return {};
}

QVariant CallerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    constexpr const char* kTitles[] = {"Name",    "Number or pattern", "Match name", "Sound",
                                       "Picture", "Blocked",           "Program"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

CallersWindow::CallersWindow(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state) {
    setWindowTitle(QStringLiteral("Callers - Ringvane"));
    model_ = new CallerTableModel(this);
    const SearchableTable t =
        makeSearchableTable(model_, QStringLiteral("Name, number or program"),
                            QStringLiteral("Search callers"), QStringLiteral("Callers"), this);
    proxy_ = t.proxy;
    search_ = t.search;
    table_ = t.table;
    auto* searchRow = t.searchRow;
    table_->setSortingEnabled(true);
    table_->sortByColumn(-1, Qt::AscendingOrder);  // file order until a header is clicked
    connect(table_, &QTableView::activated, this, [this] { editCaller(selectedRow()); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CallersWindow::updateButtons);

    auto* add = new QPushButton(QStringLiteral("&Add..."), this);
    edit_ = new QPushButton(QStringLiteral("&Edit..."), this);
    delete_ = new QPushButton(QStringLiteral("&Delete"), this);
    play_ = new QPushButton(QStringLiteral("&Play sound"), this);
    picture_ = new QPushButton(QStringLiteral("Show pi&cture"), this);
    connect(add, &QPushButton::clicked, this, &CallersWindow::addCaller);
    connect(edit_, &QPushButton::clicked, this, [this] { editCaller(selectedRow()); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteCaller(selectedRow()); });
    connect(play_, &QPushButton::clicked, this, [this] { playSound(selectedRow()); });
    connect(picture_, &QPushButton::clicked, this, [this] { showPicture(selectedRow()); });
    auto* remove = new QShortcut(QKeySequence::Delete, table_);
    connect(remove, &QShortcut::activated, this, [this] { deleteCaller(selectedRow()); });
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence::Cancel, this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {add, edit_, delete_, play_, picture_}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);

    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setAccessibleName(QStringLiteral("Problem"));
    problem_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(table_, 1);
    layout->addWidget(problem_);
    layout->addLayout(buttons);
    resize(760, 420);
    reload();
}

void CallersWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void CallersWindow::reload() {
    model_->setEntries(callersInFile());
    table_->resizeColumnsToContents();
    updateButtons();
}

int CallersWindow::selectedRow() const {
    const QModelIndexList rows =
        table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : proxy_->mapToSource(rows.front()).row();
}

void CallersWindow::updateButtons() {
    const int row = selectedRow();
    const NameEntry* e = row >= 0 ? &model_->entries()[static_cast<std::size_t>(row)] : nullptr;
    edit_->setEnabled(e);
    delete_->setEnabled(e);
    play_->setEnabled(e && e->waveCount > 0);
    picture_->setEnabled(e && e->bmpFile[0] != '\0');
}

QString CallersWindow::problem() const {
    return problem_->isHidden() ? QString() : problem_->text();
}

void CallersWindow::report(const QString& problem) {
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    reload();
}

void CallersWindow::addCaller() {
    CallerDialog dialog(NameEntry{}, QStringLiteral("Add a caller"), this);
    if (dialog.exec() != QDialog::Accepted) return;
    QString problem;
    rv::addCaller(state_, dialog.entry(), problem);
    report(problem);
}

void CallersWindow::editCaller(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const NameEntry shown = model_->entries()[static_cast<std::size_t>(row)];
    CallerDialog dialog(shown, QStringLiteral("Edit a caller"), this);
    if (dialog.exec() != QDialog::Accepted) return;
    QString problem;
    replaceCaller(state_, static_cast<std::size_t>(row), shown, dialog.entry(), problem);
    report(problem);
}

void CallersWindow::deleteCaller(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const NameEntry shown = model_->entries()[static_cast<std::size_t>(row)];
    const QString text =
        QStringLiteral("Delete %1 from NAME.INI?").arg(displayString(textOf(shown.name)));
    if (!askQuestion(this, text, QStringLiteral("&Delete"))) return;
    QString problem;
    removeCaller(state_, static_cast<std::size_t>(row), shown, problem);
    report(problem);
}

void CallersWindow::playSound(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const NameEntry& e = model_->entries()[static_cast<std::size_t>(row)];
    if (e.waveCount > 0) playWaveAsync(state_, textOf(e.waveFiles[0]));
}

void CallersWindow::showPicture(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const NameEntry& e = model_->entries()[static_cast<std::size_t>(row)];
    const QImage image = loadPictureFile(textOf(e.bmpFile));
    auto* view = new QDialog(this);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(displayString(textOf(e.name)));
    auto* label = new QLabel(view);
    label->setAlignment(Qt::AlignCenter);
    if (image.isNull())
        label->setText(QStringLiteral("%1 cannot be shown.").arg(displayString(textOf(e.bmpFile))));
    else
        label->setPixmap(QPixmap::fromImage(
            image.width() > 640 || image.height() > 480
                ? image.scaled(640, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image));
    label->setAccessibleName(QStringLiteral("Picture of %1").arg(displayString(textOf(e.name))));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, view);
    connect(buttons, &QDialogButtonBox::rejected, view, &QDialog::reject);
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(label, 1);
    layout->addWidget(buttons);
    view->open();
}

}  // namespace rv
