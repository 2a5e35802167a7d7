#pragma once
// A table with a search line above it, as the Callers and Calls windows have it: typing in the line
// keeps the rows that hold the text in any column (letter case aside); the table selects whole rows,
// one at a time, and is not edited in place.

#include <QString>

class QAbstractItemModel;
class QHBoxLayout;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QWidget;

namespace rv {

struct SearchableTable {
    QLineEdit* search;
    QSortFilterProxyModel* proxy;
    QTableView* table;
    QHBoxLayout* searchRow;  // "&Search:" and the line, for the window's layout
};

SearchableTable makeSearchableTable(QAbstractItemModel* model, const QString& hint,
                                    const QString& searchName, const QString& tableName,
                                    QWidget* parent);

}  // namespace rv
