#pragma once
#include <QIdentityProxyModel>

// Shows subject folders in a file panel by their subject names ("Biology", not
// "Biology.syllabind"); every other entry, and what the panel reads back, is unchanged. Set on a
// non-native QFileDialog with setProxyModel, which owns it; main thread.
class SubjectFolderNames : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The shown name of a folder entry named `fileName`.
    static QString shownName(const QString &fileName);
};
