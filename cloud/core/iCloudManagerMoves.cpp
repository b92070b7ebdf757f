// Moves, renames, deletions and exports of the container's notes and folders, and the walk that
// lists its "Documents" folder. Each keeps the notes' summaries in the key-value store with them.
#include "iCloudManager.h"

#include "CloudArchiver.h"
#include "CloudBackend.h"
#include "CloudLog.h"
#include "CloudNoteMetadata.h"
#include "FileKinds.h"
#include "FilenameHelper.h"
#include "ItemNames.h"
#include "PropertyList.h"
#include "UbiquitousKeyValueStore.h"
#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>
#include <cstdio>

namespace {

// Exclusive upper bound for the number added to a taken name: the loop in freeDestination starts
// at 2 and last tries 9999.
constexpr int kMaxDuplicateNumber = 10000;

// QFileInfo::exists() follows links and answers false for a link whose target is gone. The link
// still occupies the name, so it is tested separately; otherwise a broken link would pass for a
// free destination.
bool existsOrLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A link to a folder goes down the QFile::remove path, which deletes the link and leaves the
// folder. A path with nothing at it answers false, so callers that clean up a partial file that
// may never have been written ignore the result.
bool removeAny(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively(); // removes links inside, never what they point at
    return QFile::remove(path);
}

// A hidden name beside the destination, so the finished file can take the destination's place in
// one rename on the same file system.
QString partialPathFor(const QString &destination)
{
    const QFileInfo info(destination);
    // The random id keeps two exports into the same folder from sharing a partial file. Id128
    // gives 32 hex digits without braces or dashes. A partial file ends in ".part", so walkFolder
    // passes over it as neither a note nor a placeholder.
    return info.dir().filePath(QStringLiteral(".tq-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
}

// Puts a finished file in the destination's place in one step; a folder at the destination is
// never replaced. The partial file is removed on failure.
bool replaceWithFinished(const QString &partial, const QString &destination)
{
    const QFileInfo target(destination);
    // The partial item can itself be a folder, as copyItem also copies folders, and a POSIX rename
    // would put it over an empty folder at the destination. This test rules that out. A link to a
    // folder passes, and the rename then replaces the link itself.
    if (target.isDir() && !target.isSymLink()) {
        qCWarning(lcCloud) << "export refused: a folder lies at" << destination;
        removeAny(partial);
        return false;
    }
    // QFile::rename refuses an existing destination, whereas std::rename replaces it in one step
    // on POSIX systems. Readers see either the old file or the finished one. Both paths must be on
    // one file system, which partialPathFor ensures by staying in the destination's folder.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) !=
        0) {
        qCWarning(lcCloud) << "cannot put the exported file in place" << destination;
        removeAny(partial);
        return false;
    }
    return true;
}

// The name under which a stored summary belongs: the key itself, or for a hashed key the name
// the summary carries.
QString nameOfRecord(const QString &key, const QVariantMap &record)
{
    // A hash cannot be turned back into a name, so a hashed record has to carry it. A hashed
    // record without "hash_key" yields an empty name, which matches no folder prefix and is
    // therefore left alone by moveRecordsBelow.
    return key.startsWith(QLatin1String("hash://")) ? record.value(QStringLiteral("hash_key")).toString()
                                                    : key;
}

// Keeps "hash_key" in step with the key: a record that moves from a long name to a short one loses
// the field, one that moves the other way gains it. The record is taken by value, so the caller's
// copy keeps its old fields.
void storeRecordUnder(UbiquitousKeyValueStore &store, QVariantMap record, const QString &name)
{
    if (iCloudManager::needsHashedUbiquitousKey(name))
        record.insert(QStringLiteral("hash_key"), name);
    else
        record.remove(QStringLiteral("hash_key"));
    store.setObjectForKey(record, iCloudManager::ubiquitousKey(name));
}

// Summaries of the notes inside a folder that moved (or went): their names start with the
// folder's name and ";".
void moveRecordsBelow(UbiquitousKeyValueStore &store, const QString &fromFolder, const QString &toFolder)
{
    // The ";" belongs to the prefix so that a folder "Math" does not claim the records of "Math2".
    // Moving "Math" to "Physics" turns "Math;a.tonequill" into "Physics;a.tonequill": the prefix
    // has 5 characters and mid(5) leaves "a.tonequill".
    const QString prefix = fromFolder + QLatin1Char(';');
    // The loop runs over a local copy because it removes and adds keys in the store as it goes.
    const QVariantMap all = store.dictionaryRepresentation();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QVariantMap record = it.value().toMap();
        const QString name = nameOfRecord(it.key(), record);
        if (!name.startsWith(prefix))
            continue;
        // Removal comes before storing: if the old and new names led to the same key, the reverse
        // order would delete the record just written.
        store.removeObjectForKey(it.key());
        // An empty target folder means the notes were deleted, so their records are dropped
        // without a successor. deleteNote relies on this.
        if (!toFolder.isEmpty())
            storeRecordUnder(store, record, toFolder + QLatin1Char(';') + name.mid(prefix.size()));
    }
}

// `visited` holds the resolved folders already listed: a link back to one of them (a loop, or a
// second way in) is neither listed nor walked again.
void walkFolder(iCloudManager &manager, const QString &folder, QStringList &names,
                QList<QVariantMap> &dictionaries, const QString &prefix, QSet<QString> &visited)
{
    // Without the Hidden filter QDir leaves out names that start with a dot. Sorting by name gives
    // the lists a repeatable order.
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : entries) {
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // isDir() follows links, so a linked folder is walked like a real one. That is why folders
        // are remembered by their resolved path below.
        if (info.isDir()) {
            if (info.suffix() == QLatin1String("tonequill"))
                continue; // a note's unpacked working folder, not a folder of notes
            // The resolved path is empty when the folder vanished after the listing was taken;
            // such an entry is skipped.
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty() || visited.contains(canonical)) {
                qCDebug(lcCloudTrace) << "Successfully skipped" << path;
                continue;
            }
            // Entered before the recursion, so a link further down that points back here is
            // already recognised and the walk ends.
            visited.insert(canonical);
            names << prefix + name + QLatin1Char(';');
            // Folders add a dictionary and notes add none, so the two lists differ in length and
            // must not be read by a common index. A folder "Algebra" inside "Math" is listed as
            // "Math;Algebra;".
            dictionaries << QVariantMap();
            walkFolder(manager, path, names, dictionaries, prefix + name + QLatin1Char(';'), visited);
        } else if (name.endsWith(QLatin1String(".tonequill"), Qt::CaseInsensitive) ||
                   name.endsWith(QLatin1String(".tonequill.icloud"), Qt::CaseInsensitive)) {
            // A placeholder is listed under its own file name, with the ".icloud" ending still on
            // it. The lookup that follows gets the real path, and its answer does not affect the
            // listing.
            names << prefix + name;
            manager.briefUpdateNoteListFor(path);
        } else {
            qCDebug(lcCloudTrace) << "Successfully skipped" << path;
        }
    }
}

} // namespace

