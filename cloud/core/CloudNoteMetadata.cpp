/*
 * Reads a note's key facts, such as its title, creation date and duration, from its property list
 * and saves them in the ubiquitous key-value store. loadEssentialMetadataFromNote finds the list
 * in a working folder or a note archive, extractEssentialMeta picks out the fields by type, and
 * storeWithName writes their representation under a key derived from the note list name.
 * initWithRepresentation turns such a map back into an object. A failed read yields nullopt and a
 * failed save false.
 */
#include "CloudNoteMetadata.h"

#include "CloudLog.h"
#include "FileKinds.h"
#include "PropertyList.h"
#include "PropertyListNumber.h"
#include "TarReader.h"
#include "UbiquitousKeyValueStore.h"
#include "iCloudManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A note's property list holds its text and drawing; anything larger is not one of ours.
constexpr qint64 kMaxPropertiesSize = Q_INT64_C(64) * 1024 * 1024;

// A true or false is neither a date nor a duration.
bool isQuantity(const QVariant &value)
{
    return PropertyListNumber::isNumber(value) && value.typeId() != QMetaType::Bool;
}

// The first regular member whose name ends in ".xml", parsed as a dictionary, from a note file
// (a ustar archive of its working folder). Reads headers only until that member.
std::optional<QVariantMap> propertiesFromNoteFile(const QString &archive, QString *memberName)
{
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcCloud) << "note metadata: cannot open" << archive << in.errorString();
        return std::nullopt;
    }
    QString name;
    QString why;
    const std::optional<QByteArray> bytes = readFirstXmlMember(in, kMaxPropertiesSize, &name, &why);
    if (!bytes) {
        // Logged only when the reader gave a reason; the result is nullopt either way.
        if (!why.isEmpty())
            qCWarning(lcCloud) << "note metadata:" << why << archive;
        return std::nullopt;
    }
    QString reason;
    const std::optional<QVariant> root = PropertyList::fromXml(*bytes, &reason);
    // Well-formed XML can have an array or a string at its root. toMap would turn that into an
    // empty map that looks like a note without fields, so it is refused here.
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        qCWarning(lcCloud) << "note metadata: member is not a dictionary" << archive << name << reason;
        return std::nullopt;
    }
    *memberName = name;
    return root->toMap();
}

std::optional<QVariantMap> propertiesFromWorkingFolder(const QString &folder, QString *fileName)
{
    // Name order, hidden entries skipped: the working folder holds one "<UUID>.xml".
    const QStringList entries = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &entry : entries) {
        // suffix() is the part after the last dot: "note.XML" matches, "note.xml.bak" does not.
        if (!QFileInfo(entry).suffix().contains(QLatin1String("xml"), Qt::CaseInsensitive))
            continue;
        QString reason;
        std::optional<QVariantMap> read =
            PropertyList::readDictionary(folder + QLatin1Char('/') + entry, &reason);
        if (!read)
            qCWarning(lcCloud) << "note metadata: unreadable property list" << folder << entry << reason;
        else
            *fileName = entry;
        // The first matching entry settles the result. If it cannot be read, later ones are not
        // tried and fileName stays unset.
        return read;
    }
    return std::nullopt;
}

} // namespace

QVariantMap CloudNoteMetadata::representation() const
{
    QVariantMap map{{QStringLiteral("title"), title},
                    {QStringLiteral("myCreationDate"), myCreationDate},
                    {QStringLiteral("recordDuration"), recordDuration}};
    // Fields without a value are left out of the map, so that a missing key reads back as unset.
    if (location)
        map.insert(QStringLiteral("location"), *location);
    if (!xmlFileName.isEmpty())
        map.insert(QStringLiteral("xmlFileName"), xmlFileName);
    if (!hash_key.isEmpty())
        map.insert(QStringLiteral("hash_key"), hash_key);
    return map;
}

