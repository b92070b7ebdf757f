#pragma once
#include <QList>

class QAbstractItemView;
class QMenu;
class QPoint;

// What a table's owner answers when the table wants a context menu for some rows. The returned
// menu is the caller's to pop up; the answerer decides its parent and lifetime. Null: no menu.
class TableMenuDelegate
{
public:
    virtual ~TableMenuDelegate() = default;
    virtual QMenu *tableViewMenuForRows(QAbstractItemView *table, const QList<int> &rows) = 0;
};

// The right-click behaviour every table of the program shares: a click on a row outside the
// selection first makes that row the only selected one, then the delegate gives the menu for the
// selected rows. Main thread.
namespace TableContextMenu {

// at is in the table's viewport coordinates. Null (no menu) when at lies on no row or there is
// no delegate.
QMenu *menuForEvent(QAbstractItemView *table, const QPoint &at, TableMenuDelegate *delegate);

// The delegate's menu for the current selection; null without a delegate.
QMenu *menuForSelectedRow(QAbstractItemView *table, TableMenuDelegate *delegate);

} // namespace TableContextMenu