bool iCloudManager::isUsableItemName(const QString &name)
{
    // A file called "a;b.tonequill" would have the same NoteListName as a note "b.tonequill" in a
    // folder "a", so the separator is refused on top of the general name check.
    return IsSafeItemName(name) && !name.contains(QLatin1Char(';'));
}

void iCloudManager::setArchiver(CloudArchiver *archiver)
{
    // The pointer is atomic, and each operation loads it once into a local, so its null test and
    // its use see the same archiver. With null set, renames still move the note but leave its
    // inner title, while container exports and the packing of folders fail.
    m_archiver.store(archiver);
}

// Finds a name that neither an item nor its placeholder occupies, since a note that is not
// downloaded still owns its name. The answer is empty when no number is free. The test runs before
// coordination, so a name taken in the meantime is caught by moveItem, which refuses an existing
// destination and makes the move fail.
QString iCloudManager::freeDestination(const QString &destination) const
{
    if (!existsOrLink(destination) && !existsOrLink(CloudBackend::placeholderPathForItem(destination)))
        return destination;
    qCDebug(lcCloudTrace) << "There already was a" << destination;
    for (int n = 2; n < kMaxDuplicateNumber; ++n) {
        const QString candidate = FilenameHelper::pathForPathDuplicateNum(destination, n);
        if (!existsOrLink(candidate) && !existsOrLink(CloudBackend::placeholderPathForItem(candidate))) {
            qCDebug(lcCloudTrace) << "using" << candidate << "instead";
            return candidate;
        }
    }
    return {};
}

