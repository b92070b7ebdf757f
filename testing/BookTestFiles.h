#pragma once
// Books made in the tests: PDFs written with QPdfWriter, one line of text per page (so the text is
// extractable, selectable and searchable).
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <functional>

// The text of page i of a test book: "Page <i+1> alpha beta gamma".
inline QString bookPageText(int page)
{
    return QStringLiteral("Page %1 alpha beta gamma").arg(page + 1);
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
