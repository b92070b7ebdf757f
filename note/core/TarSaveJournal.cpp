#include "TarSaveJournal.h"

#include "DeferredFileWrites.h"
#include "NoteLog.h"
#include "TarFormat.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <vector>

using namespace TarFormat;

namespace TarSaveJournal {

// Test hook of the kill-point test: TONEQUILL_TEST_KILL_AT_WRITE="N" kills the process with SIGKILL
// as the Nth write of archive data (or sync, truncation, rename, removal) starts, "N/2" half-way
// through that write's bytes, "journal" once a save's journal is complete, before its version is put
// in place. Unset, nothing happens.
struct KillHook
{
    int at = 0;
    bool half = false;
    bool journal = false;
    // Counted from the saving thread and from the worker that finishes the save.
    std::atomic<int> count{0};
};

KillHook &killHook()
{
    static KillHook hook;
    static const bool armed = [] {
        const QByteArray value = qgetenv("TONEQUILL_TEST_KILL_AT_WRITE");
        hook.journal = value == "journal";
        hook.half = value.endsWith("/2");
        hook.at = (hook.half ? value.chopped(2) : value).toInt();
        return true;
    }();
    (void)armed;
    return hook;
}

// -1 when this write goes ahead; otherwise how many of its `length` bytes go before the process dies.
qint64 killCut(qint64 length)
{
    KillHook &hook = killHook();
    if (hook.at <= 0 || ++hook.count != hook.at)
        return -1;
    return hook.half ? length / 2 : 0;
}

void killPoint()
{
    if (killCut(0) >= 0)
        ::raise(SIGKILL);
}

bool writeBlock(QFile &file, const char *data, qint64 length)
{
    const qint64 cut = killCut(length);
    if (cut >= 0) {
        if (cut > 0)
            file.write(data, cut);
        file.flush();
        ::raise(SIGKILL);
    }
    return file.write(data, length) == length;
}

bool writeZeros(QFile &file, qint64 length)
{
    static const char zeros[kBlock] = {};
    while (length > 0) {
        const qint64 n = std::min(length, kBlock);
        if (!writeBlock(file, zeros, n))
            return false;
        length -= n;
    }
    return true;
}

// Writes all of it, at `offset` or, when it is negative, at the file's position.
bool writeAllFd(int fd, const char *data, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size_t(length))
                                     : ::pwrite(fd, data, size_t(length), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
        if (offset >= 0)
            offset += n;
    }
    return true;
}

bool pwriteAll(int fd, const char *data, qint64 length, qint64 offset)
{
    const qint64 cut = killCut(length);
    if (cut == 0)
        ::raise(SIGKILL);
    if (!writeAllFd(fd, data, cut > 0 ? cut : length, offset))
        return false;
    if (cut > 0)
        ::raise(SIGKILL);
    return true;
}

bool syncFd(int fd)
{
    killPoint();
    return ::fsync(fd) == 0;
}

bool syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The note file itself: a link to a note is followed, so the side files sit beside the real file.
QString resolvedArchive(const QString &archive)
{
    const QFileInfo info(archive);
    if (info.isSymLink() && info.isFile())
        return info.canonicalFilePath();
    return info.absoluteFilePath();
}

// ".<note name>.<kind>": hidden, and ending in neither a note's nor a placeholder's extension. A
// name too long for the file system with the suffix added is replaced by its hash.
QString sideFile(const QString &archive, const char *kind)
{
    const QFileInfo info(archive);
    QString base = info.fileName();
    if (QFile::encodeName(base).size() > 200)
        base = QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(base), QCryptographicHash::Sha1).toHex());
    return info.absolutePath() + QStringLiteral("/.") + base + QLatin1Char('.') + QLatin1String(kind);
}

QString journalPath(const QString &archive)
{
    return sideFile(archive, "tqsave-journal");
}

QString replacementPath(const QString &archive)
{
    return sideFile(archive, "tqsave-new");
}

