/*
 * Turns an unpacked book's container and package XML into a list of page paths.
 * pagesInReadingOrder loads the container, takes the package paths from rootFilePaths and hands
 * each file's bytes to readPackage, which fills one item table and one page list kept for the
 * whole run. Container paths and item hrefs both pass through resolveInside before they are used.
 * Only an unreadable container ends the run without a list; a bad element or package file is
 * logged and passed over.
 */
#include "EpubPackage.h"

#include "EpubLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// Container and package files are small; anything larger is not read.
constexpr qint64 kMaxXmlSize = 16 * 1024 * 1024;

// Gives an empty string both for a missing attribute and for one that is present but empty;
// callers that must tell them apart ask hasAttribute.
QString attribute(const QXmlStreamReader &reader, QStringView name)
{
    for (const QXmlStreamAttribute &a : reader.attributes()) {
        if (a.qualifiedName() == name)
            return a.value().toString();
    }
    return {};
}

bool hasAttribute(const QXmlStreamReader &reader, QStringView name)
{
    for (const QXmlStreamAttribute &a : reader.attributes()) {
        if (a.qualifiedName() == name)
            return true;
    }
    return false;
}

// Meant for after the read loop: a parse error makes atEnd() true, so damage ends the loop just as
// the end of the document does.
void logDamage(const QXmlStreamReader &reader, const QString &what)
{
    if (reader.hasError())
        qCWarning(lcEpub) << "damaged XML in" << what << "line" << reader.lineNumber()
                          << reader.errorString();
}

std::optional<QByteArray> readSmallFile(const QString &path, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return std::nullopt;
    }
    // The size is tested before reading, so an oversized file is never loaded. Exactly 16777216
    // bytes still pass.
    if (file.size() > kMaxXmlSize) {
        if (errorText)
            *errorText = QStringLiteral("file too large");
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

QStringList EpubPackage::rootFilePaths(const QByteArray &containerXml)
{
    QStringList paths;
    QXmlStreamReader reader(containerXml);
    // With namespace processing on, an undeclared prefix would be a parse error and end the
    // reading there.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.qualifiedName() != u"rootfile")
            continue;
        if (!hasAttribute(reader, u"full-path")) {
            qCWarning(lcEpub) << "rootfile without full-path at line" << reader.lineNumber();
            continue;
        }
        paths << attribute(reader, u"full-path");
    }
    logDamage(reader, QStringLiteral("container"));
    return paths;
}

void EpubPackage::readPackage(const QByteArray &packageXml, const QString &packagePath,
                              const QString &bookFolder, ItemTable &items, QStringList &pages)
{
    const QString packageFolder = QFileInfo(packagePath).path();
    QXmlStreamReader reader(packageXml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.qualifiedName();
        if (name == u"item") {
            const QString id = attribute(reader, u"id");
            const QString href = attribute(reader, u"href");
            // Only a missing id is refused, while an empty href counts as a missing one.
            if (!hasAttribute(reader, u"id") || href.isEmpty()) {
                qCWarning(lcEpub) << "item without id or href in" << packagePath << "line"
                                  << reader.lineNumber();
                continue;
            }
            // The href is a plain path relative to the package file's folder.
            const QString path = resolveInside(bookFolder, packageFolder, href);
            if (path.isEmpty()) {
                qCWarning(lcEpub) << "item" << id << "leads outside the book:" << href;
                // An earlier item with this id goes too, so a later itemref finds nothing rather
                // than the page this item was to replace.
                items.remove(id);
                continue;
            }
            items.insert(id, path);
        } else if (name == u"itemref") {
            const QString idref = attribute(reader, u"idref");
            const auto item = items.constFind(idref);
            if (item == items.constEnd()) {
                qCWarning(lcEpub) << "itemref names no item:" << idref << "in" << packagePath;
                continue;
            }
            // The path is copied now, so a later item with the same id changes only the itemrefs
            // after it.
            pages << *item;
        }
    }
    logDamage(reader, packagePath);
}

// Checks the cleaned text of the path first, then the real location of an existing file, since a
// link inside the book may point out of it. With bookFolder /b and base /b/OPS, "../top.xhtml"
// gives /b/top.xhtml and passes; "../../x" gives /x and is refused.
QString EpubPackage::resolveInside(const QString &bookFolder, const QString &base, const QString &relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QChar(0)))
        return {};
    const QString root = QDir::cleanPath(QDir(bookFolder).absolutePath());
    const QString path = QDir::cleanPath(QDir(base).absolutePath() + QLatin1Char('/') + relative);
    // The added slash keeps /book2/a from counting as inside /book. It also refuses the book's
    // folder itself.
    if (!path.startsWith(root + QLatin1Char('/')))
        return {};
    const QFileInfo info(path);
    if (info.exists()) {
        // The root is made canonical as well: if the book's folder lies behind a link, comparing
        // with the plain root would refuse every existing file.
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        if (canonicalRoot.isEmpty() || !info.canonicalFilePath().startsWith(canonicalRoot + QLatin1Char('/')))
            return {};
    }
    return path;
}

std::optional<QStringList> EpubPackage::pagesInReadingOrder(const QString &bookFolder, QString *errorText)
{
    const QString containerPath = QDir(bookFolder).filePath(QStringLiteral("META-INF/container.xml"));
    QString why;
    const std::optional<QByteArray> container = readSmallFile(containerPath, &why);
    if (!container) {
        qCWarning(lcEpub) << "no container file in book" << bookFolder << why;
        if (errorText)
            *errorText = QCoreApplication::translate("EpubPackage", "The book has no container file.");
        return std::nullopt;
    }

    ItemTable items;
    QStringList pages;
    const QStringList rootFiles = rootFilePaths(*container);
    for (const QString &fullPath : rootFiles) {
        const QString packagePath = resolveInside(bookFolder, bookFolder, fullPath);
        if (packagePath.isEmpty()) {
            qCWarning(lcEpub) << "package file leads outside the book:" << fullPath;
            continue;
        }
        const std::optional<QByteArray> package = readSmallFile(packagePath, &why);
        if (!package) {
            qCWarning(lcEpub) << "cannot read package file" << packagePath << why;
            continue;
        }
        readPackage(*package, packagePath, bookFolder, items, pages);
    }
    qCDebug(lcEpub) << "pages of" << bookFolder << pages;
    // The list may be empty, for instance when no package file could be used; callers have to test
    // for that apart from nullopt.
    return pages;
}
