/*
 * A proxy between a file dialog and its file system model that changes what is shown, not the
 * paths beneath. It strips the subject suffix from folder names, hides a subject's own files and
 * leaves sorting to the source model. The static path helpers also serve callers that must find or
 * avoid subject folders.
 */
#include "SubjectFolderNames.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>

namespace {

// What a subject keeps in its folder for itself; the user's items lie beside them.
bool isSubjectsOwnFile(const QString &fileName)
{
    return fileName == QLatin1String("icon.png") || fileName == QLatin1String("bookmarks.xml");
}

} // namespace

QVariant SubjectFolderNames::data(const QModelIndex &index, int role) const
{
    const QVariant value = QSortFilterProxyModel::data(index, role);
    // Other roles keep the real file name.
    if (role != Qt::DisplayRole || index.column() != 0)
        return value;
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files || !files->isDir(mapToSource(index)))
        return value;
    return shownName(value.toString());
}

void SubjectFolderNames::sort(int column, Qt::SortOrder order)
{
    if (sourceModel())
        sourceModel()->sort(column, order);
}

bool SubjectFolderNames::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Keeps the source's row order, because sort() has already ordered the source.
    return left.row() < right.row();
}

bool SubjectFolderNames::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files || !sourceParent.isValid())
        return true;
    const QModelIndex entry = files->index(sourceRow, 0, sourceParent);
    return !(isSubjectsOwnFile(files->fileName(entry)) && isSubjectFolder(files->filePath(sourceParent)));
}

QString SubjectFolderNames::shownName(const QString &fileName)
{
    const QFileInfo info(fileName);
    // Bio.101.syllabind shows as Bio.101; a bare .syllabind would become empty, so it stays whole.
    if (info.suffix().compare(QLatin1String("syllabind"), Qt::CaseInsensitive) != 0 ||
        info.completeBaseName().isEmpty())
        return fileName;
    return info.completeBaseName();
}

QString SubjectFolderNames::shownPath(const QString &path)
{
    const QChar separator = QDir::separator();
    QStringList parts = path.split(separator);
    for (QString &part : parts)
        part = shownName(part);
    return parts.join(separator);
}

bool SubjectFolderNames::isSubjectFolder(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    // Looser than shownName(): a suffix that merely contains the word counts as a subject but is
    // shown in full.
    return suffix.contains(QLatin1String("syllabind"), Qt::CaseInsensitive) ||
           suffix.compare(QLatin1String("classarchive"), Qt::CaseInsensitive) == 0;
}

QString SubjectFolderNames::enclosingSubject(const QString &path)
{
    // Climbs from the path itself and returns the nearest match: /u/Bio.syllabind/notes gives
    // /u/Bio.syllabind.
    for (QString at = QDir::cleanPath(path); !at.isEmpty() && at != QLatin1String("/");
         at = QFileInfo(at).path()) {
        if (isSubjectFolder(at) && QFileInfo(at).isDir())
            return at;
        // A relative path ends at ".", which is its own parent and would loop forever.
        if (QFileInfo(at).path() == at)
            break;
    }
    return {};
}

void SubjectFolderNames::showIn(QFileDialog &dialog)
{
    dialog.setProxyModel(new SubjectFolderNames(&dialog));
    // The folder path above the list is the panel's own combo box of paths; its entries are
    // renamed whenever the panel fills them.
    auto *lookIn = dialog.findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    if (!lookIn || !lookIn->model())
        return;
    const auto rename = [lookIn] {
        for (int i = 0; i < lookIn->count(); ++i) {
            const QString text = lookIn->itemText(i);
            const QString shown = shownPath(text);
            // Writing an entry can raise dataChanged and run this again; skipping unchanged text
            // ends the recursion.
            if (shown != text)
                lookIn->setItemText(i, shown);
        }
    };
    QAbstractItemModel *paths = lookIn->model();
    QObject::connect(paths, &QAbstractItemModel::dataChanged, lookIn, rename);
    QObject::connect(paths, &QAbstractItemModel::rowsInserted, lookIn, rename);
    // Covers entries the combo box held before the signals were connected.
    rename();
}
