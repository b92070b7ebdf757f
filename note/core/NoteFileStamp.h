#pragma once
#include <QDateTime>
#include <QString>

// What a note file on disk looked like when this note last read or wrote it: enough to tell
// that someone else (a sync tool bringing another machine's version, another program) has
// written it since. Main thread.
class NoteFileStamp
{
public:
    // The stamp of the file at path now; empty when there is no such file.
    static NoteFileStamp of(const QString &path);

    bool isEmpty() const { return m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The file's last change and size when it was stamped.
    QDateTime modified() const { return m_modified; }
    qint64 size() const { return m_size; }
    // True when the file at this stamp's path is no longer the one stamped (changed or gone).
    bool changedOnDisk() const;

    // Before an in-place save over `target`: when target is the stamped file and someone else
    // wrote it since, copies that version beside it as "<note> (another version, <date>).<ext>"
    // (numbered when taken), so that the save loses nothing. The copy's path; empty when there
    // was nothing to keep. copyFailed tells a copy that was needed but could not be made.
    QString keepOtherVersion(const QString &target, bool *copyFailed) const;

private:
    QString m_path;
    QDateTime m_modified;
    qint64 m_size = -1;
};
