#pragma once
#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class iCloudFolderViewController;

// The shared-folder browser: the container's "Documents" folder as three columns (top level, the
// folder picked in the first, the folder picked in the second), an information pane for the
// selected note, and Delete, New Folder and Open. It keeps the list of every item's NoteListName
// (a folder written with a trailing ";") and tells each column which rows to show. One browser for
// the process (theICloudWindow); the save panel derives from it. Main thread.
class iCloudWindowController : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 300;

    explicit iCloudWindowController(QWidget *parent = nullptr);
    ~iCloudWindowController() override;

    // The one browser, made on first use; null where the platform does not offer it.
    static iCloudWindowController *theICloudWindow();
    // The browser when one was made, else null (never makes one).
    static iCloudWindowController *existingICloudWindow();

    // Every folder and note below the container's "Documents" folder as NoteListNames, folders
    // with a trailing ";", parents before their contents. Hidden entries are skipped, symbolic
    // links are not followed, and a placeholder stands for its item. Empty when syncing is off.
    static QStringList loadICloudNoteList();
    // The rows of `folder` ("" for the top level, else a folder name ending in ";"): its folders
    // (each once, in the order first met) and then its notes, each relative to `folder`.
    static QStringList rowsOfFolder(const QStringList &allFiles, const QString &folder);
    // "Recording Duration: m:ss" of a duration in seconds, whole seconds truncated.
    static QString durationText(double seconds);
    // Whether a typed name may become an item of the container: one component, not "." or "..",
    // and without "/" or ";" (";" separates the components of a NoteListName).
    static bool isAcceptableName(const QString &name);
    static QString refusedNameMessage(const QString &name);

    QStringList allFiles() const { return m_allFiles; }
    void setAllFiles(const QStringList &files) { m_allFiles = files; }
    iCloudFolderViewController *column(int index) const { return m_columns.value(index); }
    bool isColumnShown(int index) const;
    bool isFileInfoShown() const;
    QString fileInfoTitle() const;
    QString fileInfoCreated() const;
    QString fileInfoDuration() const;

    void updateFileList(const QStringList &files);
    void reloadFiles();
    void loadRoot();
    void openFolder(const QString &folderName);
    void clearDisplay(const QString &folderPath);
    // Full paths of the items to delete (files and folders alike).
    void deleteFileList(const QStringList &paths);
    void moveFocusLeftFrom(iCloudFolderViewController *column);
    void moveFocusRightFrom(iCloudFolderViewController *column);
    void enableDelete();
    void disableDelete();
    void enableNewFolder();
    void disableNewFolder();
    void showFileInfo(const QString &noteListName);
    void updateBackgroundSize();

    // Sent by a column that took the keyboard focus; the buttons act on the last such column.
    virtual void columnBecameFirstResponder(iCloudFolderViewController *column) { m_lastColumn = column; }

public slots:
    void newFolder();
    void openSelected();
    void deleteSelected();

protected:
    iCloudFolderViewController *focusedColumn() const;
    void hideColumn(int index);
    void showColumn(int index);

    QList<iCloudFolderViewController *> m_columns;
    iCloudFolderViewController *m_lastColumn = nullptr;
    QStringList m_allFiles;
    QScrollArea *m_bgScroll = nullptr;
    QWidget *m_backgroundView = nullptr;
    QHBoxLayout *m_backgroundLayout = nullptr;
    QWidget *m_fileInfo = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_created = nullptr;
    QLabel *m_recordingLength = nullptr;
    QWidget *m_buttonRow = nullptr;
    QPushButton *m_trash = nullptr;
    QPushButton *m_newFolder = nullptr;
    QPushButton *m_open = nullptr;
};
