#include "TarLibrary.h"

#include "DeferredFileWrites.h"
#include "FileKinds.h"
#include "NoteLog.h"
#include "TarFormat.h"
#include "TarReader.h"
#include "TarSaveJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace TarFormat;
using namespace TarSaveJournal;

namespace {

// Writes a note archive whose first `keep` bytes stay as they are: `writeTail` fills the tail into
// the file it is given (positioned at its start); the result is committed as TarSaveJournal.h describes. With
// `deferred`, a journal is only completed and synced: putting its version in place is left to the
// caller (finishJournal), and the note is untouched when this returns.
template <typename WriteTail>
bool commitArchive(const QString &archive, qint64 keep, WriteTail &&writeTail, DeferredJournal *deferred)
{
    const QString folder = QFileInfo(archive).absolutePath();
    const QString side = keep > 0 ? journalPath(archive) : replacementPath(archive);
    // Emptied only once locked: a save under way in another process keeps its side file intact.
    const int sideFd = openSideFileForWriting(side, archive);
    if (sideFd < 0)
        return false;
    QFile out;
    if (!out.open(sideFd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(sideFd);
        qCWarning(lcNote) << "Could not open input file" << side << out.errorString();
        return false;
    }
    auto discard = qScopeGuard([&] {
        out.close();
        QFile::remove(side);
    });
    if (keep > 0 && !writeZeros(out, kBlock))
        return false;
    if (!writeTail(out))
        return false;

    if (keep == 0) {
        if (!syncFd(out.handle())) {
            qCWarning(lcNote) << "tar failed: could not sync" << side << strerror(errno);
            return false;
        }
        struct stat old = {};
        if (::stat(QFile::encodeName(archive).constData(), &old) == 0)
            ::fchmod(out.handle(), old.st_mode & 07777);
        killPoint();
        if (::rename(QFile::encodeName(side).constData(), QFile::encodeName(archive).constData()) != 0) {
            qCWarning(lcNote) << "tar failed: could not move into place" << archive << strerror(errno);
            return false;
        }
        discard.dismiss();
        out.close();
        syncFolder(folder);
        return true;
    }

    Fd note(::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC));
    if (note.get() < 0) {
        qCWarning(lcNote) << "Could not open input file" << archive << strerror(errno);
        return false;
    }
    JournalHeader header;
    header.offset = keep;
    header.length = out.size() - kBlock;
    header.guard = guardOf(note.get(), keep);
    struct stat noteFile = {};
    if (::fstat(note.get(), &noteFile) == 0) {
        header.device = quint64(noteFile.st_dev);
        header.inode = quint64(noteFile.st_ino);
    }
    if (header.guard.isEmpty()) {
        qCWarning(lcNote) << "tar failed: the note changed during the save" << archive;
        return false;
    }
    header.tailHash = tailHashOf(out.handle(), kBlock, header.length);
    const QByteArray block = encodeJournalHeader(header);
    if (header.tailHash.isEmpty() || !out.seek(0) || !writeBlock(out, block.constData(), kBlock) ||
        !syncFd(out.handle())) {
        qCWarning(lcNote) << "tar failed: could not complete the journal" << side << out.errorString();
        return false;
    }
    // From here on the journal holds the new version. A failure below is the caller's to report,
    // so the journal goes with it: the note keeps the version the user is told it keeps.
    if (deferred) {
        // The duplicate shares the open file and its lock, which outlive `out`.
        deferred->journalFd = std::make_shared<Fd>(::dup(out.handle()));
        if (deferred->journalFd->get() >= 0) {
            deferred->archive = archive;
            deferred->journal = side;
            deferred->header = header;
            discard.dismiss();
            out.close();
            return true;
        }
    }
    if (!replaceNoteFromJournal(archive, out.handle(), note, header)) {
        discard.dismiss();
        discardJournal(side);
        return false;
    }
    killPoint();
    discard.dismiss();
    // No sync: see finishJournal.
    QFile::remove(side);
    out.close();
    return true;
}

} // namespace

bool TarLibrary::tarFolderTo(const QString &folder, const QString &archive)
{
    return tarFolderToWithAudio(folder, archive, true);
}

