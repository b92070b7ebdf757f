#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

class Document;
class MyDocument;

// The restorable state of the open notes, kept in "SavedState.xml" in the per-user folder and
// read back at the next launch: for each note its file ("fileURL", empty when untitled), the
// keys "systemAutosave", "autosavePath" and "documentIsDraft", the name of an untitled note
// built around a file ("draftName"), and for a note with a file that file as the note last read
// or wrote it ("fileModifiedMs", "fileSize") and whether the note held changes not saved to it
// ("documentEdited"). A restored note takes its content from the newest working folder, unless
// its file was changed elsewhere since: then it opens as its file is, and changes it held that
// were not saved are kept in a note file beside it. Deletes only inside TemporaryFiles and
// AutosaveBackups. Main thread.
class SessionState
{
public:
    static constexpr int MaximumEntries = 200;

    explicit SessionState(const QString &path = defaultPath());
    static QString defaultPath();
    QString path() const { return m_path; }

    // The state of one note (notes only; other documents have none).
    static QVariantMap encodeRestorableState(const MyDocument &note);
    // Writes the state of every note among the documents (atomically); false when not written.
    bool writeDocuments(const QList<Document *> &documents) const;
    // The saved entries, each checked: wrong value types and entries naming neither a file nor a
    // working folder are dropped. Empty when there is no file or it is not a property list.
    QList<QVariantMap> read() const;
    void remove() const;

    // Reopens each entry: the note file when it still exists, else the working folder of an
    // untitled note. `opener` opens a path and answers the note now open for it (the one already
    // open for it included; nullptr when none). `keptEdits` hears of each note whose file changed
    // elsewhere while it held unsaved changes, with the file those changes were kept in. Answers
    // how many notes were restored.
    using Opener = std::function<MyDocument *(const QString &path)>;
    using KeptEdits = std::function<void(MyDocument &note, const QString &keptFile)>;
    static int restoreEntries(const QList<QVariantMap> &entries, const Opener &opener,
                              const KeptEdits &keptEdits = {});
    // Applies one entry to a note that has just been opened: an untitled note re-reads a newer
    // working folder and takes back its draft name; a titled one switches to its old working
    // folder when that still holds a readable property list, and is marked edited only when that
    // list differs from its file's, unless the file was changed elsewhere since the entry was
    // written: then the note stays as its file is, the old folder goes, and changes it held that
    // were not saved go first into a note file beside the note, whose path is answered (empty
    // when nothing was kept). The system's extra autosave copy is deleted.
    static QString restoreStateWithCoder(MyDocument &note, const QVariantMap &state);
    // The name of the note file that keeps unsaved changes of the note at `notePath`, written at
    // `when`: "<note> (unsaved changes, <date time>).<extension>".
    static QString keptEditsName(const QString &notePath, const QDateTime &when);

private:
    QString m_path;
};
