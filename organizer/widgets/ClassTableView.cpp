#include "ClassTableView.h"

#include "ClassList.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>

ClassTableView::ClassTableView(ClassList *list, QWidget *parent) : QTableWidget(parent), m_list(list)
{
    setColumnCount(1);
    setHorizontalHeaderLabels({QStringLiteral("Subjects")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(24);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setIconSize(QSize(20, 20));
}

QMenu *ClassTableView::menuForRow(int row)
{
    m_lastRowNum = row;
    if (!m_list || m_list->contextIsForRow(row).isEmpty())
        return nullptr;
    const QString quoted = QLatin1Char('"') + m_list->contextIsForRow(row) + QLatin1Char('"');
    auto *menu = new QMenu(this);
    menu->addAction(tr("Rename ") + quoted, this, [this] { emit renameRequested(m_lastRowNum); });
    if (m_list->isArchivedRow(row))
        menu->addAction(tr("Un-Archive ") + quoted, this, [this] { emit archiveRequested(m_lastRowNum); });
    else
        menu->addAction(tr("Archive ") + quoted, this, [this] { emit archiveRequested(m_lastRowNum); });
    if (m_list->isICloudRow(row))
        menu->addAction(tr("Store \"%1\" locally").arg(m_list->contextIsForRow(row)), this,
                        [this] { emit iCloudRequested(m_lastRowNum); });
    else
        menu->addAction(tr("Store \"%1\" in iCloud").arg(m_list->contextIsForRow(row)), this,
                        [this] { emit iCloudRequested(m_lastRowNum); });
    menu->addAction(tr("Delete ") + quoted, this, [this] { emit deleteRequested(m_lastRowNum); });
    menu->addAction(tr("Export ") + quoted, this, [this] { emit exportRequested(m_lastRowNum); });
    return menu;
}

void ClassTableView::showMenuInView()
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    if (QMenu *menu = menuForRow(selected.constFirst().row())) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(QCursor::pos());
    }
}

void ClassTableView::mousePressEvent(QMouseEvent *event)
{
    // A right-click opens the row menu and leaves the selection as it is.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void ClassTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const int row = rowAt(event->pos().y());
    if (row < 0) {
        m_lastRowNum = -1;
        return;
    }
    if (QMenu *menu = menuForRow(row)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

QList<QUrl> ClassTableView::droppedURLs(const QMimeData *mime) const
{
    QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() && mime->hasText()) {
        const QUrl url(mime->text().trimmed());
        if (url.isValid() && !url.scheme().isEmpty())
            urls << url;
    }
    return urls;
}

bool ClassTableView::dropIsOnRow(const QPoint &pos, int *row) const
{
    const int at = rowAt(pos.y());
    if (row)
        *row = at;
    if (at < 0)
        return false;
    // The outer quarter of a row's height counts as the gap between rows.
    const int top = rowViewportPosition(at);
    const int height = rowHeight(at);
    const int y = pos.y() - top;
    return y > height / 4 && y < height - height / 4;
}

void ClassTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedURLs(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ClassTableView::dragMoveEvent(QDragMoveEvent *event)
{
    int row = -1;
    const bool onRow = dropIsOnRow(event->position().toPoint(), &row);
    if (ClassList::validateDrop(droppedURLs(event->mimeData()), onRow)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ClassTableView::dropEvent(QDropEvent *event)
{
    int row = -1;
    const bool onRow = dropIsOnRow(event->position().toPoint(), &row);
    const QList<QUrl> urls = droppedURLs(event->mimeData());
    if (!m_list || !ClassList::validateDrop(urls, onRow)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_list->acceptDrop(urls, row, onRow);
}