bool TarLibrary::tarFolderToWithAudio(const QString &folder, const QString &archive, bool withAudio)
{
    if (!withAudio)
        return executeTarFolderToWithAudio(folder, archive, false);
    // Each write is incremental over the previous one, so a retry only redoes what failed.
    for (int attempt = 0; attempt < 4; ++attempt) {
        executeTarFolderToWithAudio(folder, archive, true);
        if (verifyTarIs(archive, folder))
            return true;
    }
    executeTarFolderToWithAudio(folder, archive, true);
    qCWarning(lcNote) << "tar failed: archive did not verify after repeated writes" << archive;
    return false;
}

namespace {

// Every member of a note archive and its recorded size, as the writer left it.
using MemberSizes = QHash<QString, qint64>;

// The leading recordings and videos of the note's previous archive (`oldSize` bytes) that are still
// in the folder with the same size: a save keeps them and writes its new tail after the last of
// them, at the offset answered. They leave `listing`, and their names and sizes go to *kept.
qint64 keptPartOf(const QString &archive, qint64 oldSize, Listing &listing, MemberSizes *kept)
{
    qint64 position = 0;
    QFile old(archive);
    if (oldSize <= 0 || !old.open(QIODevice::ReadOnly))
        return 0;
    char header[kBlock];
    while (position + kBlock <= oldSize) {
        if (!old.seek(position) || !ReadFully(old, header, kBlock))
            break;
        const QString name = memberName(header);
        if (name.isEmpty())
            break;
        const qint64 recorded = memberSize(header);
        const qint64 end = position + kBlock + roundUpToBlock(recorded);
        // A member cut short by an interrupted write cannot be kept.
        if (recorded < 0 || end > oldSize)
            break;
        const qsizetype index = listing.indexOfName(name);
        const QString extension = extensionOf(name);
        if (index < 0 || !(IsAudioOrCafFile(extension) || IsVideoFile(extension)))
            break;
        const qint64 current = currentSize(listing.files.at(index));
        if (current != recorded) {
            qCInfo(lcNote).noquote() << QStringLiteral("Same file (%1), but different sizes %2 %3")
                                            .arg(name)
                                            .arg(current)
                                            .arg(recorded);
            break;
        }
        kept->insert(name, recorded);
        listing.removeAt(index);
        position = end;
    }
    return position;
}

// One incremental write (executeTarFolderToWithAudio). With `journalLeft`, a journal is left synced
// for the caller to finish (see commitArchive); `members` then receives what the archive holds.
bool writeNoteArchive(const QString &folder, const QString &archivePath, bool withAudio,
                      DeferredJournal *journalLeft, MemberSizes *members)
{
    if (!QFileInfo(folder).isDir()) {
        qCWarning(lcNote) << "tar failed: no folder at" << folder;
        return false;
    }
    const QString archive = resolvedArchive(archivePath);
    // A save killed earlier is settled first, so its kept part is read from a whole archive. A
    // complete journal that could not be finished holds the only whole copy of the note's tail:
    // this save must not write over it.
    if (!settleInterruptedSave(archive)) {
        qCWarning(lcNote) << "tar failed: an interrupted save of the note could not be finished" << archive;
        return false;
    }
    Listing listing = folderListing(folder, archive);
    const QFileInfo archiveInfo(archive);
    const bool archiveIsFile = archiveInfo.isFile();
    qint64 oldSize = archiveIsFile ? archiveInfo.size() : 0;

    const bool hasXml = std::any_of(listing.names.cbegin(), listing.names.cend(), isXmlName);
    if (!hasXml) {
        if (archiveIsFile && oldSize > 0) {
            qCWarning(lcNote) << "No XML file was available" << folder;
            return false;
        }
        qCInfo(lcNote)
            << "No XML available, but nothing at all at destination. Let's write out what we have.";
    }
    if (!clearArchiveLocation(folder, archive))
        return false;
    // A note that may not be written (a locked one) is not replaced either.
    if (archiveIsFile) {
        const Fd writable(::open(QFile::encodeName(archive).constData(), O_WRONLY | O_CLOEXEC));
        if (writable.get() < 0) {
            qCWarning(lcNote) << "Could not open input file" << archive << strerror(errno);
            return false;
        }
    }

    MemberSizes kept;
    const qint64 position = keptPartOf(archive, oldSize, listing, &kept);
    if (members)
        members->insert(kept);

    bool success = true;
    auto writeTail = [&](QFile &out) {
        auto write = [&](qsizetype i) {
            if (!success)
                return;
            const qint64 start = out.pos();
            if (!TarLibrary::insertTarEntryIntoTarWithName(listing.files.at(i), out, listing.names.at(i))) {
                success = false;
            } else if (members) {
                char written[kBlock];
                if (::pread(out.handle(), written, kBlock, off_t(start)) == kBlock)
                    members->insert(listing.names.at(i), memberSize(written));
                else
                    success = false;
            }
        };
        try {
            std::vector<qsizetype> deferred;
            for (qsizetype i = 0; i < listing.names.size(); ++i) {
                if (kept.contains(listing.names.at(i)))
                    continue;
                if (isDocumentName(listing.names.at(i)))
                    deferred.push_back(i);
                else if (withAudio)
                    write(i);
            }
            auto writeGroup = [&](auto &&belongs) {
                std::vector<qsizetype> rest;
                for (qsizetype i : deferred) {
                    if (belongs(listing.names.at(i)))
                        write(i);
                    else
                        rest.push_back(i);
                }
                deferred.swap(rest);
            };
            writeGroup(isGroupPdf);
            writeGroup(isImageName);
            writeGroup(isXmlName);
            if (withAudio)
                writeGroup([](const QString &) { return true; });
        } catch (const std::exception &e) {
            qCWarning(lcNote) << "tar failed while writing members" << archive << e.what();
            success = false;
        } catch (...) {
            qCWarning(lcNote) << "tar failed while writing members" << archive;
            success = false;
        }
        // An archive missing a member is not worth replacing the previous version with.
        if (!success)
            return false;
        const qint64 end = out.pos();
        if (!writeZeros(out, kEndBlocks) || !out.resize(end + kEndBlocks)) {
            qCWarning(lcNote) << "tar failed: could not write the end blocks" << archive << out.errorString();
            return false;
        }
        return true;
    };
    return commitArchive(archive, position, writeTail, journalLeft) && success;
}

// A member holds its file when the sizes agree. A video, and a recording whose take runs on
// through the save, may have grown since the member was written: the member holds its beginning.
bool memberStillMatches(const QString &name, qint64 current, qint64 recorded)
{
    const QString extension = extensionOf(name);
    if (extension == QLatin1String("mov"))
        return true;
    return current == recorded || (current > recorded && IsAudioOrCafFile(extension));
}

// True when `members` are exactly the folder's files with their current sizes (verifyTarIs without
// reading the archive back).
bool membersMatchFolder(const MemberSizes &members, const QString &folder, const QString &archive)
{
    const Listing listing = folderListing(folder, archive);
    bool complete = listing.names.size() == members.size();
    for (qsizetype i = 0; i < listing.names.size(); ++i) {
        const QString &name = listing.names.at(i);
        const auto member = members.constFind(name);
        if (member == members.cend()) {
            qCWarning(lcNote).noquote() << QStringLiteral("a file was not included in the TAR! %1").arg(name);
            complete = false;
            continue;
        }
        const qint64 current = currentSize(listing.files.at(i));
        if (!memberStillMatches(name, current, *member)) {
            qCWarning(lcNote).noquote() << QStringLiteral("Found a file whose size didn't match |%1| %2 %3")
                                               .arg(name)
                                               .arg(current)
                                               .arg(*member);
            complete = false;
        }
    }
    if (!complete)
        qCWarning(lcNote) << "Incomplete tar" << archive;
    return complete;
}

} // namespace

