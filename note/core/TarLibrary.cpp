#include "TarLibrary.h"

#include "FileKinds.h"
#include "NoteLog.h"
#include "PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <sys/stat.h>
#include <unistd.h>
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
        if (file.write(zeros, n) != n)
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

private:
    int m_fd;
};

bool writeAllFd(int fd, const char *data, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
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
        const int next =
            ::openat(parent.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return (errno == ELOOP || errno == ENOTDIR) ? Placement::Unsafe : Placement::Failed;
        parent.reset(next);
    }
    return Placement::Ok;
}

// The unpacking loop over an open archive; `size` is the archive's length in bytes.
bool untarHelper(QFile &archive, const QString &destination, qint64 size)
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
    char header[kBlock];
    qint64 position = 0;
    while (position < size) {
        if (!archive.seek(position) || !ReadFully(archive, header, kBlock)) {
            qCWarning(lcNote) << "untar failed: truncated header at" << position << archive.fileName();
            return false;
        }
        position += kBlock;
        const QString name = memberName(header);
        const qint64 length = memberSize(header);
        if (name.isEmpty()) {
            if (length != 0)
                qCWarning(lcNote).noquote() << QStringLiteral("Invalid file in old TAR at %1").arg(position);
            break;
        }
        if (length < 0 || length > size - position) {
            qCWarning(lcNote) << "untar failed: member size beyond the archive's end" << name << length;
            return false;
        }
        const qint64 next = position + roundUpToBlock(length);

        QStringList components = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        components.removeAll(QStringLiteral("."));
        if (name.startsWith(QLatin1Char('/')) || components.contains(QStringLiteral("..")) ||
            components.isEmpty()) {
            qCWarning(lcNote) << "untar skipped a member outside the destination" << name;
            position = next;
            continue;
        }

        Fd parent;
        const Placement placement = openMemberParent(destinationFd.get(), components, parent);
        if (placement == Placement::Unsafe) {
            qCWarning(lcNote) << "untar skipped a member that passes through a link" << name;
            position = next;
            continue;
        }
        if (placement == Placement::Failed) {
            qCWarning(lcNote) << "Could not open output file" << name << strerror(errno);
            return false;
        }
        keptTopLevel.insert(components.first());
        keptTopLevel.insert(components.last());

        const QByteArray leaf = QFile::encodeName(components.last());
        struct stat existing = {};
        const bool exists = ::fstatat(parent.get(), leaf.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        // A recording already there with the recorded size is the same take: keep it.
        if (exists && S_ISREG(existing.st_mode) && existing.st_size == length &&
            IsAudioOrCafFile(extensionOf(name))) {
            position = next;
            continue;
        }
        // Replace rather than write through: the old entry may be a link or have other hard links.
        if (exists && !S_ISDIR(existing.st_mode))
            ::unlinkat(parent.get(), leaf.constData(), 0);
        const Fd out(::openat(parent.get(), leaf.constData(),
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
        position = next;
    }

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

bool TarLibrary::executeTarFolderToWithAudio(const QString &folder, const QString &archive, bool withAudio)
{
    if (!QFileInfo(folder).isDir()) {
        qCWarning(lcNote) << "tar failed: no folder at" << folder;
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

    QFile out(archive);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        oldSize = 0;
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            qCWarning(lcNote) << "Could not open input file" << archive << out.errorString();
            return false;
        }
    }

    // Keep the leading recordings and videos of the previous archive that are still in the folder
    // with the same size; writing starts after them.
    QSet<QString> keptNames;
    qint64 position = 0;
    char header[kBlock];
    while (position + kBlock <= oldSize) {
        if (!out.seek(position) || !ReadFully(out, header, kBlock))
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
        listing.removeAt(index);
        position = end;
    }
    if (!out.seek(position)) {
        qCWarning(lcNote) << "tar failed: could not seek" << archive << out.errorString();
        return false;
    }

    bool success = true;
    auto write = [&](qsizetype i) {
        if (!success)
            return;
        const qint64 start = out.pos();
        if (!TarLibrary::insertTarEntryIntoTarWithName(listing.files.at(i), out, listing.names.at(i))) {
            success = false;
            // Drop the failed member so the end blocks follow the last complete one and the
            // verification sees it missing.
            out.seek(start);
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

    const qint64 end = out.pos();
    if (!writeZeros(out, kEndBlocks) || !out.resize(end + kEndBlocks)) {
        qCWarning(lcNote) << "tar failed: could not write the end blocks" << archive << out.errorString();
        success = false;
    }
    out.close();
    return success;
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
            // A video may still be growing while the note is saved.
            if (current != recorded && extensionOf(name) != QLatin1String("mov")) {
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
    if (archive.write(header) != kBlock) {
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
        if (archive.write(buffer.data(), chunk) != chunk) {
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
    const bool ok = untarHelper(in, destination, size);
    if (ok)
        qCInfo(lcNote) << "Done!";
    return ok;
}

std::optional<QVariantMap> TarLibrary::extractXMLFileFromTARNamed(const QString &archive, QString *name)
{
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
    QFile &in = handle;
    const qint64 size = in.size();
    char header[kBlock];
    qint64 position = 0;
    while (position + kBlock <= size) {
        if (!in.seek(position) || !ReadFully(in, header, kBlock))
            return std::nullopt;
        position += kBlock;
        const QString member = memberName(header);
        if (member.isEmpty())
            return std::nullopt;
        const qint64 length = memberSize(header);
        if (length < 0 || length > size - position) {
            qCWarning(lcNote) << "property list lookup: member size beyond the archive's end" << archive
                              << member;
            return std::nullopt;
        }
        if (!member.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
            position += roundUpToBlock(length);
            continue;
        }
        if (name)
            *name = member;
        if (length > kMaxXmlMemberSize) {
            qCWarning(lcNote) << "property list lookup: member too large" << archive << member << length;
            return std::nullopt;
        }
        QByteArray bytes(length, Qt::Uninitialized);
        if (!ReadFully(in, bytes.data(), length))
            return std::nullopt;
        QString reason;
        const std::optional<QVariant> root = PropertyList::fromXml(bytes, &reason);
        if (!root || root->typeId() != QMetaType::QVariantMap) {
            qCWarning(lcNote) << "property list lookup: member is not a dictionary" << archive << member
                              << reason;
            return std::nullopt;
        }
        return root->toMap();
    }
    return std::nullopt;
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
