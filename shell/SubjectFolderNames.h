#pragma once
#include <QIdentityProxyModel>

class QFileDialog;

// Shows subject folders in a file panel by their subject names ("Biology", not
// "Biology.syllabind"); every other entry, and what the panel reads back, is unchanged. Set on a
// non-native QFileDialog with setProxyModel, which owns it; main thread.
class SubjectFolderNames : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Makes the panel show subjects by their names: in its list, and in the folder path above it.
    static void showIn(QFileDialog &dialog);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The shown name of a folder entry named `fileName`.
    static QString shownName(const QString &fileName);
    // A folder path with each subject folder in it shown by its name.
    static QString shownPath(const QString &path);
};