bool TarLibrary::executeTarFolderToWithAudio(const QString &folder, const QString &archive, bool withAudio)
{
    return writeNoteArchive(folder, archive, withAudio, nullptr, nullptr);
}

bool TarLibrary::tarFolderToFinishingLater(const QString &folder, const QString &archivePath,
                                           const std::function<void(bool)> &finished)
{
    const QString archive = resolvedArchive(archivePath);
    // As tarFolderToWithAudio: each write is incremental over the previous one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        DeferredJournal deferred;
        MemberSizes members;
        writeNoteArchive(folder, archive, true, &deferred, &members);
        if (deferred.pending()) {
            if (membersMatchFolder(members, folder, archive)) {
                DeferredFileWrites::start(archive, [deferred, finished] {
                    const bool ok = finishJournal(deferred);
                    if (finished)
                        finished(ok);
                    return ok;
                });
                return true;
            }
            // The next attempt keeps what this one wrote: the note must hold it first.
            finishJournal(deferred);
            continue;
        }
        if (verifyTarIs(archive, folder)) {
            if (finished)
                finished(true);
            return true;
        }
    }
    qCWarning(lcNote) << "tar failed: archive did not verify after repeated writes" << archive;
    return false;
}

void TarLibrary::finishInterruptedSaves(const QStringList &notes, const QStringList &folders)
{
    QStringList found;
    const auto consider = [&found](const QString &path) {
        const QString archive = resolvedArchive(path);
        if (!found.contains(archive) &&
            (QFileInfo::exists(journalPath(archive)) || QFileInfo::exists(replacementPath(archive))))
            found << archive;
    };
    for (const QString &note : notes)
        consider(note);
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (dir.entryList({QStringLiteral(".*.tqsave-journal"), QStringLiteral(".*.tqsave-new")},
                          QDir::Files | QDir::Hidden)
                .isEmpty())
            continue;
        // Side files are named after their note (a long name by its hash): the folder's notes tell.
        for (const QFileInfo &entry : dir.entryInfoList(QDir::Files))
            consider(entry.filePath());
    }
    for (const QString &archive : std::as_const(found)) {
        qCInfo(lcNote) << "finishing what a save left beside" << archive;
        DeferredFileWrites::start(archive, [archive] { return settleSideFiles(archive); });
    }
}

