#pragma once
#include <QListWidget>
#include <QStringList>
#include <QWidget>

class iCloudWindowController;
class iCloudFolderViewController;

// The list of one column: keys, context menu, copy, paste and drops go to its column.
class FunctionalTableView : public QListWidget
{
    Q_OBJECT
public:
    explicit FunctionalTableView(iCloudFolderViewController *column);

    void newfolder();
    void rename();
    // A row's editor is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    iCloudFolderViewController *m_column;
};

// One column of the shared-folder browser: the items of one folder of the container (folderPath,
// a NoteListName prefix: "" for the top level, "Lectures;" below it). Creates, renames and
// deletes folders and notes, copies, pastes and takes drops of files, and opens notes through the
// download window. Owned by its browser; main thread.
class iCloudFolderViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;

    iCloudFolderViewController(const QStringList &files, iCloudWindowController *owner);

    FunctionalTableView *tbv() const { return m_tbv; }
    QStringList files() const { return m_files; }
    void setFiles(const QStringList &files);
    QString folderPath() const { return m_folderPath; }
    void setFolderPath(const QString &path) { m_folderPath = path; }
    void setSavePanelMode(bool on);
    bool savePanelMode() const { return m_savePanelMode; }
    void setDeepestLevel(bool on) { m_deepestLevel = on; }
    bool deepestLevel() const { return m_deepestLevel; }
    iCloudWindowController *owner() const { return m_owner; }

    QString selectedFolderPath() const;
    static bool isDirEntry(const QString &row) { return row.endsWith(QLatin1Char(';')); }
    static QString fileNameFromiCloudPath(const QString &path);
    QStringList getSelectedRows() const;
    QStringList getSelectedFiles() const;
    // Selects the row of that name alone; false when there is none.
    bool selectRow(const QString &row);

    void addFolder();
    void contextIsForRow(int row) { m_contextRow = row; }
    void startRename();
    void deleteSelected();
    void openSelected();
    void copySelectedRows();
    // Paths pasted (actualPaste) or dropped into this column's folder.
    void pasteContents(const QStringList &paths, bool actualPaste);
    void importDirectory(const QString &path, const QString &prefix);
    bool checkReplace(const QString &name, const QString &path);
    void moveFocusLeft();
    void moveFocusRight();
    void selectFirstIfNoneSelected();
    void becameFirstResponder();
    void resignedFirstResponder();
    // The end of editing a row's name in place (a new folder or a rename); `typed` is the text.
    void finishEditing(const QString &typed);
    int editingRow() const { return m_newRowIndex; }
    // A drop on `row` (-1: between rows): pastes into that folder row, else into this folder.
    bool acceptDrop(const QStringList &paths, int row);
    // The double-click of a row: a folder opens in the next column, a note through a download window.
    void activateRow(int row);

private:
    void selectionChanged();
    QString pathOf(const QString &noteListName) const;
    void refuseName(const QString &name);

    FunctionalTableView *m_tbv = nullptr;
    QStringList m_files;
    QString m_folderPath;
    bool m_editingFolderName = false;
    iCloudWindowController *m_owner;
    bool m_deepestLevel = false;
    bool m_savePanelMode = false;
    int m_contextRow = -1;
    int m_newRowIndex = -1;
    bool m_filling = false;
    // A list that came while a name was being typed, shown once the name is done.
    bool m_filesWaiting = false;
};
