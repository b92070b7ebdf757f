#include "SubjectFolderNames.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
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

QString SubjectFolderNames::shownPath(const QString &path)
{
    const QChar separator = QDir::separator();
    QStringList parts = path.split(separator);
    for (QString &part : parts)
        part = shownName(part);
    return parts.join(separator);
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
            if (shown != text)
                lookIn->setItemText(i, shown);
        }
    };
    QAbstractItemModel *paths = lookIn->model();
    QObject::connect(paths, &QAbstractItemModel::dataChanged, lookIn, rename);
    QObject::connect(paths, &QAbstractItemModel::rowsInserted, lookIn, rename);
    rename();
}