bool TarLibrary::waitForPendingSave(const QString &archive)
{
    return DeferredFileWrites::waitFor(resolvedArchive(archive));
}

qint64 TarLibrary::roomNeededToSave(const QString &folder, const QString &archivePath)
{
    const QString archive = resolvedArchive(archivePath);
    Listing listing = folderListing(folder, archive);
    const QFileInfo info(archive);
    MemberSizes kept;
    const qint64 keep = info.isFile() ? keptPartOf(archive, info.size(), listing, &kept) : 0;
    qint64 tail = kEndBlocks;
    for (const QString &file : std::as_const(listing.files))
        tail += kBlock + roundUpToBlock(currentSize(file));
    // The previous version stays until the new one is renamed over it. With a kept part, the journal
    // holds the tail and the new version is the kept part (copied where the file system cannot share
    // its blocks) with the tail after it.
    return keep > 0 ? (kBlock + tail) + (keep + tail) : tail;
}

bool TarLibrary::verifyTarIs(const QString &archive, const QString &folder)
{
    qCDebug(lcNote) << "Verify START";
    if (!QFileInfo(folder).isDir()) {
        qCWarning(lcNote) << "Verify failed: no folder at" << folder;
        return false;
    }
    const Listing listing = folderListing(folder, archive);
    QStringList expected = listing.names;

    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcNote) << "Couldn't open input file" << archive << in.errorString();
        return false;
    }
    const qint64 size = in.size();
    if (size <= kEndBlocks)
        return expected.isEmpty();

    bool complete = true;
    char header[kBlock];
    qint64 position = 0;
    while (position < size - kEndBlocks) {
        if (!in.seek(position) || !ReadFully(in, header, kBlock)) {
            complete = false;
            break;
        }
        const QString name = memberName(header);
        const qint64 recorded = memberSize(header);
        if (name.isEmpty() || recorded < 0 || recorded > size - position - kBlock) {
            complete = false;
            break;
        }
        const qsizetype index = expected.indexOf(name);
        if (index < 0) {
            complete = false;
        } else {
            expected.removeAt(index);
            const qint64 current = currentSize(listing.files.at(listing.indexOfName(name)));
            if (!memberStillMatches(name, current, recorded)) {
                qCWarning(lcNote).noquote()
                    << QStringLiteral("Found a file whose size didn't match |%1| %2 %3")
                           .arg(name)
                           .arg(current)
                           .arg(recorded);
                complete = false;
            }
        }
        position += kBlock + roundUpToBlock(recorded);
    }
    for (const QString &name : std::as_const(expected))
        qCWarning(lcNote).noquote() << QStringLiteral("a file was not included in the TAR! %1").arg(name);
    if (!complete || !expected.isEmpty()) {
        qCWarning(lcNote) << "Incomplete tar" << archive;
        return false;
    }
    return true;
}