// Carries the stored summaries along after an item has moved: first those of notes below it, then
// its own. Callers run it after the move has succeeded, so a failed move leaves the records under
// the old name.
void iCloudManager::moveMetadata(const QString &fromName, const QString &toName, bool titleFromName,
                                 bool countMissingXml, const QString &destinationPath)
{
    UbiquitousKeyValueStore &store = UbiquitousKeyValueStore::defaultStore();
    const QString fromKey = ubiquitousKey(fromName);
    QVariantMap record = store.dictionaryForKey(fromKey);
    qCDebug(lcCloudTrace) << "Dictionary at old:" << record;
    // Runs even when the item has no record of its own, as a folder may have none while the notes
    // inside it do.
    moveRecordsBelow(store, fromName, toName);
    if (!record.isEmpty()) {
        store.removeObjectForKey(fromKey);
        // A plain move keeps an existing title and fills in a missing one; a rename replaces it in
        // either case.
        if (titleFromName || !record.contains(QStringLiteral("title")))
            record.insert(QStringLiteral("title"), QFileInfo(destinationPath).fileName());
        storeRecordUnder(store, record, toName);
        qCDebug(lcCloudTrace) << "Dictionary at new:" << record;
        if (countMissingXml && !record.contains(QStringLiteral("xmlFileName"))) {
            // Its summary is incomplete: the next failed lookup waits the long back-off.
            QMutexLocker lock(&m_updateCountLock);
            // With no earlier failure the count goes from 0 to 1. It is kept by full path, unlike
            // the records, which go by NoteListName.
            m_updateCount.insert(destinationPath, m_updateCount.value(destinationPath, 0) + 1);
        }
    }
    store.synchronize();
}

// Failure is reported by returning the source, so a caller detects it by comparing the result with
// what it passed in. The new path can differ from the requested one because of the number added to
// a taken name.
QString iCloudManager::coordinateMovingTo(const QString &source, const QString &destination)
{
    qCDebug(lcCloudTrace).noquote() << QStringLiteral("Coordinatemoving %1 to %2").arg(source, destination);
    if (!isUsableItemName(QFileInfo(destination).fileName())) {
        qCWarning(lcCloud) << "move refused: unusable name" << destination;
        return source;
    }
    const QString target = freeDestination(destination);
    if (target.isEmpty())
        return source;
    // The names for the metadata come from the real source and target, even when the placeholder
    // is what moves on disk, so the records never end up under a placeholder's name.
    const QString fromName = noteListFileNameFromPath(source);
    QString from = source;
    QString to = target;
    if (!existsOrLink(source)) {
        // Not downloaded: what moves is its placeholder, and the sync tool follows.
        from = CloudBackend::placeholderPathForItem(source);
        to = CloudBackend::placeholderPathForItem(target);
    }
    QString reason;
    bool moved = false;
    // Two results are kept apart: whether the coordinator granted access, and whether the move
    // inside the block worked. The block runs before the call returns, which is why it can fill
    // locals by reference.
    const bool coordinated = m_coordinator->coordinateWritingBoth(
        from, FileCoordinator::WritingForMoving, to, FileCoordinator::WritingForMoving,
        [&](const QString &a, const QString &b) {
            qCInfo(lcCloud) << "IC776 trying move from inside of block";
            // The destination may lie in a folder that does not exist yet. The result is not
            // tested, because without the folder moveItem fails and supplies the reason.
            QDir().mkpath(QFileInfo(b).path());
            moved = moveItem(a, b, &reason);
            if (moved)
                m_coordinator->itemAtPathDidMoveToPath(a, b);
            qCInfo(lcCloud).noquote() << QStringLiteral("IC776 tried move from inside of block (%1)")
                                             .arg(moved ? QStringLiteral("(null)") : reason);
        });
    if (!coordinated || !moved) {
        qCWarning(lcCloud) << "move failed" << source << target << reason;
        return source;
    }
    const QString toName = noteListFileNameFromPath(target);
    qCDebug(lcCloudTrace).noquote() << QStringLiteral("Old = |%1|%2|").arg(source, fromName);
    qCDebug(lcCloudTrace).noquote() << QStringLiteral("new = |%1|%2|").arg(target, toName);
    moveMetadata(fromName, toName, false, true, target);
    return target;
}

