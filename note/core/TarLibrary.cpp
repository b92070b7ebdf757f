#include "TarLibrary.h"

#include "FileKinds.h"
#include "NoteLog.h"
#include "PropertyList.h"
#include "TarFormat.h"
#include "TarReader.h"
#include "TarSaveJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace TarFormat;
using namespace TarSaveJournal;

// The reading half of TarLibrary: unpacking and the property-list lookups. The writers are in
// TarLibraryWriting.cpp.

namespace {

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
