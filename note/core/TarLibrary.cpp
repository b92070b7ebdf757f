#include "TarLibrary.h"

#include "DeferredFileWrites.h"
#include "FileKinds.h"
#include "NoteLog.h"
#include "PropertyList.h"
#include "TarReader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kBlock = 512;
constexpr qint64 kEndBlocks = 2 * kBlock;
// Data moves through one buffer of this size per member.
constexpr qint64 kChunk = 131072;
// Eleven octal digits hold sizes below 8 GiB.
constexpr qint64 kMaxMemberSize = Q_INT64_C(8589934592);
// The name field is 100 bytes and keeps a terminating NUL.
constexpr int kMaxNameBytes = 99;
// The property-list member is read whole; anything larger is not a note's property list.
constexpr qint64 kMaxXmlMemberSize = Q_INT64_C(64) * 1024 * 1024;

qint64 roundUpToBlock(qint64 n)
{
    return (n + kBlock - 1) / kBlock * kBlock;
}

// --- Saves that survive a kill ------------------------------------------------------------------
//
// A note archive is never written in place: every new version is a whole file beside the note,
// synced and renamed over it, so that any reader of the note (another instance of the program, a
// sync tool shipping it to another machine, a backup, tar) finds the previous or the new version
// at every moment, also after a kill. When nothing is kept, the whole archive is written beside the
// note and renamed over it. When leading members are kept (a note's recordings), the new tail goes
// into a journal beside the note first, under a header (written last) that holds a checksum of the
// tail, and one sync makes the journal durable; then the new version is made from the note's kept
// part (a clone sharing its blocks where the file system can, else a copy) and the journal's tail,
// synced, renamed over the note, the folder synced, and the journal removed. A journal whose
// checksum does not match its tail (a kill or power cut before its sync ended) is discarded; a
// complete one is finished by the next reader of the note, or by the next launch. The journal's
// header names the very note file it was written for and a hash of the kept part's last block, so a
// journal is never finished over a note that another program has put in place since, nor over the
// note it already finished (the rename made a new file): its removal needs no sync of its own. The
// journal is a new file synced before anything else; on the local file systems that honour fsync
// (ext4, XFS, Btrfs, F2FS) that sync also makes its name durable. Side files have hidden names, so
// listings never show them, and each is locked (flock) by the save that writes it, in whichever
// instance of the program: readers leave a locked one alone and read the note as it is.
//
// A note's own Save may leave putting the journal's version in place to a worker
// (DeferredFileWrites): the save returns once the journal is synced, which is when it is durable,
// and every reader or writer of the note in this process waits for that step first. A failure
// there leaves the journal for the next reader, like a kill.

// Test hook of the kill-point test: TONEQUILL_TEST_KILL_AT_WRITE="N" kills the process with SIGKILL
// as the Nth write of archive data (or sync, truncation, rename, removal) starts, "N/2" half-way
// through that write's bytes. Unset, nothing happens.
struct KillHook
{
    int at = 0;
    bool half = false;
    // Counted from the saving thread and from the worker that finishes the save.
    std::atomic<int> count{0};
};

