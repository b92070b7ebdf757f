#include "FileTable.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>

#include "ClassList.h"
#include "DesktopOpener.h"
#include "FileKinds.h"
#include "FilePanels.h"
#include "NoteButton.h"
#include "NoteDocumentFactory.h"
#include "OrganizerLog.h"
#include "SubjectItem.h"
#include "TableContextMenu.h"
#include "iCloudManager.h"

namespace {

// Rows drag out as the files they stand for.
class AttachmentTableWidget : public QTableWidget
{
public:
    AttachmentTableWidget(FileTable *owner, QWidget *parent) : QTableWidget(0, 1, parent), m_owner(owner) {}

protected:
    void startDrag(Qt::DropActions) override
    {
        QList<QUrl> urls;
        for (const QModelIndex &index : selectionModel()->selectedRows()) {
            if (index.row() < m_owner->sortedList().size())
                urls.append(m_owner->sortedList().at(index.row()).url);
        }
        if (urls.isEmpty())
            return;
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    }

private:
    FileTable *m_owner;
};

void alert(QWidget *parent, const QString &text, QMessageBox::Icon icon = QMessageBox::Information)
{
    // The message carries everything: not every desktop shows an alert's title.
    QMessageBox box(icon, QString(), text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

FileTable::FileTable(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    m_table = new AttachmentTableWidget(this, this);
    m_table->setGeometry(2, 2, std::max(0, frame.width() - 4), std::max(0, frame.height() - 4));
    m_table->setHorizontalHeaderLabels({tr("Title")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setDragEnabled(true);
    m_table->setDragDropMode(QAbstractItemView::DragOnly);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setIconSize(QSize(16, 16));
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] {
        ++m_sortColumnClicks;
        sortAndShow();
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row) { openDoc(row); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        struct Rows : TableMenuDelegate
        {
            FileTable *view;
            explicit Rows(FileTable *v) : view(v) {}
            QMenu *tableViewMenuForRows(QAbstractItemView *, const QList<int> &rows) override
            {
                return view->tableViewMenuForRows(rows);
            }
        } rows(this);
        if (QMenu *menu = TableContextMenu::menuForEvent(m_table, at, &rows))
            menu->popup(m_table->viewport()->mapToGlobal(at));
    });
    setAcceptDrops(true);
    sortAndShow();
}

void FileTable::setDropPath(const QString &path)
{
    m_dropPath = path;
    m_sourceList.clear();
}

void FileTable::setName(const QString &header)
{
    m_table->setHorizontalHeaderLabels({header});
}

void FileTable::loadFromDropPath()
{
    qCDebug(lcOrganizer) << "Loading contents of" << m_dropPath;
    m_sourceList.clear();
    if (!m_dropPath.isEmpty()) {
        static const QFileIconProvider icons;
        for (const QString &name : SubjectItem::attachments(m_dropPath)) {
            const QString path = m_dropPath + QLatin1Char('/') + name;
            m_sourceList.append({name, icons.icon(QFileInfo(path)), QUrl::fromLocalFile(path)});
        }
    }
    sortAndShow();
}

void FileTable::reload()
{
    sortAndShow();
}

void FileTable::sortAndShow()
{
    m_sortedList = m_sourceList;
    if (m_sortColumnClicks > 0) {
        const bool ascending = m_sortColumnClicks % 2 == 1;
        std::stable_sort(m_sortedList.begin(), m_sortedList.end(),
                         [ascending](const AttachmentRecord &a, const AttachmentRecord &b) {
                             const int c = a.name.compare(b.name, Qt::CaseInsensitive);
                             return ascending ? c < 0 : c > 0;
                         });
        m_table->horizontalHeader()->setSortIndicatorShown(true);
        m_table->horizontalHeader()->setSortIndicator(0,
                                                      ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(m_sortedList.size()));
    for (int row = 0; row < m_sortedList.size(); ++row)
        m_table->setItem(row, 0, new QTableWidgetItem(m_sortedList[row].icon, m_sortedList[row].name));
}

bool FileTable::fromSubjectSpace(const QUrl &url)
{
    const QString path = url.path();
    const QString container = iCloudManager::ubiquitousURL();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return (!container.isEmpty() && path.contains(container, Qt::CaseInsensitive)) ||
           (!documents.isEmpty() && path.contains(documents, Qt::CaseInsensitive));
}

void FileTable::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || m_dropPath.isEmpty()) {
        event->ignore();
        return;
    }
    if (fromSubjectSpace(urls.last())) {
        qCInfo(lcOrganizer) << "Is from iCloud. Ignoring";
        event->ignore();
        return;
    }
    m_highlight = true;
    update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FileTable::dragLeaveEvent(QDragLeaveEvent *)
{
    m_highlight = false;
    update();
}

void FileTable::dropEvent(QDropEvent *event)
{
    m_highlight = false;
    update();
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileTable::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_highlight)
        return;
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Highlight), 5));
    p.drawRect(rect().adjusted(2, 2, -3, -3));
}

