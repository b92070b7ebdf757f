/*
 * Writes a zip's entries as files below one folder, in two passes over the headers. unpack first
 * tests the entry count and the declared sizes against the limits, so a book refused for them
 * leaves nothing on disk; the second pass drops entries by name or link attribute, makes each
 * parent folder and writes the data. A dropped entry is logged and the loop goes on, while data
 * that cannot be read or written ends the run through fail, with the files written so far left in
 * place.
 */
#include "EpubUnpacker.h"

#include "EpubLog.h"
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The result is false in every case, so a caller can log, fill errorText and leave in one return
// statement.
bool fail(QString *errorText, const QString &bookPath, const QString &reason)
{
    qCWarning(lcEpub) << "cannot unpack book" << bookPath << reason;
    if (errorText)
        *errorText = reason;
    return false;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("EpubUnpacker", text);
}

} // namespace

bool EpubUnpacker::isSafeEntryName(const QString &name)
{
    QString path = name;
    // Only one slash is taken off: "text/" becomes "text" and passes, while "text//" leaves
    // "text/", whose empty last part is refused below.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    // A drive letter would make the name absolute on other systems; refuse it everywhere.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// A high word of 0120777 masked with 0170000 gives 0120000, a link; a regular file's 0100644 gives
// 0100000 and is not one.
bool EpubUnpacker::isSymbolicLink(quint32 externalAttributes)
{
    constexpr quint32 kFileTypeMask = 0170000;
    constexpr quint32 kSymbolicLink = 0120000;
    return ((externalAttributes >> 16) & kFileTypeMask) == kSymbolicLink;
}

bool EpubUnpacker::unpack(const QString &bookPath, const QString &folder, const Limits &limits,
                          QString *errorText)
{
    ZipArchive zip(bookPath);
    QString why;
    // Tested before isReadable, so that a missing file gets its own message and not the one about
    // damage.
    if (!QFileInfo(bookPath).isFile())
        return fail(errorText, bookPath, tr("The book file could not be found."));
    if (!zip.isReadable(&why))
        return fail(errorText, bookPath, tr("The book is damaged or is not an ePub file (%1).").arg(why));
    const std::vector<ZipCentralHeader> &headers = zip.centralHeaders();
    if (qint64(headers.size()) > limits.maxEntries)
        return fail(errorText, bookPath, tr("The book has too many files (%1).").arg(headers.size()));
    qint64 total = 0;
    for (const ZipCentralHeader &header : headers) {
        if (qint64(header.uncompressedSize) > limits.maxEntrySize)
            return fail(errorText, bookPath, tr("A file of the book is too large: %1.").arg(header.name));
        total += header.uncompressedSize;
    }
    if (total > limits.maxTotalSize)
        return fail(errorText, bookPath, tr("The book is too large to unpack."));

    QDir root(folder);
    if (!root.mkpath(QStringLiteral(".")))
        return fail(errorText, bookPath, tr("The folder %1 could not be made.").arg(folder));

    for (qsizetype i = 0; i < qsizetype(headers.size()); ++i) {
        const ZipCentralHeader &header = headers[size_t(i)];
        if (!isSafeEntryName(header.name) || isSymbolicLink(header.externalAttributes)) {
            qCWarning(lcEpub) << "skipping book entry" << header.name << "in" << bookPath;
            continue;
        }
        // A folder that cannot be made (a file of the book has its name) skips what would go in it.
        const QString parent =
            header.name.endsWith(QLatin1Char('/')) ? header.name : QFileInfo(header.name).path();
        // For "text/one.xhtml" the parent is "text"; for a name without a slash it is ".", the
        // destination itself.
        if (!root.mkpath(parent)) {
            qCWarning(lcEpub) << "skipping book entry" << header.name << "its folder cannot be made";
            continue;
        }
        // A folder entry was its own parent above, so it is already made.
        if (header.name.endsWith(QLatin1Char('/')))
            continue;
        // The entry limit goes along to the read as well, because the first pass saw only the size
        // the header declares.
        const std::optional<ZipEntry> entry = zip.entryAt(i, &why);
        const std::optional<QByteArray> data =
            entry ? zip.dataForEntry(*entry, limits.maxEntrySize, &why) : std::nullopt;
        if (!data)
            return fail(errorText, bookPath, tr("The book is damaged (%1).").arg(why));
        const QString target = root.filePath(header.name);
        // NewOnly: a second entry of the same name never replaces the first, and nothing that
        // already exists (a folder of that name included) is opened for writing.
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            qCWarning(lcEpub) << "skipping book entry" << header.name << file.errorString();
            continue;
        }
        // write may leave data in QFile's buffer, and an error met only when the destructor closes
        // the file would be lost; flush brings it out here.
        if (file.write(*data) != data->size() || !file.flush())
            return fail(errorText, bookPath,
                        tr("%1 could not be written: %2").arg(target, file.errorString()));
    }
    return true;
}
