#include "iCloudFolderViewController.h"

#include "CloudAlert.h"
#include "CloudLog.h"
#include "DownloadingController.h"
#include "FileKinds.h"
#include "iCloudManager.h"
#include "iCloudWindowController.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kRawNameRole = Qt::UserRole;

QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << QDir::cleanPath(url.toLocalFile());
    return paths;
}

QMimeData *pathsMimeData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

bool isNoteBundleName(const QString &name)
{
    return name.endsWith(QLatin1String(".tonequill"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".rtfd"), Qt::CaseInsensitive);
}

// `inner` is `outer` or lies inside it, compared by whole path components.
bool isSameOrInside(const QString &inner, const QString &outer)
{
    const QString a = QDir::cleanPath(inner);
    const QString b = QDir::cleanPath(outer);
    return a == b || a.startsWith(b + QLatin1Char('/'));
}

// The name of a note brought in from a note folder or rich-text bundle: a ".rtfd" becomes a note.
QString noteNameForBundle(const QString &name)
{
    const QFileInfo info(name);
    if (info.suffix().contains(QLatin1String("rtfd"), Qt::CaseInsensitive))
        return info.completeBaseName() + QLatin1String(".tonequill");
    return name;
}

} // namespace

// --- FunctionalTableView ---

FunctionalTableView::FunctionalTableView(iCloudFolderViewController *column)
    : QListWidget(column), m_column(column)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setTextElideMode(Qt::ElideRight);
    // Long names are cut at the end rather than scrolled: the browser scrolls the columns.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setIconSize(QSize(16, 16));
}

void FunctionalTableView::newfolder()
{
    m_column->addFolder();
}

void FunctionalTableView::rename()
{
    m_column->startRename();
}

void FunctionalTableView::keyPressEvent(QKeyEvent *event)
{
    if (state() != QAbstractItemView::EditingState) {
        switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            m_column->deleteSelected();
            return;
        case Qt::Key_Left:
            m_column->moveFocusLeft();
            return;
        case Qt::Key_Right:
            m_column->moveFocusRight();
            return;
        case Qt::Key_F2:
            m_column->contextIsForRow(currentRow());
            m_column->startRename();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (currentRow() >= 0) {
                m_column->activateRow(currentRow());
                return;
            }
            break;
        default:
            break;
        }
        if (event->matches(QKeySequence::Copy)) {
            m_column->copySelectedRows();
            return;
        }
        // Paste and Paste and Match Style both import the files on the clipboard.
        if (event->matches(QKeySequence::Paste) ||
            event->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V)) {
            const QStringList paths = localPaths(QApplication::clipboard()->mimeData());
            if (!paths.isEmpty()) {
                m_column->pasteContents(paths, true);
                m_column->owner()->reloadFiles();
            }
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

void FunctionalTableView::contextMenuEvent(QContextMenuEvent *event)
{
    QListWidgetItem *item = itemAt(event->pos());
    const int row = item ? this->row(item) : -1;
    m_column->contextIsForRow(row);
    QMenu menu(this);
    menu.addAction(tr("New Folder"), this, &FunctionalTableView::newfolder);
    if (item) {
        const QString name = item->data(kRawNameRole).toString().remove(QLatin1Char(';'));
        menu.addAction(tr("Rename \"%1\"").arg(name), this, &FunctionalTableView::rename);
    }
    menu.exec(event->globalPos());
}

void FunctionalTableView::focusInEvent(QFocusEvent *event)
{
    QListWidget::focusInEvent(event);
    m_column->becameFirstResponder();
}

void FunctionalTableView::focusOutEvent(QFocusEvent *event)
{
    QListWidget::focusOutEvent(event);
    m_column->resignedFirstResponder();
}

QMimeData *FunctionalTableView::mimeData(const QList<QListWidgetItem *> &items) const
{
    QStringList paths;
    for (QListWidgetItem *item : items)
        paths << iCloudManager::iCloudFullPath(m_column->folderPath() + item->data(kRawNameRole).toString());
    for (QString &path : paths)
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
    return pathsMimeData(paths);
}

QStringList FunctionalTableView::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions FunctionalTableView::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

void FunctionalTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FunctionalTableView::dragMoveEvent(QDragMoveEvent *event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Items of the container move; anything else is copied in.
    const QString container = iCloudManager::containerPath();
    const bool fromContainer = !container.isEmpty() && isSameOrInside(paths.first(), container);
    event->setDropAction(fromContainer ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void FunctionalTableView::dropEvent(QDropEvent *event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    QListWidgetItem *item = itemAt(event->position().toPoint());
    const int row = item ? this->row(item) : -1;
    // The column has done the move or copy itself; the view must not remove the dragged rows.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_column->acceptDrop(paths, row);
}

// --- iCloudFolderViewController ---

iCloudFolderViewController::iCloudFolderViewController(const QStringList &files,
                                                       iCloudWindowController *owner)
    : QWidget(owner), m_owner(owner)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tbv = new FunctionalTableView(this);
    m_tbv->setObjectName(QStringLiteral("Notes"));
    layout->addWidget(m_tbv);
    setFixedWidth(iCloudWindowController::kColumnWidth);

    connect(m_tbv, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_filling)
            selectionChanged();
    });
    connect(m_tbv, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { activateRow(m_tbv->row(item)); });
    connect(m_tbv->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        QListWidgetItem *item = m_tbv->item(m_newRowIndex);
        if (item)
            finishEditing(item->text());
        if (m_filesWaiting) {
            m_filesWaiting = false;
            setFiles(m_files);
        }
    });
    setFiles(files);
}