QStringList FileTable::acceptURLs(const QList<QUrl> &urls, QStringList *failures)
{
    QStringList names;
    for (const QUrl &url : urls) {
        if (!url.isValid())
            continue;
        qCDebug(lcOrganizer) << "Accepting" << url;
        QString why;
        if (url.isLocalFile()) {
            const QString source = url.toLocalFile();
            const QString name = QFileInfo(source).fileName();
            if (!SubjectItem::copyAttachment(m_dropPath, source, &why).isEmpty())
                names.append(name);
            else if (failures)
                failures->append(tr("%1: %2").arg(name, why));
        } else {
            const QString address = url.toString();
            if (!SubjectItem::writeInternetShortcut(m_dropPath, url, &why).isEmpty())
                names.append(address);
            else if (failures)
                failures->append(tr("%1: %2").arg(address, why));
        }
    }
    return names;
}

bool FileTable::performDrop(const QMimeData *mime)
{
    QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() && mime->hasText()) {
        const QUrl typed = QUrl(mime->text().trimmed(), QUrl::StrictMode);
        if (typed.isValid() && !typed.scheme().isEmpty())
            urls.append(typed);
    }
    if (urls.isEmpty()) {
        if (mime->hasText())
            alert(window(), tr("Only files and web addresses can be added to the assignment."));
        return false;
    }
    QStringList failures;
    const QStringList names = acceptURLs(urls, &failures);
    loadFromDropPath();
    if (!names.isEmpty()) {
        const QString list = SubjectItem::joinNames(names);
        alert(window(), names.size() == 1 ? tr("%1 has been copied into the assignment.").arg(list)
                                          : tr("%1 have been copied into the assignment.").arg(list));
    }
    if (!failures.isEmpty())
        alert(window(),
              tr("These could not be added to the assignment:\n%1").arg(failures.join(QLatin1Char('\n'))),
              QMessageBox::Warning);
    return !names.isEmpty();
}

QMenu *FileTable::tableViewMenuForRows(const QList<int> &rows)
{
    if (rows.isEmpty() || rows.first() < 0 || rows.first() >= m_sortedList.size())
        return nullptr;
    const int row = rows.first();
    auto *menu = new QMenu(tr("Contextual Menu"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("Export")), &QAction::triggered, this, [this, row] { exportFile(row); });
    menu->addSeparator();
    connect(menu->addAction(tr("Delete")), &QAction::triggered, this, [this, row] { deleteFile(row); });
    return menu;
}

void FileTable::exportFile(int row)
{
    if (row < 0 || row >= m_sortedList.size())
        return;
    const AttachmentRecord record = m_sortedList[row];
    const QString source = record.url.toLocalFile();
    const QString ext = QFileInfo(source).suffix();
    const QString filter = ext.isEmpty() ? QString() : tr("%1 files (*.%1)").arg(ext);
    QString chosen = FilePanels::saveFile(window(), tr("Export"), QDir::home().filePath(record.name), filter);
    if (chosen.isEmpty())
        return;
    if (!ext.isEmpty() && QFileInfo(chosen).suffix() != ext)
        chosen += QLatin1Char('.') + ext;
    QString why;
    if (!NoteButton::copyForExport(source, chosen, &why)) {
        qCWarning(lcOrganizer) << "attachment export failed" << source << chosen << why;
        alert(window(), tr("%1 could not be exported.").arg(record.name) + QLatin1Char('\n') + why,
              QMessageBox::Warning);
    }
}

void FileTable::deleteFile(int row)
{
    if (row < 0 || row >= m_sortedList.size())
        return;
    const AttachmentRecord record = m_sortedList[row];
    QMessageBox box(QMessageBox::Warning, QString(),
                    tr("Are you sure you want to delete %1?").arg(record.name), QMessageBox::NoButton,
                    window());
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.exec();
    if (box.clickedButton() != remove)
        return;
    if (!iCloudManager::theManager().removeItemAtPath(record.url.toLocalFile()))
        qCWarning(lcOrganizer) << "attachment not removed" << record.url;
    loadFromDropPath();
}

void FileTable::openDoc(int row)
{
    if (row < 0 || row >= m_sortedList.size())
        return;
    const QString path = m_sortedList[row].url.toLocalFile();
    if (IsNoteFile(QFileInfo(path).suffix())) {
        ClassList *list = ClassList::existingClassList();
        NoteDocumentFactory *factory = list ? list->documentFactory() : nullptr;
        if (!factory || !factory->openFile(path))
            qCWarning(lcOrganizer) << "could not open" << path;
        return;
    }
    DesktopOpener::openFile(path);
}
