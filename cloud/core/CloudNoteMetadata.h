#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

// A note's short summary kept in the shared key-value store under the key of the note's
// NoteListName (iCloudManager::ubiquitousKey), so other machines can list the note before its
// file has arrived. Value type; the load and store operations run on any thread.
class CloudNoteMetadata
{
public:
    QString title;
    double myCreationDate = 0; // seconds since 1 January 2001
    double recordDuration = 0; // seconds of recording in the note
    std::optional<QString> location;
    QString xmlFileName; // "<UUID>.xml" of the note's property list; empty when not known
    QString hash_key;    // the NoteListName, only under a "hash://" key

    // The stored dictionary: "title", "myCreationDate", "recordDuration" always; "location",
    // "xmlFileName" and "hash_key" when set.
    QVariantMap representation() const;
    // False when the value is not such a dictionary (no "title" text).
    bool initWithRepresentation(const QVariantMap &representation);

    // The summary fields of a note's property list; fields it lacks stay empty or 0.
    static CloudNoteMetadata extractEssentialMeta(const QVariantMap &noteProperties);
    // The summary of a note's working folder (its first visible "*xml*" file) or of a note file
    // (its first ".xml" tar member), with xmlFileName set; nullopt when there is no readable
    // property-list dictionary.
    static std::optional<CloudNoteMetadata> loadEssentialMetadataFromNote(const QString &path);

    // Store a summary under the key of `noteListName` and synchronize the store; "hash_key" is
    // added when the key is hashed. False when there is nothing to store or the store refused.
    static bool saveXMLMetaWithName(const QString &notePath, const QString &noteListName);
    static bool saveXMLMetaDictionaryWithName(const QVariantMap &noteProperties, const QString &noteListName);
    static bool storeWithName(CloudNoteMetadata metadata, const QString &noteListName);
};
