#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ClassList;
class SubjectSaveOwner;

// The save-to-subject sheet's state and operations: the chosen subject, the file name, the target
// file (a free name in the subject folder) and the save or move through the note. Its window is
// SaveToClassWindow. One per request, kept by its note; main thread.
class SaveToClassWindowController : public QObject
{
    Q_OBJECT
public:
    // classIndex is the subject row (-1 for none); an empty fileName shows "Untitled".
    SaveToClassWindowController(SubjectSaveOwner *owner, ClassList *classList, int classIndex,
                                const QString &fileName, QObject *parent = nullptr);

    bool moving() const { return m_moving; }
    void setMoving(bool moving) { m_moving = moving; }

    // Item 0 is "-None-", item i stands for subject row i - 1.
    QStringList popupItems() const;
    int selectedItem() const { return m_selectedItem; }
    // Also tells the owner (`classChanged`).
    void setSelectedItem(int item);
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name) { m_fileName = name; }

    // The file the note would be written to now; empty (with the reason) when no subject is
    // chosen or the subject is gone.
    QString targetPath(QString *errorText = nullptr) const;
    // A free file name in the folder for the typed name and the note's extension.
    static QString targetPathInFolder(const QString &folder, const QString &typedName,
                                      const QString &extension);

    // Saves (or moves) the note into the subject. The file name is claimed by an exclusive create
    // first; when another save took the free name in the meantime, the next free one is used and
    // savedUnderOtherName tells it. False with the reason when nothing was written; the sheet then
    // stays up. On success the owner hears saveComplete and the open subject pane reloads.
    bool executeSave(QString *errorText = nullptr);
    // Ends the sheet and tells the owner the save is complete.
    void finishSave();
    void cancelSave();

signals:
    // The sheet is done (saved or cancelled): the window closes.
    void finished();
    // The note went to path, not to the free name the sheet proposed: another save took that
    // name while this one ran.
    void savedUnderOtherName(const QString &path);

private:
    SubjectSaveOwner *m_owner;
    QPointer<ClassList> m_classList;
    int m_selectedItem;
    QString m_fileName;
    bool m_moving = false;
};
