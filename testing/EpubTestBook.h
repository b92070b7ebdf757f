#pragma once
// Books made in code for the ePub tests: a small writer of stored zip files (with the Unix mode of
// each entry, so symbolic-link entries can be made) and the files of a minimal book. Header only.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>
#include <zlib.h>

namespace epubtest {

struct ZipItem
{
    QByteArray name;
    QByteArray data;
    quint32 unixMode = 0100644; // 0120777 makes a symbolic link whose target is data
};

inline void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

inline void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// A zip file of stored entries, written as a zip tool writes one made on Unix.
inline QByteArray storedZip(const QList<ZipItem> &items)
{
    QByteArray out;
    QByteArray directory;
    for (const ZipItem &item : items) {
        const quint32 crc =
            quint32(crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef *>(item.data.constData()),
                          uInt(item.data.size())));
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(item.data.size()));
        put32(out, quint32(item.data.size()));
        put16(out, quint16(item.name.size()));
        put16(out, 0);
        out += item.name;
        out += item.data;

        put32(directory, 0x02014b50);
        put16(directory, 0x031e); // made on Unix
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(item.data.size()));
        put32(directory, quint32(item.data.size()));
        put16(directory, quint16(item.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, item.unixMode << 16);
        put32(directory, offset);
        directory += item.name;
    }
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(items.size()));
    put16(out, quint16(items.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray container(const QByteArray &packagePath = "OEBPS/content.opf")
{
    return "<?xml version=\"1.0\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "<rootfiles><rootfile full-path=\"" +
           packagePath +
           "\" media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
           "</container>\n";
}

// A package file with the given manifest and spine elements.
inline QByteArray package(const QByteArray &manifest, const QByteArray &spine)
{
    return "<?xml version=\"1.0\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">\n"
           "<metadata/><manifest>" +
           manifest + "</manifest>\n<spine>" + spine + "</spine>\n</package>\n";
}

// A chapter whose text holds marker and, with lines, that many further lines (a long page).
inline QByteArray chapter(const QByteArray &marker, int lines = 0, const QByteArray &extra = {})
{
    QByteArray html = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" + marker +
                      "</title></head><body><h1>" + marker + "</h1>" + extra;
    for (int i = 0; i < lines; ++i)
        html += "<p>" + marker + " line " + QByteArray::number(i) + "</p>";
    return html + "</body></html>";
}

// The book the converter tests start from: two chapters, the reading order not the manifest's; the
// first page to read is long (it finishes after the second).
inline QList<ZipItem> twoChapterBook()
{
    return {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", container()},
        {"OEBPS/content.opf",
         package("<item id=\"c2\" href=\"text/two.xhtml\" media-type=\"application/xhtml+xml\"/>"
                 "<item id=\"c1\" href=\"text/one.xhtml\" media-type=\"application/xhtml+xml\"/>",
                 "<itemref idref=\"c1\"/><itemref idref=\"c2\"/>")},
        {"OEBPS/text/one.xhtml", chapter("CHAPTERONE", 200)},
        {"OEBPS/text/two.xhtml", chapter("CHAPTERTWO")},
    };
}

// A book of the given number of chapters in manifest order, each with lines lines.
inline QList<ZipItem> manyChapterBook(int chapters, int lines)
{
    QByteArray manifest;
    QByteArray spine;
    QList<ZipItem> items{{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", container()}};
    for (int i = 0; i < chapters; ++i) {
        const QByteArray id = "c" + QByteArray::number(i);
        manifest += "<item id='" + id + "' href='text/" + id + ".xhtml'/>";
        spine += "<itemref idref='" + id + "'/>";
        items.append({"OEBPS/text/" + id + ".xhtml", chapter("CHAPTER" + QByteArray::number(i), lines)});
    }
    items.append({"OEBPS/content.opf", package(manifest, spine)});
    return items;
}

} // namespace epubtest
