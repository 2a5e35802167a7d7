#pragma once
// The Callers window: NAME.INI as a table (name, number or pattern, match name, sounds, picture,
// blocked, program), with a search box, and the buttons to add, edit and delete a caller, play the
// caller's sound and see the caller's picture.
//
// The table shows the file as it is (read again after every change and whenever the window is
// shown), not the live directory. Each change is saved to NAME.INI at once through ui/caller_book.h;
// a deletion is asked about first. Everything here runs on the main thread.

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

#include "state/directory.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace rv {

struct AppState;

class CallerTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Number, MatchName, Sound, Picture, Blocked, Program, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    void setEntries(std::vector<NameEntry> entries);
    const std::vector<NameEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<NameEntry> entries_;
};

class CallersWindow : public QWidget {
    Q_OBJECT
public:
    CallersWindow(AppState& state, QWidget* parent = nullptr);

    // Reads NAME.INI again into the table.
    void reload();

    // The buttons' work on the row selected (the model's row).
    void addCaller();
    void editCaller(int row);
    void deleteCaller(int row);
    void playSound(int row);
    void showPicture(int row);

    CallerTableModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    // The last problem shown (a change that could not be saved), or empty.
    QString problem() const;
    // The model's row of the selected line, or -1.
    int selectedRow() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void report(const QString& problem);
    void updateButtons();

    AppState& state_;
    CallerTableModel* model_;
    QSortFilterProxyModel* proxy_;
    QTableView* table_;
    QLineEdit* search_;
    QLabel* problem_;
    QPushButton* edit_;
    QPushButton* delete_;
    QPushButton* play_;
    QPushButton* picture_;
};

}  // namespace rv
