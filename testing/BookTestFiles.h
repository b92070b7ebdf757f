#pragma once
// Books made in the tests: PDFs written with QPdfWriter, one line of text per page (so the text is
// extractable, selectable and searchable).
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <algorithm>
#include <functional>
#include <utility>

// The text of page i of a test book: "Page <i+1> alpha beta gamma".
inline QString bookPageText(int page)
{
    return QStringLiteral("Page %1 alpha beta gamma").arg(page + 1);
}

// Writes `objects` as a PDF's objects 1..n with their cross-reference table; object 1 is the
// catalog. `trailer` adds entries to the trailer. False when the file cannot be written.
inline bool writePdfObjects(const QString &path, const QList<QByteArray> &objects,
                            const QByteArray &trailer = {})
{
    QByteArray file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(file.size());
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = file.size();
    file += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    file += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R" + trailer +
            " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

// Writes a PDF of `pages` letter pages, page i holding text(i); false when it cannot be written.
inline bool writeBook(const QString &path, int pages, const std::function<QString(int)> &text = bookPageText)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&writer))
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    p.setFont(font);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        p.drawText(QPointF(72, 100), text(i));
    }
    return p.end();
}

// Writes a one-page PDF whose page says `text`, encrypted for `password` with the standard
// security handler (40-bit RC4, revision 2), so that it opens only with that password. QPdfWriter
// cannot encrypt, so the file is put together here. False when it cannot be written.
inline bool writeProtectedBook(const QString &path, const QString &password,
                               const QString &text = QStringLiteral("Secret page alpha"))
{
    const auto rc4 = [](const QByteArray &key, const QByteArray &data) {
        unsigned char s[256];
        for (int i = 0; i < 256; ++i)
            s[i] = static_cast<unsigned char>(i);
        for (int i = 0, j = 0; i < 256; ++i) {
            j = (j + s[i] + static_cast<unsigned char>(key.at(i % key.size()))) & 0xff;
            std::swap(s[i], s[j]);
        }
        QByteArray out(data.size(), Qt::Uninitialized);
        for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
            i = (i + 1) & 0xff;
            j = (j + s[i]) & 0xff;
            std::swap(s[i], s[j]);
            out[n] = static_cast<char>(data.at(n) ^ s[(s[i] + s[j]) & 0xff]);
        }
        return out;
    };
    const auto md5 = [](const QByteArray &data) {
        return QCryptographicHash::hash(data, QCryptographicHash::Md5);
    };
    static const unsigned char kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                           0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                           0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    const auto padded = [](const QByteArray &pw) {
        return (pw.left(32) + QByteArray(reinterpret_cast<const char *>(kPad), 32)).left(32);
    };
    const QByteArray user = password.toLatin1();
    const QByteArray owner = "owner-" + user;
    const QByteArray id = md5(path.toUtf8());
    const qint32 permissions = -4; // everything allowed
    QByteArray p(4, 0);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((quint32(permissions) >> (8 * i)) & 0xff);
    const QByteArray o = rc4(md5(padded(owner)).left(5), padded(user));
    const QByteArray key = md5(padded(user) + o + p + id).left(5);
    const QByteArray u = rc4(key, QByteArray(reinterpret_cast<const char *>(kPad), 32));
    const auto objectKey = [&](int number) {
        QByteArray salt(5, 0);
        salt[0] = static_cast<char>(number & 0xff);
        salt[1] = static_cast<char>((number >> 8) & 0xff);
        salt[2] = static_cast<char>((number >> 16) & 0xff);
        return md5(key + salt).left(10);
    };

    const QByteArray content = "BT /F1 18 Tf 72 692 Td (" + text.toLatin1() + ") Tj ET";
    const QByteArray stream = rc4(objectKey(4), content);
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
            << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>"
            << "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream"
            << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
            << "<< /Filter /Standard /V 1 /R 2 /O <" + o.toHex() + "> /U <" + u.toHex() + "> /P " +
                   QByteArray::number(permissions) + " >>";
    return writePdfObjects(path, objects,
                           " /Encrypt " + QByteArray::number(objects.size()) + " 0 R /ID [<" + id.toHex() +
                               "> <" + id.toHex() + ">]");
}

