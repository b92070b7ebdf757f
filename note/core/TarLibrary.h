#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

class QFile;

// Tar writer and reader for note archives (a note's working folder) and subject archives. Class
// operations only, no state between calls; callers make sure one archive is not written twice at
// once. Paths are local file paths.
class TarLibrary
{
public:
    // Note save: incremental write that keeps unchanged leading recordings, then verify; rewritten
    // up to five times when the check fails.
    static bool tarFolderTo(const QString &folder, const QString &archive);
    static bool tarFolderToWithAudio(const QString &folder, const QString &archive, bool withAudio);
    // One incremental write; true when every member was written.
    static bool executeTarFolderToWithAudio(const QString &folder, const QString &archive, bool withAudio);
    // True when the archive holds exactly the folder's files with their current sizes.
    static bool verifyTarIs(const QString &archive, const QString &folder);
    // Writes one member at the file's current position and truncates the archive after it.
    static bool insertTarEntryIntoTarWithName(const QString &file, QFile &archive, const QString &memberName);

    // Unpacks into the destination; recordings already present with the recorded size are kept.
    // Members that would land outside the destination are skipped.
    static bool untarFileTo(const QString &archive, const QString &destination);

    // The first ".xml" member parsed as a property-list dictionary, without unpacking; its member
    // name goes to *name. nullopt when there is none or it does not parse.
    static std::optional<QVariantMap> extractXMLFileFromTARNamed(const QString &archive,
                                                                 QString *name = nullptr);
    // The same scan from the start of an archive already open for reading; the handle is closed
    // when done, whatever the outcome.
    static std::optional<QVariantMap> extractXMLFileFromTARFileHandleNamed(QFile &handle,
                                                                           QString *name = nullptr);

    // The bytes of that first ".xml" member, unparsed, for a reader that wants only some of its keys;
    // an interrupted save of the note is settled first. nullopt (one log line) when there is none, it
    // is beyond the size a note's property list may have, or the archive cannot be read.
    static std::optional<QByteArray> extractXMLBytesFromTARNamed(const QString &archive,
                                                                 QString *name = nullptr);

    // A whole subject folder, subfolders included, always written in full.
    static bool tarMultiLevelFolderTo(const QString &folder, const QString &archive);
};
