#include "TarFormat.h"

#include "FileKinds.h"
#include "NoteLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace TarFormat {

qint64 roundUpToBlock(qint64 n)
{
    return (n + kBlock - 1) / kBlock * kBlock;
}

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

} // namespace TarFormat