bool TarLibrary::insertTarEntryIntoTarWithName(const QString &file, QFile &archive, const QString &memberName)
{
    const QByteArray name = QFile::encodeName(memberName);
    if (name.isEmpty() || name.size() > kMaxNameBytes || name.contains('\0')) {
        qCWarning(lcNote) << "tar member refused: name does not fit the header" << memberName << name.size()
                          << "bytes";
        return false;
    }
    const QFileInfo info(file);
    const bool exists = info.exists();
    qint64 size = 0;
    if (exists)
        size = info.size();
    else
        qCWarning(lcNote) << "File does not exist anymore!" << file;
    if (size >= kMaxMemberSize) {
        qCWarning(lcNote) << "tar member refused: 8 GiB or larger" << file << size;
        return false;
    }

    const QByteArray header = makeHeader(name, size);
    qCDebug(lcNote).noquote() << QStringLiteral("Adding file to tar |%1| %2 with Name %3 (octal size %4")
                                     .arg(info.fileName())
                                     .arg(size)
                                     .arg(memberName, QString::fromLatin1(header.constData() + 124, 11));
    if (!writeBlock(archive, header.constData(), kBlock)) {
        qCWarning(lcNote) << "tar failed: could not write header" << memberName << archive.errorString();
        return false;
    }

    bool ok = true;
    QFile source(file);
    bool reading = true;
    if (exists && !source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // The header already claims `size` bytes: zeros keep the archive well-formed.
        qCWarning(lcNote) << "tar member unreadable" << file << source.errorString();
        ok = false;
        reading = false;
    }
    std::vector<char> buffer(size_t(std::min(std::max(size, qint64(1)), kChunk)));
    qint64 remaining = size;
    while (remaining > 0) {
        const qint64 chunk = std::min(remaining, kChunk);
        qint64 got = 0;
        while (reading && got < chunk) {
            const qint64 n = source.read(buffer.data() + got, chunk - got);
            if (n <= 0) {
                // The file shrank or failed since its size was taken.
                qCWarning(lcNote) << "tar member read short" << file << source.errorString();
                reading = false;
                ok = false;
                break;
            }
            got += n;
        }
        memset(buffer.data() + got, 0, size_t(chunk - got));
        if (!writeBlock(archive, buffer.data(), chunk)) {
            qCWarning(lcNote) << "tar failed: could not write" << memberName << archive.errorString();
            return false;
        }
        remaining -= chunk;
    }

    const qint64 padding = roundUpToBlock(archive.pos()) - archive.pos();
    if (!writeZeros(archive, padding) || !archive.resize(archive.pos())) {
        qCWarning(lcNote) << "tar failed: could not finish member" << memberName << archive.errorString();
        return false;
    }
    return ok;
}

bool TarLibrary::tarMultiLevelFolderTo(const QString &folder, const QString &archive)
{
    if (!QFileInfo(folder).isDir()) {
        qCWarning(lcNote) << "subject tar failed: no folder at" << folder;
        return false;
    }
    const Listing listing = folderListing(folder, archive);
    if (!clearArchiveLocation(folder, archive))
        return false;

    // Written beside the destination and moved over it at the end, so a failed write leaves any
    // previous archive as it was.
    QTemporaryFile out(QFileInfo(archive).absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!out.open()) {
        qCWarning(lcNote) << "Could not open input file" << archive << out.errorString();
        return false;
    }
    bool allMembers = true;
    for (qsizetype i = 0; i < listing.files.size(); ++i) {
        const qint64 start = out.pos();
        if (!insertTarEntryIntoTarWithName(listing.files.at(i), out, listing.names.at(i))) {
            allMembers = false;
            // Later members go where the failed one began.
            if (!out.seek(start) || !out.resize(start)) {
                qCWarning(lcNote) << "subject tar failed" << archive << out.errorString();
                return false;
            }
        }
    }
    if (!writeZeros(out, kEndBlocks) || !out.flush()) {
        qCWarning(lcNote) << "subject tar failed: could not write the end blocks" << archive
                          << out.errorString();
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(archive).constData()) !=
        0) {
        qCWarning(lcNote) << "subject tar failed: could not move into place" << archive << strerror(errno);
        return false;
    }
    out.setAutoRemove(false);
    if (!allMembers)
        qCWarning(lcNote) << "subject tar incomplete: some files could not be added" << archive;
    return allMembers;
}