KillHook &killHook()
{
    static KillHook hook;
    static const bool armed = [] {
        const QByteArray value = qgetenv("TONEQUILL_TEST_KILL_AT_WRITE");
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

// The folder's files in file-system order: top-level entries first, every subfolder replaced by its
// own entries appended at the end, so deeper levels follow shallower ones. Hidden entries are left
// out. `files` holds the locations, `names` the member names (parallel lists).
struct Listing
{
    QStringList files;
    QStringList names;

    qsizetype indexOfName(const QString &name) const { return names.indexOf(name); }
    void removeAt(qsizetype i)
    {
        files.removeAt(i);
        names.removeAt(i);
    }
};

// Shortens a nested relative name so that it fits the name field: at 99 UTF-16 units or more, the
// first 93 units, "." and the full name's extension; then, if the UTF-8 form is still longer than
// 99 bytes, the part before the extension is cut at a character boundary.
QString nestedMemberName(const QString &relative)
{
    const QString suffix = QFileInfo(relative).suffix();
    QString name = relative;
    if (name.size() >= kMaxNameBytes) {
        qsizetype keep = 93;
        if (name.at(keep - 1).isHighSurrogate())
            --keep;
        name = name.left(keep) + QLatin1Char('.') + suffix;
    }
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;

    const QString tail = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString stem = name.endsWith(tail) ? name.chopped(tail.size()) : name;
    const qsizetype tailBytes = tail.toUtf8().size();
    if (tailBytes >= kMaxNameBytes) {
        // An extension this long leaves no room: cut the whole name instead.
        stem = name;
        while (!stem.isEmpty() && stem.toUtf8().size() > kMaxNameBytes)
            stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
        return stem;
    }
    while (!stem.isEmpty() && stem.toUtf8().size() + tailBytes > kMaxNameBytes)
        stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    return stem + tail;
}

QFileInfoList visibleEntries(const QString &dir)
{
    return QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// `exclude` (the archive being written) is left out when it lies inside the folder.
Listing folderListing(const QString &folder, const QString &exclude)
{
    Listing listing;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return listing;
    const QString excluded = exclude.isEmpty() ? QString() : QFileInfo(exclude).canonicalFilePath();

    for (const QFileInfo &entry : visibleEntries(root)) {
        listing.files.append(entry.absoluteFilePath());
        listing.names.append(entry.fileName());
    }
    // Guards against a link that leads back up into the tree.
    QSet<QString> visited{root};
    qsizetype i = 0;
    while (i < listing.files.size()) {
        const QFileInfo entry(listing.files.at(i));
        if (!excluded.isEmpty() && entry.canonicalFilePath() == excluded) {
            listing.removeAt(i);
            continue;
        }
        if (!entry.isDir()) {
            ++i;
            continue;
        }
        listing.removeAt(i);
        // Relative names are taken after resolving links; a subfolder that resolves outside the
        // archived folder has no relative name and is left out.
        const QString canonical = entry.canonicalFilePath();
        if (!canonical.startsWith(root + QLatin1Char('/')) || visited.contains(canonical))
            continue;
        visited.insert(canonical);
        const QString relativeDir = canonical.mid(root.size() + 1);
        for (const QFileInfo &child : visibleEntries(canonical)) {
            listing.files.append(canonical + QLatin1Char('/') + child.fileName());
            listing.names.append(nestedMemberName(relativeDir + QLatin1Char('/') + child.fileName()));
        }
    }
    return listing;
}

// Current size of a listed file; a file that has gone counts as 0.
qint64 currentSize(const QString &file)
{
    const QFileInfo info(file);
    return info.exists() ? info.size() : 0;
}

QString memberName(const char *header)
{
    return QFile::decodeName(QByteArray(header, qsizetype(strnlen(header, kMaxNameBytes))));
}

qint64 memberSize(const char *header)
{
    return ParseOctalField(header + 124, 12);
}

QString extensionOf(const QString &name)
{
    return QFileInfo(name).suffix();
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

QByteArray makeHeader(const QByteArray &name, qint64 size)
{
    QByteArray header(kBlock, '\0');
    char *h = header.data();
    memcpy(h, name.constData(), size_t(name.size()));
    memcpy(h + 100, "0000777", 8);
    memcpy(h + 108, "0000075", 8);
    memcpy(h + 116, "0000075", 8);
    snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    // The time of writing, not the file's own modification time.
    const auto now = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    snprintf(h + 136, 12, "%011o", static_cast<unsigned int>(now));
    memset(h + 148, ' ', 8);
    memcpy(h + 257, "ustar ", 6);
    h[263] = ' ';
    memcpy(h + 265, "75", 2);
    memcpy(h + 297, "75", 2);
    unsigned int sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += static_cast<unsigned char>(h[i]);
    snprintf(h + 148, 8, "%06o", sum);
    h[155] = ' ';
    return header;
}

bool endsWithAny(const QString &name, std::initializer_list<const char *> suffixes)
{
    for (const char *suffix : suffixes) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isDocumentName(const QString &name)
{
    return endsWithAny(name, {".xml", ".pdf", ".jpg", ".gif", ".png", ".bmp", ".jpeg", ".rtf", ".txt"});
}

bool isGroupPdf(const QString &name)
{
    return endsWithAny(name, {".pdf"}) && !endsWithAny(name, {"Note.pdf"});
}

bool isImageName(const QString &name)
{
    return endsWithAny(name, {".jpg", ".jpeg", ".png", ".gif", ".bmp"});
}

bool isXmlName(const QString &name)
{
    return endsWithAny(name, {".xml"});
}

// Removes whatever stands at `path` without following a link: a link or file is unlinked, a folder
// removed with its contents.
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

// Prepares the archive's location for the writers: false when the archived folder itself stands
// there or a folder there cannot be removed.
bool clearArchiveLocation(const QString &folder, const QString &archive)
{
    const QFileInfo info(archive);
    if (info.isDir() && !info.isSymLink()) {
        if (info.canonicalFilePath() == QFileInfo(folder).canonicalFilePath()) {
            qCWarning(lcNote) << "tar refused: the archive location is the folder itself" << archive;
            return false;
        }
        if (!removeEntry(archive)) {
            qCWarning(lcNote) << "tar failed: could not remove the folder at" << archive;
            return false;
        }
    } else if (info.isSymLink() && info.isDir()) {
        QFile::remove(archive);
    }
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcNote) << "tar failed: could not create folder" << info.absolutePath();
        return false;
    }
    return true;
}

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    // Hands the descriptor over to the caller.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Writes all of it, at `offset` or, when it is negative, at the file's position.
bool writeAllFd(int fd, const char *data, qint64 length, qint64 offset = -1)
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

struct JournalHeader
{
    qint64 offset = 0;
    qint64 length = 0;
    QByteArray guard;
    QByteArray tailHash; // empty for the first form
    // The note file the journal was written for (device and inode; 0 for the first form). A sync
    // tool or another program that replaces the note makes a new file, and a journal that outlived
    // a power cut must not write its tail over that one even where the kept part looks the same.
    quint64 device = 0;
    quint64 inode = 0;
};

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
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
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

// A journal that is complete and synced but not yet copied into its note. It keeps the journal open,
// and so keeps its lock, until finishJournal has run.
struct DeferredJournal
{
    QString archive;
    QString journal;
    JournalHeader header;
    std::shared_ptr<Fd> journalFd;

    bool pending() const { return journalFd && journalFd->get() >= 0; }
};

// Puts the deferred journal's version in place of the note and removes the journal. On failure the
// journal stays for the next reader (settleInterruptedSave), as after a kill.
bool finishJournal(const DeferredJournal &d)
{
    const auto release = qScopeGuard([&d] { d.journalFd->reset(-1); });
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
    killPoint();
    // No sync: a journal that outlives a power cut names the note file it was written for, which
    // the rename above replaced, and is discarded.
    QFile::remove(d.journal);
    return true;
}

// Writes a note archive whose first `keep` bytes stay as they are: `writeTail` fills the tail into
// the file it is given (positioned at its start); the result is committed as described above. With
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
    // From here on the journal holds the new version: a failure below leaves it for the next reader.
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
        return false;
    }
    killPoint();
    discard.dismiss();
    // No sync: see finishJournal.
    QFile::remove(side);
    out.close();
    return true;
}

// Settles what a killed save left beside the note (see above), without waiting for this process's
// own step on it. False only when a complete journal could not be put in place; the journal then
// stays for the next attempt.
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

// Where a member goes: its parent folder (opened, created as needed) and its last component.
// Folders are walked with O_NOFOLLOW, so a link anywhere on the way leads nowhere.
enum class Placement
{
    Ok,
    Unsafe,
    Failed
};

Placement openMemberParent(int destinationFd, const QStringList &components, Fd &parent)
{
    parent.reset(::dup(destinationFd));
    if (parent.get() < 0)
        return Placement::Failed;
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        const QByteArray part = QFile::encodeName(components.at(i));
        if (::mkdirat(parent.get(), part.constData(), 0777) != 0 && errno != EEXIST)
            return Placement::Failed;
        int next = ::openat(parent.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat standing = {};
        if (next < 0 && errno == ENOTDIR &&
            ::fstatat(parent.get(), part.constData(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(standing.st_mode)) {
            // A plain file where a folder belongs (an earlier unpack made folders into files):
            // the folder replaces it.
            if (::unlinkat(parent.get(), part.constData(), 0) == 0 &&
                ::mkdirat(parent.get(), part.constData(), 0777) == 0)
                next =
                    ::openat(parent.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            else
                errno = ENOTDIR;
        } else if (next < 0 && errno == ENOTDIR && S_ISLNK(standing.st_mode)) {
            errno = ELOOP;
        }
        if (next < 0)
            return (errno == ELOOP || errno == ENOTDIR) ? Placement::Unsafe : Placement::Failed;
        parent.reset(next);
    }
    return Placement::Ok;
}

// Which members an unpack writes.
enum class UntarPart
{
    Everything,
    AllButRecordings, // the recordings are only checked and listed, for RecordingsOnly later
    RecordingsOnly    // nothing else is touched, the folder is not cleaned up
};

// A recording written in place is renamed from this name once whole, so that the folder never
// holds a part of one under its own name (a working folder is reopened after a crash).
QByteArray unpackingName(const QByteArray &leaf)
{
    return QByteArrayLiteral(".") + leaf + QByteArrayLiteral(".unpacking");
}

// The unpacking loop over an open archive. With AllButRecordings, the destination paths of the
// recordings still to be written go to *deferred.
bool untarHelper(QFile &archive, const QString &destination, UntarPart part = UntarPart::Everything,
                 QStringList *deferred = nullptr)
{
    const Fd destinationFd(
        ::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (destinationFd.get() < 0) {
        qCWarning(lcNote) << "untar failed: could not open destination" << destination << strerror(errno);
        return false;
    }

    // First and last components of every member kept in place: the clean-up leaves them alone.
    QSet<QString> keptTopLevel;
    std::vector<char> buffer(kChunk);
    TarReader reader(archive);
    TarReader::Member member;
    for (;;) {
        const TarReader::Step step = reader.next(&member);
        if (step == TarReader::Step::Failed) {
            qCWarning(lcNote) << "untar failed:" << reader.errorText() << archive.fileName();
            return false;
        }
        if (step == TarReader::Step::End) {
            if (member.size != 0)
                qCWarning(lcNote).noquote()
                    << QStringLiteral("Invalid file in old TAR at %1").arg(reader.dataOffset());
            break;
        }
        const QString &name = member.name;
        const qint64 length = member.size;

        QStringList components = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        components.removeAll(QStringLiteral("."));
        if (name.startsWith(QLatin1Char('/')) || components.contains(QStringLiteral("..")) ||
            components.isEmpty()) {
            qCWarning(lcNote) << "untar skipped a member outside the destination" << name;
            continue;
        }

        // Only plain files and folders are unpacked: a folder member becomes a folder (so the
        // files stored under it land inside it), links, devices and the extended headers of other
        // writers are skipped.
        const bool isFolder = member.isFolder();
        if (!isFolder && !member.isPlainFile()) {
            qCWarning(lcNote) << "untar skipped a member that is not a plain file" << name << member.type;
            continue;
        }
        if (isFolder)
            components.append(QStringLiteral("."));

        Fd parent;
        const Placement placement = openMemberParent(destinationFd.get(), components, parent);
        if (placement == Placement::Unsafe) {
            qCWarning(lcNote) << "untar skipped a member that passes through a link" << name;
            continue;
        }
        if (placement == Placement::Failed) {
            qCWarning(lcNote) << "Could not open output file" << name << strerror(errno);
            return false;
        }
        keptTopLevel.insert(components.first());
        if (isFolder) {
            continue;
        }
        keptTopLevel.insert(components.last());

        const QByteArray leaf = QFile::encodeName(components.last());
        const bool recording = IsAudioOrCafFile(extensionOf(name));
        if (part == UntarPart::RecordingsOnly && !recording)
            continue;
        struct stat existing = {};
        const bool exists = ::fstatat(parent.get(), leaf.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        // A recording already there with the recorded size is the same take: keep it.
        if (exists && S_ISREG(existing.st_mode) && existing.st_size == length && recording) {
            continue;
        }
        if (part == UntarPart::AllButRecordings && recording) {
            if (deferred)
                deferred->append(destination + QLatin1Char('/') + components.join(QLatin1Char('/')));
            continue;
        }
        // Replace rather than write through: the old entry may be a link or have other hard links.
        const QByteArray written = part == UntarPart::RecordingsOnly ? unpackingName(leaf) : leaf;
        if (part == UntarPart::RecordingsOnly)
            ::unlinkat(parent.get(), written.constData(), 0);
        else if (exists && !S_ISDIR(existing.st_mode))
            ::unlinkat(parent.get(), leaf.constData(), 0);
        const Fd out(::openat(parent.get(), written.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.get() < 0) {
            qCWarning(lcNote) << "Could not open output file" << name << strerror(errno);
            return false;
        }
        qint64 remaining = length;
        while (remaining > 0) {
            const qint64 chunk = std::min(remaining, kChunk);
            if (!ReadFully(archive, buffer.data(), chunk)) {
                qCWarning(lcNote) << "untar failed: short read in" << name << archive.fileName();
                return false;
            }
            if (!writeAllFd(out.get(), buffer.data(), chunk)) {
                qCWarning(lcNote) << "untar failed: could not write" << name << strerror(errno);
                return false;
            }
            remaining -= chunk;
        }
        if (part == UntarPart::RecordingsOnly) {
            // A folder entry of that name is not replaced; the rename fails on it as a write would.
            if (::renameat(parent.get(), written.constData(), parent.get(), leaf.constData()) != 0) {
                qCWarning(lcNote) << "untar failed: could not rename" << name << strerror(errno);
                ::unlinkat(parent.get(), written.constData(), 0);
                return false;
            }
        }
    }
    if (part == UntarPart::RecordingsOnly)
        return true;

    // The destination holds what the archive holds, at its top level.
    const QFileInfoList entries =
        QDir(destination)
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // An archive kept inside its own destination is not something it holds, but it stays.
    const QString self = QFileInfo(archive.fileName()).canonicalFilePath();
    for (const QFileInfo &entry : entries) {
        if (!keptTopLevel.contains(entry.fileName()) && entry.canonicalFilePath() != self)
            removeEntry(entry.absoluteFilePath());
    }
    return true;
}

bool untarFileToPart(const QString &archive, const QString &destination, UntarPart part,
                     QStringList *deferred);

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

    // Keep the leading recordings and videos of the previous archive that are still in the folder
    // with the same size; the new tail starts after them.
    QSet<QString> keptNames;
    qint64 position = 0;
    QFile old(archive);
    if (oldSize > 0 && !old.open(QIODevice::ReadOnly))
        oldSize = 0;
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
        keptNames.insert(name);
        if (members)
            members->insert(name, recorded);
        listing.removeAt(index);
        position = end;
    }
    old.close();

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
                if (keptNames.contains(listing.names.at(i)))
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

bool TarLibrary::untarFileTo(const QString &archive, const QString &destination)
{
    return untarFileToPart(archive, destination, UntarPart::Everything, nullptr);
}

bool TarLibrary::untarFileToDeferringRecordings(const QString &archive, const QString &destination,
                                                QStringList *deferred)
{
    return untarFileToPart(archive, destination, UntarPart::AllButRecordings, deferred);
}

bool TarLibrary::untarRecordingsTo(const QString &archive, const QString &destination)
{
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qCWarning(lcNote) << "Couldn't open input file" << archive << in.errorString();
        return false;
    }
    return untarHelper(in, destination, UntarPart::RecordingsOnly);
}

namespace {

bool untarFileToPart(const QString &archive, const QString &destination, UntarPart part,
                     QStringList *deferred)
{
    settleInterruptedSave(resolvedArchive(archive));
    struct stat at = {};
    const QByteArray destinationPath = QFile::encodeName(destination);
    if (::lstat(destinationPath.constData(), &at) == 0 && !S_ISDIR(at.st_mode)) {
        if (QFileInfo(destination).canonicalFilePath() == QFileInfo(archive).canonicalFilePath() ||
            destination == archive) {
            qCWarning(lcNote) << "untar refused: destination is the archive" << archive;
            return false;
        }
        if (::unlink(destinationPath.constData()) != 0) {
            qCWarning(lcNote) << "untar failed: could not remove" << destination << strerror(errno);
            return false;
        }
    }

    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qCWarning(lcNote) << "Couldn't open input file" << archive << in.errorString();
        return false;
    }
    const qint64 size = in.size();
    if (!QDir().mkpath(destination)) {
        qCWarning(lcNote) << "untar failed: could not create" << destination;
        return false;
    }
    qCInfo(lcNote).noquote()
        << QStringLiteral("Going to untar |%1| to |%2| with size %3").arg(archive, destination).arg(size);
    const bool ok = untarHelper(in, destination, part, deferred);
    if (ok)
        qCInfo(lcNote) << "Done!";
    return ok;
}

} // namespace

std::optional<QVariantMap> TarLibrary::extractXMLFileFromTARNamed(const QString &archive, QString *name)
{
    settleInterruptedSave(resolvedArchive(archive));
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcNote) << "property list lookup: cannot open" << archive << in.errorString();
        return std::nullopt;
    }
    return extractXMLFileFromTARFileHandleNamed(in, name);
}

std::optional<QVariantMap> TarLibrary::extractXMLFileFromTARFileHandleNamed(QFile &handle, QString *name)
{
    // Closed on every way out, as callers hand the handle over.
    const auto closeHandle = qScopeGuard([&handle] { handle.close(); });
    const QString archive = handle.fileName();
    if (!handle.isOpen() || !handle.isReadable()) {
        qCWarning(lcNote) << "property list lookup: handle not open for reading" << archive;
        return std::nullopt;
    }
    QString member;
    QString why;
    const std::optional<QByteArray> bytes = readFirstXmlMember(handle, kMaxXmlMemberSize, &member, &why);
    if (name && !member.isEmpty())
        *name = member;
    if (!bytes) {
        if (!why.isEmpty())
            qCWarning(lcNote) << "property list lookup:" << why << archive;
        return std::nullopt;
    }
    QString reason;
    const std::optional<QVariant> root = PropertyList::fromXml(*bytes, &reason);
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        qCWarning(lcNote) << "property list lookup: member is not a dictionary" << archive << member << reason;
        return std::nullopt;
    }
    return root->toMap();
}

std::optional<QByteArray>
TarLibrary::extractXMLBytesFromTARNamed(const QString &archive, QString *name,
                                        const std::function<bool(const QByteArray &)> &enough)
{
    settleInterruptedSave(resolvedArchive(archive));
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcNote) << "property list lookup: cannot open" << archive << in.errorString();
        return std::nullopt;
    }
    QString member;
    QString why;
    std::optional<QByteArray> bytes =
        enough ? readFirstXmlMemberHead(in, kMaxXmlMemberSize, enough, &member, &why)
               : readFirstXmlMember(in, kMaxXmlMemberSize, &member, &why);
    if (name && !member.isEmpty())
        *name = member;
    if (!bytes && !why.isEmpty())
        qCWarning(lcNote) << "property list lookup:" << why << archive;
    return bytes;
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
