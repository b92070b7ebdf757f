#include "ClassTableView.h"

#include "ClassList.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include "OrganizerLog.h"
#include "TimelineDropImport.h"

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
        menu->addAction(tr("Store \"%1\" in Shared Folder").arg(m_list->contextIsForRow(row)), this,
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
    // Plain text is taken too, so that a drop of it on a subject can say why it adds nothing.
    if (!TimelineDropImport::droppedURLs(event->mimeData()).isEmpty() || event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ClassTableView::dragMoveEvent(QDragMoveEvent *event)
{
    int row = -1;
    const bool onRow = dropIsOnRow(event->position().toPoint(), &row);
    const QList<QUrl> urls = TimelineDropImport::droppedURLs(event->mimeData());
    const bool textOnRow = urls.isEmpty() && event->mimeData()->hasText() && onRow;
    if (textOnRow || ClassList::validateDrop(urls, onRow)) {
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
    const QList<QUrl> urls = TimelineDropImport::droppedURLs(event->mimeData());
    if (urls.isEmpty() && event->mimeData()->hasText() && onRow) {
        event->accept();
        qCInfo(lcOrganizer) << "text dropped on a subject is not an address; nothing added";
        QTimer::singleShot(0, this, [this] {
            QMessageBox box(QMessageBox::NoIcon, QString(),
                            tr("Only files and web addresses can be added to a subject. The dropped text "
                               "was not added."),
                            QMessageBox::Ok, window());
            box.setWindowModality(Qt::ApplicationModal);
            box.exec();
        });
        return;
    }
    if (!m_list || !ClassList::validateDrop(urls, onRow)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Copies and alerts run after the drop has returned, so the source program is not kept
    // waiting for them.
    QTimer::singleShot(0, this, [list = m_list, urls, row, onRow] {
        if (list)
            list->acceptDrop(urls, row, onRow);
    });
}