// Unpacks the note into a work folder, changes the title in its property list and packs the result
// at `packed`; the note itself is not modified. False means that no retitled archive is available,
// and the caller then moves the note as it is. The work folder has a fixed name, so two runs must
// not overlap.
bool iCloudManager::repackWithTitle(const QString &note, const QString &packed, const QString &title)
{
    CloudArchiver *archiver = m_archiver.load();
    const QString temporary = UserFolders::temporaryFilesFolder();
    // isFile() is false for a folder, so renaming a subject folder leaves here without any
    // unpacking.
    if (!archiver || temporary.isEmpty() || !QFileInfo(note).isFile())
        return false;
    // Emptied at each use, so no file of an earlier note ends up in this one.
    const QString work = temporary + QStringLiteral("/tmp.tonequill");
    // Going on after a failed removal would pack leftovers of another note into this one, so the
    // retitling is given up instead.
    if (existsOrLink(work) && !removeAny(work))
        return false;
    if (!QDir().mkpath(work))
        return false;
    qCDebug(lcCloudTrace) << "Untarring to" << work;
    if (!archiver->untarFileTo(note, work))
        return false; // a placeholder or not an archive: the note only moves
    QString xml;
    const QStringList members = QDir(work).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // No break: with several matches the last one in name order is used, so of "a.xml" and "b.xml"
    // it is "b.xml". With no match the archive is packed again with its title untouched.
    for (const QString &member : members)
        if (QFileInfo(member).suffix().contains(QLatin1String("xml"), Qt::CaseInsensitive))
            xml = work + QLatin1Char('/') + member;
    qCDebug(lcCloudTrace) << "Found the xml file" << xml;
    if (!xml.isEmpty()) {
        QString why;
        std::optional<QVariantMap> properties = PropertyList::readDictionary(xml, &why);
        if (!properties) {
            qCWarning(lcCloud) << "rename keeps the old title: unreadable property list" << note << why;
            return false;
        }
        qCDebug(lcCloudTrace) << "Replacing old title" << properties->value(QStringLiteral("title"));
        // Only the title entry is replaced; the other properties read from the file are written
        // back with it.
        properties->insert(QStringLiteral("title"), title);
        if (!PropertyList::writeFile(xml, *properties, &why)) {
            qCWarning(lcCloud) << "rename keeps the old title" << note << why;
            return false;
        }
    }
    return archiver->tarFolderTo(work, packed);
}

bool iCloudManager::coordinateMovingWithNameChangeTo(const QString &source, const QString &destination)
{
    if (!isUsableItemName(QFileInfo(destination).fileName())) {
        qCWarning(lcCloud) << "rename refused: unusable name" << destination;
        return false;
    }
    const QString target = freeDestination(destination);
    if (target.isEmpty())
        return false;
    const QString fromName = noteListFileNameFromPath(source);
    QString reason;
    bool moved = false;
    const bool coordinated = m_coordinator->coordinateWritingBoth(
        source, FileCoordinator::WritingForMoving, target, FileCoordinator::WritingForMoving,
        [&](const QString &from, const QString &to) {
            qCInfo(lcCloud) << "IC776 trying move from inside of block";
            QDir().mkpath(QFileInfo(to).path());
            // The retitled note is packed beside its new place first, so the note at the new
            // name is always a complete archive: the old one until the new one takes its place.
            const QString packed = partialPathFor(to);
            // completeBaseName() cuts off just the last suffix: "Week 1.2.tonequill" gives the
            // title "Week 1.2", where baseName() would give "Week 1".
            const bool retitled = repackWithTitle(from, packed, QFileInfo(to).completeBaseName());
            if (!retitled)
                removeAny(packed);
            moved = moveItem(from, to, &reason);
            if (moved)
                m_coordinator->itemAtPathDidMoveToPath(from, to);
            // The retitled archive takes over after the move has succeeded. If that last step
            // fails, the old archive stays at the new name and the rename still counts as done. If
            // the move itself failed, the archive has no place to go and is removed.
            if (moved && retitled)
                replaceWithFinished(packed, to);
            else if (retitled)
                removeAny(packed);
            qCInfo(lcCloud).noquote() << QStringLiteral("IC776 tried move from inside of block (%1)")
                                             .arg(moved ? QStringLiteral("(null)") : reason);
        });
    if (!coordinated || !moved) {
        qCWarning(lcCloud) << "rename failed" << source << target << reason;
        return false;
    }
    // Unlike coordinateMovingTo, this replaces the title in the summary too and leaves the
    // failed-lookup count alone.
    moveMetadata(fromName, noteListFileNameFromPath(target), true, false, target);
    return true;
}

