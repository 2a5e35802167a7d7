/*
 * Builds the search line and the table of a list window and joins them through a filtering proxy:
 * typed text goes to the proxy, and the table shows the rows it lets through. The caller's model
 * is left unchanged, so a row picked in the table is a row of the proxy and must go through
 * mapToSource before it is used on the model.
 */
#include "ui/searchable_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace rv {

SearchableTable makeSearchableTable(QAbstractItemModel* model, const QString& hint,
                                    const QString& searchName, const QString& tableName,
                                    QWidget* parent) {
    SearchableTable t{};
    t.proxy = new QSortFilterProxyModel(parent);
    t.proxy->setSourceModel(model);
    // -1 makes the filter look in every column.
    t.proxy->setFilterKeyColumn(-1);
    t.proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

    t.search = new QLineEdit(parent);
    t.search->setPlaceholderText(hint);
    t.search->setClearButtonEnabled(true);
    t.search->setAccessibleName(searchName);
    // A fixed string, so characters such as . or * are searched for as typed.
    QObject::connect(t.search, &QLineEdit::textChanged, t.proxy,
                     &QSortFilterProxyModel::setFilterFixedString);
    auto* label = new QLabel(QStringLiteral("&Search:"), parent);
    label->setBuddy(t.search);
    t.searchRow = new QHBoxLayout;
    t.searchRow->addWidget(label);
    t.searchRow->addWidget(t.search, 1);

    t.table = new QTableView(parent);
    t.table->setModel(t.proxy);
    t.table->setAccessibleName(tableName);
    t.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    t.table->setSelectionMode(QAbstractItemView::SingleSelection);
    t.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t.table->verticalHeader()->hide();
    t.table->horizontalHeader()->setStretchLastSection(true);
    QWidget::setTabOrder(t.search, t.table);
    return t;
}

}  // namespace rv