// Writes a small PDF whose page tree is a cycle: the root's only kid is a node whose kids are the
// root and itself. The PDF engine spins on it for ever when it counts the pages. False when it
// cannot be written.
inline bool writeCyclicPageTreeBook(const QString &path)
{
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 1 >>",
    };
    return writePdfObjects(path, objects);
}

// Writes a PDF of `pages` short pages (400 x 64 points, so that a few fit in a pane at once),
// page i holding bookPageText(i) near its top; false when it cannot be written.
inline bool writeShortPageBook(const QString &path, int pages)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(400, 64), QPageSize::Point));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&writer))
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    p.setFont(font);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        p.drawText(QPointF(30, 34), bookPageText(i));
    }
    return p.end();
}

// Writes a PDF of `pages` letter pages, each a black bar as wide as its number, except the pages in
// `spinning`: each of those draws a form that draws another 20 times, three deep, the last a
// stroke of 50 curves, so that the engine renders it for minutes. False when it cannot be written.
inline bool writeBookWithSpinningPages(const QString &path, int pages, const QList<int> &spinning)
{
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages >>"};
    QByteArray curves = "0.5 w";
    for (int i = 0; i < 50; ++i)
        curves += " " + QByteArray::number(i % 300) + " " + QByteArray::number(i % 400) + " m " +
                  QByteArray::number(i * 7 % 600) + " " + QByteArray::number(i * 3 % 700) + " " +
                  QByteArray::number(i * 5 % 500) + " " + QByteArray::number(i * 11 % 790) + " " +
                  QByteArray::number(i * 13 % 600) + " " + QByteArray::number(i * 17 % 790) + " c S";
    const auto stream = [](const QByteArray &dictionary, const QByteArray &content) {
        return "<< " + dictionary + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" +
               content + "\nendstream";
    };
    const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
    QByteArray drawTwenty;
    for (int i = 0; i < 20; ++i)
        drawTwenty += "/F Do ";
    objects.append(stream(form, curves));
    for (int level = 0; level < 2; ++level)
        objects.append(stream(form + " /Resources << /XObject << /F " + QByteArray::number(objects.size()) +
                                  " 0 R >> >>",
                              drawTwenty));
    const QByteArray topForm = QByteArray::number(objects.size());
    QByteArray kids;
    for (int page = 0; page < pages; ++page) {
        const bool spins = spinning.contains(page);
        const QByteArray content =
            spins ? drawTwenty : "0 g 72 700 " + QByteArray::number(10 * (page + 1)) + " 20 re f";
        objects.append(stream({}, content));
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       QByteArray::number(objects.size()) + " 0 R" +
                       (spins ? " /Resources << /XObject << /F " + topForm + " 0 R >> >>" : QByteArray()) +
                       " >>");
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return writePdfObjects(path, objects);
}

// Writes a PDF of `pages` letter pages that all show one line of text from one shared content
// stream, in a page tree of at most 1000 kids per node: a book of very many pages in a few bytes
// each. False when it cannot be written.
inline bool writeManyPageBook(const QString &path, int pages)
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (A page of a very long book) Tj ET";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        QByteArray(), // the root of the page tree, below
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    constexpr int kKids = 1000;
    QByteArray nodes;
    for (int first = 0; first < pages; first += kKids) {
        const int node = int(objects.size()) + 1;
        const int count = std::min(kKids, pages - first);
        objects.append(QByteArray());
        QByteArray kids;
        for (int i = 0; i < count; ++i) {
            kids += QByteArray::number(objects.size() + 1) + " 0 R ";
            objects.append("<< /Type /Page /Parent " + QByteArray::number(node) + " 0 R /Contents 3 0 R >>");
        }
        objects[node - 1] =
            "<< /Type /Pages /Parent 2 0 R /Count " + QByteArray::number(count) + " /Kids [" + kids + "] >>";
        nodes += QByteArray::number(node) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Count " +
                 QByteArray::number(pages) + " /Kids [" + nodes + "] >>";
    return writePdfObjects(path, objects);
}

// Writes a PDF whose page tree names one letter page `pages` times over: a file of a few bytes a
// page that claims as many pages as it likes. False when it cannot be written.
inline bool writeOnePageNamedOften(const QString &path, int pages)
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (The same page again) Tj ET";
    QByteArray kids;
    kids.reserve(qsizetype(pages) * 6);
    for (int i = 0; i < pages; ++i)
        kids += "3 0 R ";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 "
        "R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return writePdfObjects(path, objects);
}