// Journal layout: one 512-byte header block, then the archive's new tail (members and end blocks).
// Header: magic (16 bytes), offset of the tail in the note (8, little-endian), tail length (8), a
// hash of the note's 512 bytes before the tail (32), a hash of the tail (32, only in the second
// form), and a hash of the fields before it (32). The header is written after the tail and both are
// synced together, so only a tail that matches its hash counts as complete. The first form, left by
// earlier versions, had no tail hash: its header was written only once the tail was on disk.
constexpr char kJournalMagic[16] = "TQSAVEJOURNAL2\n";
constexpr char kJournalMagicWithoutTailHash[16] = "TQSAVEJOURNAL1\n";

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The note's block before the tail: it stays as it is while the tail is copied, and tells a
// journal meant for this note from one left beside a note that was replaced since.
QByteArray guardOf(int noteFd, qint64 offset)
{
    QByteArray block(kBlock, '\0');
    if (offset < kBlock || ::pread(noteFd, block.data(), kBlock, off_t(offset - kBlock)) != kBlock)
        return {};
    return sha256(block);
}

// Hash of `length` bytes of the file from `offset`; empty when they cannot all be read.
QByteArray tailHashOf(int fd, qint64 offset, qint64 length)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    std::vector<char> buffer(kChunk);
    for (qint64 done = 0; done < length;) {
        const qint64 n = std::min(length - done, kChunk);
        if (::pread(fd, buffer.data(), size_t(n), off_t(offset + done)) != n)
            return {};
        hash.addData(QByteArrayView(buffer.data(), n));
        done += n;
    }
    return hash.result();
}

QByteArray encodeJournalHeader(const JournalHeader &h)
{
    QByteArray fields(112, '\0');
    memcpy(fields.data(), kJournalMagic, 16);
    qToLittleEndian<qint64>(h.offset, fields.data() + 16);
    qToLittleEndian<qint64>(h.length, fields.data() + 24);
    memcpy(fields.data() + 32, h.guard.constData(), 32);
    memcpy(fields.data() + 64, h.tailHash.constData(), 32);
    qToLittleEndian<quint64>(h.device, fields.data() + 96);
    qToLittleEndian<quint64>(h.inode, fields.data() + 104);
    QByteArray block = fields + sha256(fields);
    block.resize(kBlock, '\0');
    return block;
}

std::optional<JournalHeader> decodeJournalHeader(const QByteArray &block)
{
    if (block.size() != kBlock)
        return std::nullopt;
    const bool withTailHash = memcmp(block.constData(), kJournalMagic, 16) == 0;
    if (!withTailHash && memcmp(block.constData(), kJournalMagicWithoutTailHash, 16) != 0)
        return std::nullopt;
    const qsizetype fieldsLength = withTailHash ? 112 : 64;
    if (sha256(block.left(fieldsLength)) != block.mid(fieldsLength, 32))
        return std::nullopt;
    JournalHeader h;
    h.offset = qFromLittleEndian<qint64>(block.constData() + 16);
    h.length = qFromLittleEndian<qint64>(block.constData() + 24);
    h.guard = block.mid(32, 32);
    if (withTailHash) {
        h.tailHash = block.mid(64, 32);
        h.device = qFromLittleEndian<quint64>(block.constData() + 96);
        h.inode = qFromLittleEndian<quint64>(block.constData() + 104);
    }
    if (h.offset < kBlock || h.length < kEndBlocks)
        return std::nullopt;
    return h;
}

// Takes the lock of the side file open as `fd` without waiting, and only while `fd` is still the
// file named `path`: one that its save removed (or replaced by a newer one) after it was opened
// here is neither written nor discarded. False while a save in a live process holds it.
bool lockSideFile(int fd, const QString &path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        return true;
    ::flock(fd, LOCK_UN);
    return false;
}