// The item and its placeholder are removed one after the other, each under its own coordination.
// When neither exists the answer is true, as nothing is left to delete, and the records are still
// cleared.
bool iCloudManager::deleteNote(const QString &path)
{
    const QString name = noteListFileNameFromPath(path);
    const QString placeholder = CloudBackend::placeholderPathForItem(path);
    bool gone = true;
    for (const QString &item : {path, placeholder}) {
        if (!existsOrLink(item))
            continue;
        const bool coordinated = m_coordinator->coordinateWriting(
            item, FileCoordinator::WritingForDeleting, [&](const QString &p) {
                qCInfo(lcCloud).noquote()
                    << QStringLiteral("_2_: IC776 trying delete |%1| from inside of block").arg(p);
                if (!removeAny(p))
                    qCWarning(lcCloud) << "Delete error=" << p;
                qCInfo(lcCloud) << "IC776 tried delete from inside of block";
            });
        // Success is judged by looking at the disk again, so a removal that failed inside the
        // block, where it is just logged, still makes the answer false.
        if (!coordinated || existsOrLink(item))
            gone = false;
    }
    // The summary goes in any case: a note that stays is summarised again at its next save.
    UbiquitousKeyValueStore &store = UbiquitousKeyValueStore::defaultStore();
    store.removeObjectForKey(ubiquitousKey(name));
    // Covers a deleted folder: the empty target drops the records of the notes that were inside
    // it.
    moveRecordsBelow(store, name, QString());
    store.synchronize();
    return gone;
}

// A source in the container is packed into one archive under a coordinated read; a source
// elsewhere is copied as it is. Either way the result is built under a hidden name first, so a
// failure leaves an existing destination untouched.
bool iCloudManager::corrdinateTarringFolderTo(const QString &source, const QString &destination)
{
    qCDebug(lcCloudTrace).noquote()
        << QStringLiteral("Coordinating move from %1 to %2").arg(source, destination);
    const QString partial = partialPathFor(destination);
    bool written = false;
    QString reason;
    if (isICloudPath(source)) {
        CloudArchiver *archiver = m_archiver.load();
        if (!archiver) {
            qCWarning(lcCloud) << "no archiver: cannot export" << source;
            return false;
        }
        // The coordinator's own answer is not needed: if access is refused the block does not run
        // and `written` stays false.
        m_coordinator->coordinateReading(
            source, FileCoordinator::ReadingWithoutChanges,
            [&](const QString &p) { written = archiver->tarMultiLevelFolderTo(p, partial); });
    } else {
        written = copyItem(source, partial, &reason);
        qCDebug(lcCloudTrace) << "Movement of local files was a success?" << int(written);
    }
    if (!written) {
        qCWarning(lcCloud) << "export failed" << source << destination << reason;
        removeAny(partial);
        return false;
    }
    return replaceWithFinished(partial, destination);
}

