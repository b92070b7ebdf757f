#include "TableContextMenu.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPoint>
#include <algorithm>

namespace {

QList<int> selectedRows(QAbstractItemView *table)
{
    QList<int> rows;
    if (QItemSelectionModel *selection = table->selectionModel()) {
        for (const QModelIndex &index : selection->selectedIndexes()) {
            if (!rows.contains(index.row()))
                rows.append(index.row());
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

namespace TableContextMenu {

QMenu *menuForEvent(QAbstractItemView *table, const QPoint &at, TableMenuDelegate *delegate)
{
    if (!table || !delegate)
        return nullptr;
    const QModelIndex hit = table->indexAt(at);
    if (!hit.isValid())
        return nullptr;
    QList<int> rows = selectedRows(table);
    if (!rows.contains(hit.row())) {
        if (QItemSelectionModel *selection = table->selectionModel())
            selection->setCurrentIndex(hit, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        rows = {hit.row()};
    }
    return delegate->tableViewMenuForRows(table, rows);
}

QMenu *menuForSelectedRow(QAbstractItemView *table, TableMenuDelegate *delegate)
{
    if (!table || !delegate)
        return nullptr;
    return delegate->tableViewMenuForRows(table, selectedRows(table));
}

} // namespace TableContextMenu