bool CloudNoteMetadata::initWithRepresentation(const QVariantMap &representation)
{
    // The title must be present as a string, though it may be empty. The test comes before any
    // assignment, so a refused map leaves the object as it was.
    if (representation.value(QStringLiteral("title")).typeId() != QMetaType::QString)
        return false;
    *this = extractEssentialMeta(representation);
    xmlFileName = representation.value(QStringLiteral("xmlFileName")).toString();
    // extractEssentialMeta does not read this key, and the assignment above has replaced the whole
    // object, so it is restored separately.
    hash_key = representation.value(QStringLiteral("hash_key")).toString();
    return true;
}

CloudNoteMetadata CloudNoteMetadata::extractEssentialMeta(const QVariantMap &noteProperties)
{
    // Each value is taken only if its type fits; otherwise the field keeps its default. A
    // recordDuration of 12 gives 12.0, while one of true is ignored.
    CloudNoteMetadata meta;
    const QVariant title = noteProperties.value(QStringLiteral("title"));
    if (title.typeId() == QMetaType::QString)
        meta.title = title.toString();
    const QVariant created = noteProperties.value(QStringLiteral("myCreationDate"));
    if (isQuantity(created))
        meta.myCreationDate = created.toDouble();
    const QVariant duration = noteProperties.value(QStringLiteral("recordDuration"));
    if (isQuantity(duration))
        meta.recordDuration = duration.toDouble();
    const QVariant location = noteProperties.value(QStringLiteral("location"));
    if (location.typeId() == QMetaType::QString)
        meta.location = location.toString();
    const QVariant xmlFileName = noteProperties.value(QStringLiteral("xmlFileName"));
    if (xmlFileName.typeId() == QMetaType::QString)
        meta.xmlFileName = xmlFileName.toString();
    return meta;
}

std::optional<CloudNoteMetadata> CloudNoteMetadata::loadEssentialMetadataFromNote(const QString &path)
{
    const QFileInfo info(path);
    QString member;
    std::optional<QVariantMap> properties;
    // A path that is neither a folder nor a file, such as a missing one, leaves properties empty
    // and ends in nullopt.
    if (info.isDir())
        properties = propertiesFromWorkingFolder(path, &member);
    else if (info.isFile())
        properties = propertiesFromNoteFile(path, &member);
    if (!properties)
        return std::nullopt;
    CloudNoteMetadata meta = extractEssentialMeta(*properties);
    // Replaces any name given inside the property list with that of the file actually read.
    // fileName() drops the folders of an archive member: "abc/note.xml" becomes "note.xml".
    meta.xmlFileName = QFileInfo(member).fileName();
    return meta;
}

bool CloudNoteMetadata::saveXMLMetaWithName(const QString &notePath, const QString &noteListName)
{
    const std::optional<CloudNoteMetadata> meta = loadEssentialMetadataFromNote(notePath);
    if (!meta)
        return false;
    return storeWithName(*meta, noteListName);
}

bool CloudNoteMetadata::saveXMLMetaDictionaryWithName(const QVariantMap &noteProperties,
                                                      const QString &noteListName)
{
    // Unlike saveXMLMetaWithName, this reads no file, so xmlFileName is stored only if the given
    // properties contain it.
    return storeWithName(extractEssentialMeta(noteProperties), noteListName);
}

// Takes the metadata by value, so that adding hash_key does not alter the caller's object.
bool CloudNoteMetadata::storeWithName(CloudNoteMetadata metadata, const QString &noteListName)
{
    if (noteListName.isEmpty())
        return false;
    const QString key = iCloudManager::ubiquitousKey(noteListName);
    // A machine that sees only the hashed key finds the note through this.
    if (key.startsWith(QLatin1String("hash://")))
        metadata.hash_key = noteListName;
    UbiquitousKeyValueStore &store = UbiquitousKeyValueStore::defaultStore();
    if (!store.setObjectForKey(metadata.representation(), key))
        return false;
    // True needs both steps to succeed; when synchronize fails, setObjectForKey has already
    // accepted the value.
    return store.synchronize();
}
