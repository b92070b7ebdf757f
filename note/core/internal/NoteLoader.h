#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "PropertyList.h"

class MyDocument;
struct NoteFileState;
class QUrl;

// The load steps of a note: a note file or folder is refused or unpacked into the working folder;
// then its property list is applied to the note's text, stamps, recordings and page. Made for one
// load by the note it loads (MyDocument), over what the note knows of its file (its storage's
// NoteFileState) and the note's public face; main thread.
class NoteLoader
{
public:
    NoteLoader(MyDocument &note, NoteFileState &file);

    // See MyDocument::readFromURLOfTypeError (for a note file or folder; the note imports
    // anything else itself) and MyDocument::loadContentsOfFolder.
    bool readFromURLOfTypeError(const QUrl &url, QString *errorText);
    bool loadContentsOfFolder(const QUrl &folderURL, QString *errorText);

private:
    // The steps of loadContentsOfFolder, in order. The note's property list in folder (true in
    // *sawXml when the folder holds any .xml), empty when none could be read; a web or universal
    // note is refused where the web engine may not start; a folder without a readable list opens
    // as an empty note unless it held lists (which may be the note's own, damaged).
    std::optional<PropertyListDictionary> readPropertyList(const QString &folder, bool *sawXml);
    static bool mayShowInWebEngine(const QVariantMap &values, const QString &folder, QString *errorText);
    bool loadFolderWithoutList(const QString &folder, bool sawXml, QString *errorText);
    // Then the list applied: the page's ink and the adjustments of older files; the text, its
    // stamps and photos, and whether a save could write the note back; the paper, place and
    // creation date; and the transport over the recordings read.
    void applyPageKeys(const QVariantMap &d);
    void applyTextAndStamps(const QVariantMap &d, const QString &folder);
    void applyPaperAndDates(const QVariantMap &d);
    void startTransport();
    // The rich text when it agrees unit for unit with "fulltext", else the plain text.
    // stampCount: entries of the stored "charTimecodes".
    void applyText(const QVariantMap &d, qsizetype stampCount);
    // The recordings the property list names, each within folder; missing ones are reported.
    void loadRecordings(const QString &folder);

    MyDocument &m_note;
    NoteFileState &m_file;
    // A note file whose recordings are still to be unpacked into the working folder after the
    // load (on a worker), and their paths there: they count as present.
    QString m_recordingsArchive;
    QStringList m_deferredRecordings;
    // The note file just unpacked, whose property list may have been read ahead (NotePrefetch).
    QString m_unpackedArchive;
    // The note file the folder being read came out of (any kind of unpack).
    QString m_noteFile;
    // The recordings the list names that neither the folder holds nor the note file brings.
    QStringList m_missingRecordings;
};
