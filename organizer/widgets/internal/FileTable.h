#pragma once
#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class QMenu;
class QMimeData;
class QTableWidget;

// One attached file of an assignment as the table lists it.
struct AttachmentRecord
{
    QString name; // file name with extension
    QIcon icon;
    QUrl url; // file URL inside the assignment folder
};

// The attachment table of the assignment popover: lists the files of an assignment folder, copies
// dropped files in under unique names, turns dropped web addresses into internet shortcut
// files, opens a file on a double click, exports or deletes it from its context menu, and lets
// rows be dragged out. Owned by its AssignmentDialog; main thread.
class FileTable : public QWidget
{
    Q_OBJECT
public:
    explicit FileTable(const QRect &frame, QWidget *parent = nullptr);

    QString dropPath() const { return m_dropPath; }
    // Sets the folder shown and written to; loadFromDropPath() fills the list.
    void setDropPath(const QString &path);
    void setName(const QString &header);
    void setOwner(QObject *owner) { m_owner = owner; }
    void loadFromDropPath();
    void reload();

    const QList<AttachmentRecord> &sortedList() const { return m_sortedList; }
    const QList<AttachmentRecord> &sourceList() const { return m_sourceList; }
    QTableWidget *table() const { return m_table; }

    // The copies and shortcut writes of a drop, without its messages: answers the names of what
    // arrived (a copied file under its own name, a shortcut under its address) and adds a line
    // per failure to *failures.
    QStringList acceptURLs(const QList<QUrl> &urls, QStringList *failures);
    // A drop: acceptURLs, the list reloaded, then one alert naming what was copied and one naming
    // what failed. False when the drop carried nothing usable.
    bool performDrop(const QMimeData *mime);

    QMenu *tableViewMenuForRows(const QList<int> &rows);
    void exportFile(int row);
    void deleteFile(int row);
    void openDoc(int row);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void sortAndShow();
    static bool fromSubjectSpace(const QUrl &url);

    QList<AttachmentRecord> m_sortedList;
    QList<AttachmentRecord> m_sourceList;
    QTableWidget *m_table = nullptr;
    QString m_dropPath;
    bool m_highlight = false;
    QObject *m_owner = nullptr; // not owned
    int m_sortColumnClicks = 0; // 0: listing order; then ascending, descending, ...
};
