#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Reads an unpacked ePub book for its pages in reading order: "META-INF/container.xml" names the
// package files ("rootfile" elements, attribute "full-path", relative to the book's top folder);
// each package file names its items ("item": "id", "href" relative to the package file's folder)
// and its reading order ("itemref": "idref"). Element and attribute names are compared as written,
// without namespace processing, so a prefixed "opf:item" is not an item. One item table serves all
// package files, in the order the container names them; an itemref sees only the items read before
// it, and an item read later under the same id replaces the earlier one. Every path is kept only
// when it stays inside the book's folder. Pure functions over files and bytes; any thread.
class EpubPackage
{
public:
    // Items read so far: id to the item's full path (inside the book).
    using ItemTable = QHash<QString, QString>;

    // The "full-path" attributes of the container's "rootfile" elements, in document order, as
    // written. Damaged XML gives the elements before the damage.
    static QStringList rootFilePaths(const QByteArray &containerXml);

    // Reads one package file (bytes of packagePath, a file inside bookFolder): its items go into
    // items, the full path of each itemref's item is appended to pages. An itemref whose id names
    // no item read before it, an item without "id" or "href" and an href that leads outside
    // bookFolder are skipped with a log line.
    static void readPackage(const QByteArray &packageXml, const QString &packagePath,
                            const QString &bookFolder, ItemTable &items, QStringList &pages);

    // base joined with the relative path, cleaned; empty when relative is empty or absolute, or the
    // result is not below bookFolder (symbolic links resolved where the file exists).
    static QString resolveInside(const QString &bookFolder, const QString &base, const QString &relative);

    // The pages of the unpacked book in bookFolder in reading order (full paths; an item named
    // twice comes twice). nullopt with errorText when the book has no readable container file.
    // The pages may name files that do not exist.
    static std::optional<QStringList> pagesInReadingOrder(const QString &bookFolder,
                                                          QString *errorText = nullptr);
};
