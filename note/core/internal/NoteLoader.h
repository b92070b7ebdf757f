#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

class MyDocument;
class QUrl;

// The load steps of a note: a file or folder is refused, imported, or unpacked into the working
// folder; then its property list is applied to the note's text, stamps, recordings and page.
// Made for one load by the note it loads (MyDocument), over that note's state; main thread.
class NoteLoader
{
public:
    explicit NoteLoader(MyDocument &note);

    // See MyDocument::readFromURLOfTypeError and MyDocument::loadContentsOfFolder.
    bool readFromURLOfTypeError(const QUrl &url, const QString &typeName, QString *errorText);
    bool loadContentsOfFolder(const QUrl &folderURL, QString *errorText);

private:
    // A file that is not a note, or a web address, becomes the note's content (the note's
    // importAudio); a failed import leaves no working folder behind.
    bool importFile(const QUrl &url, QString *errorText);
    // The rich text when it agrees unit for unit with "fulltext", else the plain text.
    // stampCount: entries of the stored "charTimecodes".
    void applyText(const QVariantMap &d, qsizetype stampCount);
    // The recordings the property list names, each within folder; missing ones are reported.
    void loadRecordings(const QString &folder);

    MyDocument &m_note;
    // A note file whose recordings are still to be unpacked into the working folder after the
    // load (on a worker), and their paths there: they count as present.
    QString m_recordingsArchive;
    QStringList m_deferredRecordings;
    // The note file just unpacked, whose property list may have been read ahead (NotePrefetch).
    QString m_unpackedArchive;
};
