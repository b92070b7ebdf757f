#include "SubjectFolderNames.h"

#include <QFileInfo>
#include <QFileSystemModel>

QVariant SubjectFolderNames::data(const QModelIndex &index, int role) const
{
    const QVariant value = QIdentityProxyModel::data(index, role);
    if (role != Qt::DisplayRole || index.column() != 0)
        return value;
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files || !files->isDir(mapToSource(index)))
        return value;
    return shownName(value.toString());
}

QString SubjectFolderNames::shownName(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (info.suffix().compare(QLatin1String("syllabind"), Qt::CaseInsensitive) != 0 ||
        info.completeBaseName().isEmpty())
        return fileName;
    return info.completeBaseName();
}
