#pragma once
#include <QSortFilterProxyModel>

class QFileDialog;

// Shows subject folders in a file panel by their subject names ("Biology", not
// "Biology.syllabind") and leaves out a subject's own files (its icon and bookmark list); every
// other entry, its order and what the panel reads back are unchanged. Set on a non-native
// QFileDialog with setProxyModel, which owns it; main thread.
class SubjectFolderNames : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Makes the panel show subjects by their names: in its list, and in the folder path above it.
    static void showIn(QFileDialog &dialog);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The panel's list keeps the file system's order, which the panel sorts itself.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The shown name of a folder entry named `fileName`.
    static QString shownName(const QString &fileName);
    // A folder path with each subject folder in it shown by its name.
    static QString shownPath(const QString &path);
    // Whether the path names a subject folder (listed or archived), by its name alone.
    static bool isSubjectFolder(const QString &path);
    // The subject folder the path lies in or names; empty when none.
    static QString enclosingSubject(const QString &path);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