void iCloudFolderViewController::setFiles(const QStringList &files)
{
    // The folder changed while a name is being typed (a save finishing, a sync): the new list is
    // shown once the name is done, since clearing the rows would close the editor and drop the name.
    if (m_newRowIndex >= 0 && m_tbv->isEditing()) {
        m_files = files;
        m_filesWaiting = true;
        return;
    }
    const QStringList selected = getSelectedRows();
    m_files = files;
    m_filling = true;
    m_tbv->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon noteIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const QString &row : files) {
        auto *item = new QListWidgetItem(QString(row).remove(QLatin1Char(';')));
        item->setData(kRawNameRole, row);
        item->setSizeHint(QSize(0, kRowHeight));
        const bool folder = isDirEntry(row);
        item->setIcon(folder ? folderIcon : noteIcon);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
        // In the save panel a note shows dimmed and cannot be picked: only folders are targets.
        if (!m_savePanelMode || folder)
            flags |= Qt::ItemIsSelectable;
        else
            flags &= ~Qt::ItemIsEnabled;
        if (folder)
            flags |= Qt::ItemIsDropEnabled;
        item->setFlags(flags);
        m_tbv->addItem(item);
        if (selected.contains(row))
            item->setSelected(true);
    }
    m_filling = false;
}

void iCloudFolderViewController::setSavePanelMode(bool on)
{
    m_savePanelMode = on;
    m_tbv->setSelectionMode(on ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    setFiles(m_files);
}

QString iCloudFolderViewController::selectedFolderPath() const
{
    const QStringList rows = getSelectedRows();
    if (rows.size() == 1 && isDirEntry(rows.first()))
        return m_folderPath + rows.first();
    return m_folderPath;
}

QString iCloudFolderViewController::fileNameFromiCloudPath(const QString &path)
{
    const QString last = QFileInfo(path).fileName();
    return last.mid(last.lastIndexOf(QLatin1Char(';')) + 1);
}

QStringList iCloudFolderViewController::getSelectedRows() const
{
    QStringList rows;
    for (int i = 0; i < m_tbv->count() && rows.size() < 5000; ++i)
        if (m_tbv->item(i)->isSelected())
            rows << m_tbv->item(i)->data(kRawNameRole).toString();
    return rows;
}

QStringList iCloudFolderViewController::getSelectedFiles() const
{
    QStringList paths;
    for (const QString &row : getSelectedRows()) {
        const QString path = pathOf(m_folderPath + row);
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

bool iCloudFolderViewController::selectRow(const QString &row)
{
    const int index = int(m_files.indexOf(row));
    if (index < 0)
        return false;
    m_tbv->clearSelection();
    m_tbv->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    return true;
}

QString iCloudFolderViewController::pathOf(const QString &noteListName) const
{
    QString path = iCloudManager::iCloudFullPath(noteListName);
    while (path.endsWith(QLatin1Char('/')) && path.size() > 1)
        path.chop(1);
    return path;
}

void iCloudFolderViewController::refuseName(const QString &name)
{
    CloudAlert::tell(this, iCloudWindowController::refusedNameMessage(name));
}

void iCloudFolderViewController::addFolder()
{
    if (m_deepestLevel) {
        CloudAlert::tell(this, tr("Tonequill only supports two levels of folders in the Shared Folder."));
        return;
    }
    auto *item = new QListWidgetItem(tr("New Folder"));
    item->setData(kRawNameRole, QString());
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    item->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    item->setSizeHint(QSize(0, kRowHeight));
    m_filling = true;
    m_tbv->addItem(item);
    m_tbv->clearSelection();
    item->setSelected(true);
    m_filling = false;
    m_editingFolderName = true;
    m_newRowIndex = m_tbv->row(item);
    m_tbv->setFocus();
    m_tbv->editItem(item);
}

void iCloudFolderViewController::startRename()
{
    QListWidgetItem *item = m_tbv->item(m_contextRow);
    if (!item)
        return;
    m_editingFolderName = false;
    m_newRowIndex = m_contextRow;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_tbv->editItem(item);
}

void iCloudFolderViewController::finishEditing(const QString &typed)
{
    const int row = m_newRowIndex;
    m_newRowIndex = -1;
    if (row < 0)
        return;
    QString name = typed;
    name.remove(QChar(0xFFFC));
    name = name.trimmed();
    const QString container = iCloudManager::containerPath();
    iCloudManager &manager = iCloudManager::theManager();

    if (m_editingFolderName) {
        m_editingFolderName = false;
        if (!name.isEmpty() && !iCloudWindowController::isAcceptableName(name)) {
            refuseName(name);
        } else if (!name.isEmpty() && !container.isEmpty()) {
            const QString path = pathOf(m_folderPath + name);
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                CloudAlert::tell(this, tr("A folder already exists with that name"));
            else if (!manager.coordinateCreatingFolder(path))
                qCWarning(lcCloud) << "iCloud columns: could not create folder" << path;
        }
        // The row being typed into goes either way; the reload shows what is on disk.
        m_owner->reloadFiles();
        return;
    }

    if (row >= m_files.size())
        return;
    const QString oldRow = m_files.at(row);
    const bool folder = isDirEntry(oldRow);
    if (name.isEmpty() || name == QString(oldRow).remove(QLatin1Char(';'))) {
        setFiles(m_files);
        return;
    }
    if (!iCloudWindowController::isAcceptableName(name)) {
        refuseName(name);
        setFiles(m_files);
        return;
    }
    if (!folder && !name.endsWith(QLatin1String(".tonequill"), Qt::CaseInsensitive))
        name += QLatin1String(".tonequill");
    const QString oldPath = pathOf(m_folderPath + oldRow);
    const QString newPath = pathOf(m_folderPath + name);
    if (oldPath.isEmpty() || newPath.isEmpty() || !QFileInfo::exists(oldPath)) {
        setFiles(m_files);
        return;
    }
    if (oldPath != newPath) {
        if (!checkReplace(name, newPath)) {
            setFiles(m_files);
            return;
        }
        // Replace was agreed: what held the name goes, summary and all.
        if (QFileInfo::exists(newPath) && !manager.deleteNote(newPath))
            qCWarning(lcCloud) << "iCloud columns: could not remove" << newPath;
        // A note's title inside its file follows its new name; a folder moves whole, so every
        // file in it, note or not, keeps its place. Either way the summaries go along.
        const bool renamed = folder ? manager.coordinateMovingTo(oldPath, newPath) != oldPath
                                    : manager.coordinateMovingWithNameChangeTo(oldPath, newPath);
        if (!renamed)
            qCWarning(lcCloud) << "iCloud columns: rename failed" << oldPath << newPath;
    }
    m_owner->reloadFiles();
}

void iCloudFolderViewController::deleteSelected()
{
    const QStringList paths = getSelectedFiles();
    if (paths.isEmpty())
        return;
    const QString message =
        paths.size() == 1
            ? tr("Are you sure you want to delete '%1'? It will be removed from the Shared Folder and all "
                 "synced computers.")
                  .arg(fileNameFromiCloudPath(paths.first()))
            : tr("Are you sure you want to delete these files? They will be removed from the Shared Folder "
                 "and all synced computers.");
    if (CloudAlert::ask(this, message, {tr("Delete"), tr("Cancel")}, 0) == 0)
        m_owner->deleteFileList(paths);
}

void iCloudFolderViewController::openSelected()
{
    for (const QString &row : getSelectedRows())
        if (!isDirEntry(row)) {
            DownloadingController::initForFile(pathOf(m_folderPath + row));
            return;
        }
}

void iCloudFolderViewController::activateRow(int row)
{
    if (row < 0 || row >= m_files.size())
        return;
    const QString name = m_files.at(row);
    if (isDirEntry(name))
        m_owner->openFolder(m_folderPath + name);
    else if (!m_savePanelMode)
        DownloadingController::initForFile(pathOf(m_folderPath + name));
}

void iCloudFolderViewController::copySelectedRows()
{
    const QStringList paths = getSelectedFiles();
    if (!paths.isEmpty())
        QApplication::clipboard()->setMimeData(pathsMimeData(paths));
}

bool iCloudFolderViewController::acceptDrop(const QStringList &paths, int row)
{
    const QString saved = m_folderPath;
    if (row >= 0 && row < m_files.size() && isDirEntry(m_files.at(row)))
        m_folderPath += m_files.at(row);
    pasteContents(paths, false);
    m_folderPath = saved;
    m_owner->reloadFiles();
    return true;
}

bool iCloudFolderViewController::checkReplace(const QString &name, const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    return CloudAlert::ask(this,
                           tr("Are you sure you want to replace the Shared Folder version of %1?").arg(name),
                           {tr("Replace"), tr("Cancel")}, 0) == 0;
}

void iCloudFolderViewController::pasteContents(const QStringList &paths, bool actualPaste)
{
    const QString container = iCloudManager::containerPath();
    if (container.isEmpty())
        return;
    iCloudManager &manager = iCloudManager::theManager();
    for (const QString &source : paths) {
        const QFileInfo info(source);
        const bool inContainer = isSameOrInside(source, container);
        if (info.isDir() && !info.isSymLink()) {
            const QString safe = info.fileName().replace(QLatin1Char(';'), QLatin1Char('_'));
            const QString target = pathOf(m_folderPath + safe);
            if (target.isEmpty())
                continue;
            if (inContainer) {
                if (isSameOrInside(source, target)) {
                    CloudAlert::tell(this, tr("A folder cannot be replaced by an item it contains."));
                    continue;
                }
                if (isSameOrInside(target, source)) {
                    CloudAlert::tell(this, tr("A folder cannot be moved into itself"));
                    continue;
                }
                if (!checkReplace(info.fileName(), target))
                    continue;
                if (QFileInfo::exists(target))
                    manager.deleteNote(target);
                // The folder moves whole: every file in it stays with it, and the summaries of
                // its notes follow.
                if (manager.coordinateMovingTo(source, target) == source)
                    qCWarning(lcCloud) << "iCloud columns: could not move" << source << target;
            } else if (isNoteBundleName(info.fileName())) {
                // A note's working folder or a rich-text bundle becomes one note file.
                const QString name = noteNameForBundle(safe);
                const QString note = pathOf(m_folderPath + name);
                if (!note.isEmpty() && checkReplace(name, note) &&
                    !manager.coordinatedTAROverwriteFromTo(source, note))
                    qCWarning(lcCloud) << "iCloud columns: could not bring in" << source << note;
            } else {
                importDirectory(source, m_folderPath + safe + QLatin1Char(';'));
            }
            continue;
        }
        if (!info.isFile())
            continue;
        const QString name = fileNameFromiCloudPath(source);
        const QString target = pathOf(m_folderPath + name);
        if (target.isEmpty() || !iCloudWindowController::isAcceptableName(name))
            continue;
        if (QDir::cleanPath(source) == QDir::cleanPath(target) || !checkReplace(name, target))
            continue;
        if (inContainer && !actualPaste) {
            if (QFileInfo::exists(target))
                manager.deleteNote(target);
            if (manager.coordinateMovingTo(source, target) == source)
                qCWarning(lcCloud) << "iCloud columns: could not move" << source << target;
        } else if (IsNoteFile(info.suffix())) {
            if (!manager.coordinatedTAROverwriteFromTo(source, target))
                qCWarning(lcCloud) << "iCloud columns: could not copy" << source << target;
        } else {
            qCInfo(lcCloud) << "iCloud columns: only notes are copied in, not" << source;
        }
    }
}

void iCloudFolderViewController::importDirectory(const QString &path, const QString &prefix)
{
    iCloudManager &manager = iCloudManager::theManager();
    const QString folder = pathOf(prefix);
    if (folder.isEmpty())
        return;
    if (!QFileInfo(folder).isDir() && !manager.coordinateCreatingFolder(folder)) {
        qCWarning(lcCloud) << "iCloud columns: could not create folder" << folder;
        return;
    }
    // Links are not followed, so a link back up the tree cannot make the import endless.
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        const QString safe = entry.fileName().replace(QLatin1Char(';'), QLatin1Char('_'));
        if (entry.isDir() && !isNoteBundleName(safe)) {
            importDirectory(entry.filePath(), prefix + safe + QLatin1Char(';'));
            continue;
        }
        // A note file is copied, a note folder or rich-text bundle packed into one; nothing else
        // is brought in, and no question is asked inside an import.
        if (!entry.isDir() && !IsNoteFile(entry.suffix()))
            continue;
        const QString target = pathOf(prefix + (entry.isDir() ? noteNameForBundle(safe) : safe));
        if (!target.isEmpty() && QDir::cleanPath(target) != QDir::cleanPath(entry.filePath()) &&
            !manager.coordinatedTAROverwriteFromTo(entry.filePath(), target))
            qCWarning(lcCloud) << "iCloud columns: could not bring in" << entry.filePath() << target;
    }
}

void iCloudFolderViewController::moveFocusLeft()
{
    m_owner->moveFocusLeftFrom(this);
}

void iCloudFolderViewController::moveFocusRight()
{
    m_owner->moveFocusRightFrom(this);
}

void iCloudFolderViewController::selectFirstIfNoneSelected()
{
    if (m_tbv->count() > 0 && m_tbv->selectedItems().isEmpty())
        m_tbv->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
}

void iCloudFolderViewController::becameFirstResponder()
{
    if (m_deepestLevel)
        m_owner->disableNewFolder();
    if (m_tbv->selectedItems().isEmpty())
        m_owner->disableDelete();
    else
        m_owner->enableDelete();
    m_owner->columnBecameFirstResponder(this);
}

void iCloudFolderViewController::resignedFirstResponder()
{
    if (m_deepestLevel)
        m_owner->enableNewFolder();
}

void iCloudFolderViewController::selectionChanged()
{
    if (m_newRowIndex >= 0)
        return;
    const QStringList rows = getSelectedRows();
    m_owner->clearDisplay(m_folderPath);
    if (rows.isEmpty()) {
        m_owner->disableDelete();
        return;
    }
    if (rows.size() == 1) {
        if (isDirEntry(rows.first()))
            m_owner->openFolder(m_folderPath + rows.first());
        else
            m_owner->showFileInfo(m_folderPath + rows.first());
    }
    m_owner->enableDelete();
}