// Differs from corrdinateTarringFolderTo in that it copies without packing, so no archiver is
// needed, and reads through the coordinator wherever the source lies.
bool iCloudManager::exportFolderTo(const QString &source, const QString &destination)
{
    const QString partial = partialPathFor(destination);
    bool written = false;
    QString reason;
    m_coordinator->coordinateReading(source, 0, [&](const QString &p) {
        qCDebug(lcCloudTrace).noquote()
            << QStringLiteral("Exporting |%1| to |%2| inside block").arg(p, destination);
        written = copyItem(p, partial, &reason);
    });
    if (!written) {
        qCWarning(lcCloud) << "export failed" << source << destination << reason;
        removeAny(partial);
        return false;
    }
    return replaceWithFinished(partial, destination);
}

bool iCloudManager::coordinatedTAROverwriteFromTo(const QString &source, const QString &destination)
{
    if (!IsNoteFile(QFileInfo(destination).suffix())) {
        qCWarning(lcCloud) << "trying to tar to an invalid directory" << destination;
        return false;
    }
    const QString partial = partialPathFor(destination);
    bool written = false;
    QString reason;
    // Shared by the three kinds of access below. It reports through `written` and `reason`; an
    // early return leaves `written` false, which the caller treats as failure.
    auto transfer = [&](const QString &from, const QString &to) {
        const QFileInfo info(from);
        if (!info.exists() || info.isSymLink()) {
            qCWarning(lcCloud) << "It does not!" << from;
            return;
        }
        if (info.isDir()) {
            CloudArchiver *archiver = m_archiver.load();
            if (!archiver) {
                reason = QStringLiteral("no archiver");
                return;
            }
            written = archiver->tarFolderTo(from, partial);
        } else {
            written = copyItem(from, partial, &reason);
        }
        // On failure the comma expression removes the partial file and then yields false. On
        // success the value depends on whether the finished file could take the destination's
        // place.
        written = written ? replaceWithFinished(partial, to) : (removeAny(partial), false);
    };
    const bool sourceInside = isICloudPath(source);
    const bool destinationInside = isICloudPath(destination);
    bool coordinated = false;
    // Coordination covers the sides that lie in the container: both, or the destination alone. The
    // last branch reads the source through the coordinator and also serves the case where neither
    // side is inside.
    if (sourceInside && destinationInside)
        coordinated = m_coordinator->coordinateReadingAndWriting(
            source, FileCoordinator::ReadingWithoutChanges, destination, 0, transfer, &reason);
    else if (destinationInside)
        coordinated = m_coordinator->coordinateWriting(
            destination, 0, [&](const QString &to) { transfer(source, to); }, &reason);
    else
        coordinated = m_coordinator->coordinateReading(
            source, FileCoordinator::ReadingWithoutChanges,
            [&](const QString &from) { transfer(from, destination); }, &reason);
    if (!coordinated || !written) {
        qCWarning(lcCloud) << "note not brought in" << source << destination << reason;
        return false;
    }
    const QString documents = containerPath();
    // The test for an empty path matters: with no container the prefix would be just "/" and match
    // every absolute path. The slash also keeps a sibling such as "Documents2" from matching. A
    // missing summary is logged, and the note still counts as brought in.
    if (!documents.isEmpty() && destination.startsWith(documents + QLatin1Char('/')) &&
        !CloudNoteMetadata::saveXMLMetaWithName(source, noteListFileNameFromPath(destination)))
        qCInfo(lcCloud) << "no summary for the note brought in" << destination;
    return true;
}

// Entries are appended, so a caller that wants a fresh listing passes empty lists.
bool iCloudManager::loadICloudNoteListDictionary(QStringList &names, QList<QVariantMap> &dictionaries)
{
    if (!iCloudEnabled())
        return false;
    UbiquitousKeyValueStore::defaultStore().synchronize();
    loadSubdirNotesDictionaryPrefix(containerPath(), names, dictionaries, QString());
    UbiquitousKeyValueStore::defaultStore().synchronize();
    return true;
}

void iCloudManager::loadSubdirNotesDictionaryPrefix(const QString &folder, QStringList &names,
                                                    QList<QVariantMap> &dictionaries, const QString &prefix)
{
    // The starting folder counts as visited, so a link inside it that leads back to the top is
    // skipped. `prefix` is put directly before each name and must therefore be empty or end in
    // ";".
    QSet<QString> visited{QFileInfo(folder).canonicalFilePath()};
    walkFolder(*this, folder, names, dictionaries, prefix, visited);
}