// Takes the lock of a side file, waiting a moment for it: a reader of the note in another instance
// holds it only while it looks at the file (and removes it when it finds it empty, as a save
// creating it leaves it until it is locked), whereas a save holds it until it ends.
bool lockSoon(int fd)
{
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (attempt == 100)
            return false;
        const timespec pause{0, 2 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// Opens a side file of a save, locked and empty; -1 (one log line) while another save of the note,
// in this process or another, holds it, or when it cannot be made. Its lock is the save's: readers
// of the note in every instance of the program leave a locked side file alone.
int openSideFileForWriting(const QString &path, const QString &archive)
{
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        Fd fd(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            qCWarning(lcNote) << "Could not open input file" << path << strerror(errno);
            return -1;
        }
        if (!lockSoon(fd.get())) {
            qCWarning(lcNote) << "tar failed: another save of this note is under way" << archive;
            return -1;
        }
        // A reader may have discarded the file between its creation and the lock: make another.
        if (!lockSideFile(fd.get(), path))
            continue;
        if (::ftruncate(fd.get(), 0) != 0) {
            qCWarning(lcNote) << "tar failed: could not empty" << path << strerror(errno);
            return -1;
        }
        return fd.release();
    }
    qCWarning(lcNote) << "tar failed: the side file kept going away" << path;
    return -1;
}

// Copies the note's first `length` bytes into the empty `copy`: as a clone of the whole note where
// the file system shares blocks between files (the caller writes the new tail over the clone's and
// cuts it), else copied in the kernel, else by hand.
bool copyKeptPart(int note, int copy, qint64 length)
{
    if (::ioctl(copy, FICLONE, note) == 0)
        return true;
    off_t in = 0;
    off_t out = 0;
    while (in < length) {
        const ssize_t n = ::copy_file_range(note, &in, copy, &out, size_t(length - in), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    std::vector<char> buffer(kChunk);
    while (in < length) {
        const qint64 n = std::min(qint64(length - in), kChunk);
        const ssize_t got = ::pread(note, buffer.data(), size_t(n), in);
        if (got <= 0 || !writeAllFd(copy, buffer.data(), got, in))
            return false;
        in += got;
    }
    return true;
}

// Puts the journal's version of the note in place as a whole new file: the note's kept part (a
// clone where the file system can), the journal's tail after it, synced, renamed over the note,
// and the folder synced. The note file itself is never written, so every reader of it (another
// instance, a sync tool shipping it to another machine, a backup, tar) finds the previous or the
// new version at every moment, also after a kill. `note` is the note as checked against the
// journal; a note that another program puts in its place meanwhile is left as it is. It is closed
// once replaced, before the folder's sync, so that the sync also frees the old file's blocks rather
// than leaving that to the next sync (the next save's). Repeating it after an interruption gives the
// same note.
bool replaceNoteFromJournal(const QString &archive, int journalFd, Fd &note, const JournalHeader &h)
{
    const int noteFd = note.get();
    const QString side = replacementPath(archive);
    const Fd copy(openSideFileForWriting(side, archive));
    if (copy.get() < 0)
        return false;
    auto discard = qScopeGuard([&side] { QFile::remove(side); });
    if (!copyKeptPart(noteFd, copy.get(), h.offset)) {
        qCWarning(lcNote) << "tar failed: could not copy the kept recordings" << side << strerror(errno);
        return false;
    }
    std::vector<char> buffer(kChunk);
    for (qint64 done = 0; done < h.length;) {
        const qint64 n = std::min(h.length - done, kChunk);
        if (::pread(journalFd, buffer.data(), size_t(n), off_t(kBlock + done)) != n ||
            !pwriteAll(copy.get(), buffer.data(), n, h.offset + done)) {
            qCWarning(lcNote) << "tar failed: could not write the new version" << side << strerror(errno);
            return false;
        }
        done += n;
    }
    killPoint();
    struct stat noteStat = {};
    if (::ftruncate(copy.get(), off_t(h.offset + h.length)) != 0 || ::fstat(noteFd, &noteStat) != 0 ||
        !syncFd(copy.get())) {
        qCWarning(lcNote) << "tar failed: could not complete the new version" << side << strerror(errno);
        return false;
    }
    ::fchmod(copy.get(), noteStat.st_mode & 07777);
    struct stat named = {};
    if (::stat(QFile::encodeName(archive).constData(), &named) != 0 || named.st_dev != noteStat.st_dev ||
        named.st_ino != noteStat.st_ino) {
        qCWarning(lcNote) << "tar failed: the note was replaced before its save finished" << archive;
        return false;
    }
    killPoint();
    if (::rename(QFile::encodeName(side).constData(), QFile::encodeName(archive).constData()) != 0) {
        qCWarning(lcNote) << "tar failed: could not move into place" << archive << strerror(errno);
        return false;
    }
    discard.dismiss();
    note.reset(-1);
    // The journal goes only once the new name is durable.
    if (!syncFolder(QFileInfo(archive).absolutePath()))
        qCWarning(lcNote) << "could not sync the folder of" << archive << strerror(errno);
    return true;
}

// Opens the note a journal is to be finished into; -1 with errno when it is missing or may not be
// replaced just now (a locked note: its write permission or immutable flag).
int openNoteToReplace(const QString &archive)
{
    const QByteArray name = QFile::encodeName(archive);
    Fd note(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (note.get() < 0)
        return -1;
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return -1;
    return note.release();
}

void discardJournal(const QString &journal)
{
    QFile::remove(journal);
    // Synced: a journal that came back after a power cut would be finished by the next reader.
    syncFolder(QFileInfo(journal).absolutePath());
}

// Puts the deferred journal's version in place of the note and removes the journal. On failure the
// journal is discarded too: the save is told as failed and the note keeps its previous version.
bool finishJournal(const DeferredJournal &d)
{
    if (killHook().journal)
        ::raise(SIGKILL);
    const auto release = qScopeGuard([&d] { d.journalFd->reset(-1); });
    // Still locked by this save, so no other reader finishes it first.
    auto discard = qScopeGuard([&d] { discardJournal(d.journal); });
    Fd note(openNoteToReplace(d.archive));
    struct stat noteStat = {};
    if (note.get() < 0 || ::fstat(note.get(), &noteStat) != 0) {
        qCWarning(lcNote) << "tar failed: could not open the note to finish its save" << d.archive
                          << strerror(errno);
        return false;
    }
    if (quint64(noteStat.st_dev) != d.header.device || quint64(noteStat.st_ino) != d.header.inode ||
        guardOf(note.get(), d.header.offset) != d.header.guard) {
        qCWarning(lcNote) << "tar failed: the note was replaced before its save finished" << d.archive;
        return false;
    }
    if (!replaceNoteFromJournal(d.archive, d.journalFd->get(), note, d.header))
        return false;
    discard.dismiss();
    killPoint();
    // No sync: a journal that outlives a power cut names the note file it was written for, which
    // the rename above replaced, and is discarded.
    QFile::remove(d.journal);
    return true;
}

// Settles what a killed save left beside the note (see TarSaveJournal.h), without waiting for this
// process's own step on it. False only when a complete journal could not be put in place; the
// journal then stays for the next attempt.
bool settleSideFiles(const QString &archive)
{
    const QString replacement = replacementPath(archive);
    if (QFileInfo::exists(replacement)) {
        const Fd stale(::open(QFile::encodeName(replacement).constData(), O_RDONLY | O_CLOEXEC));
        if (stale.get() >= 0 && lockSideFile(stale.get(), replacement)) {
            qCWarning(lcNote) << "removing an unfinished save beside" << archive;
            QFile::remove(replacement);
        }
    }

    const QString journal = journalPath(archive);
    if (!QFileInfo::exists(journal))
        return true;
    QFile in(journal);
    if (!in.open(QIODevice::ReadOnly))
        return true;
    if (!lockSideFile(in.handle(), journal))
        return true; // a save in a live process is writing it, or has just finished it
    const std::optional<JournalHeader> header = decodeJournalHeader(in.read(kBlock));
    const bool complete =
        header && in.size() == kBlock + header->length &&
        (header->tailHash.isEmpty() || tailHashOf(in.handle(), kBlock, header->length) == header->tailHash);
    Fd note(openNoteToReplace(archive));
    const int openError = note.get() < 0 ? errno : 0;
    if (complete && openError != 0 && openError != ENOENT) {
        // The journal holds the only copy of the new version, so it stays until a reader that
        // may replace the note finishes it.
        qCWarning(lcNote) << "could not finish an interrupted save of" << archive << strerror(openError);
        return false;
    }
    struct stat noteStat = {};
    const bool matches = complete && note.get() >= 0 && ::fstat(note.get(), &noteStat) == 0 &&
                         noteStat.st_size >= header->offset &&
                         (header->inode == 0 || (quint64(noteStat.st_dev) == header->device &&
                                                 quint64(noteStat.st_ino) == header->inode)) &&
                         guardOf(note.get(), header->offset) == header->guard;
    if (!matches) {
        qCWarning(lcNote) << "discarding an unfinished save journal; the note keeps its previous version"
                          << archive;
        // No sync: one that comes back is discarded again.
        QFile::remove(journal);
        return true;
    }
    if (!replaceNoteFromJournal(archive, in.handle(), note, *header)) {
        qCWarning(lcNote) << "could not finish an interrupted save of" << archive;
        return false;
    }
    qCWarning(lcNote) << "finished a save that was interrupted" << archive;
    QFile::remove(journal);
    return true;
}

// Settles what a killed save left beside the note once this process's own step on it has ended.
bool settleInterruptedSave(const QString &archive)
{
    // A save of this process finishing on the worker holds the journal's lock: wait for it rather
    // than read the note before it is replaced.
    DeferredFileWrites::waitFor(archive);
    return settleSideFiles(archive);
}

} // namespace TarSaveJournal
