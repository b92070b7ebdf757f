#include "PDFPrinter.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cmath>

#include "Drawing.h"
#include "MPDFDocument.h"
#include "PDFPaneView.h"
#include "PanesLog.h"

int PDFPrinter::knowsPageRange() const
{
    const int n = m_target ? m_target->pageCount() : 0;
    qCDebug(lcPanes) << "Telling it there are" << n << "pages";
    return n;
}

QRectF PDFPrinter::rectForPage(int n) const
{
    if (!m_target || !m_target->document() || n < 1 || n > m_target->pageCount())
        return {};
    return QRectF(QPointF(0, 0), m_target->document()->pagePointSize(n - 1));
}

void PDFPrinter::drawRect(QPainter &painter, int n, const QRectF &target)
{
    const QRectF page = rectForPage(n);
    if (page.isEmpty())
        return;
    const int index = n - 1;
    const double scale = target.width() / page.width();
    // The page at the printer's resolution (at least 300 dpi), its highlights over it.
    painter.save();
    const QSize pixels(int(std::ceil(page.width() / 72.0 * kDotsPerInch)),
                       int(std::ceil(page.height() / 72.0 * kDotsPerInch)));
    const QImage image = m_target->document()->render(index, pixels);
    painter.fillRect(target, Qt::white);
    painter.drawImage(target, image);
    m_target->paintOverlayForOutput(painter, index, target, scale, false);
    drawInvisibleText(painter, index, scale, target);
    painter.restore();

    // The page's ink in page coordinates, whatever the zoom on screen.
    if (Drawing *ink = m_target->drawingForPage(index)) {
        const float screenScale = ink->scale();
        ink->setScale(1.0f);
        painter.save();
        painter.translate(target.topLeft());
        painter.scale(scale, scale);
        ink->printInRect(painter, page);
        painter.restore();
        ink->setScale(screenScale);
    }
}

void PDFPrinter::drawInvisibleText(QPainter &painter, int page, double scale, const QRectF &target)
{
    // Each word of the page's text where the page shows it, sized to its box.
    MPDFDocument *document = m_target->document();
    const QString text = document->getAllText(page).text();
    painter.save();
    // Nearly transparent rather than transparent: a fully transparent pen writes no text at all.
    painter.setPen(QColor(255, 255, 255, 1));
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString word = text.mid(i, end - i);
        const QRectF box = document->getSelectionAtIndex(page, int(i), int(end - i)).boundingRectangle();
        i = end;
        const QRectF at(target.topLeft() + box.topLeft() * scale, box.size() * scale);
        if (at.height() <= 0 || at.width() <= 0)
            continue;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(std::max(1, int(at.height() * 0.8)));
        const double natural = QFontMetricsF(font).horizontalAdvance(word);
        if (natural > 0)
            font.setStretch(std::clamp(int(100.0 * at.width() / natural), 1, 4000));
        painter.setFont(font);
        painter.drawText(at, Qt::AlignLeft | Qt::AlignVCenter, word);
    }
    painter.restore();
}

bool PDFPrinter::printOn(QPagedPaintDevice &device, QString *errorText)
{
    const int n = knowsPageRange();
    if (n <= 0) {
        if (errorText)
            *errorText = QObject::tr("The book has no pages to print.");
        return false;
    }
    device.setPageLayout(
        QPageLayout(QPageSize(rectForPage(1).size(), QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&device)) {
        if (errorText)
            *errorText = QObject::tr("The printer could not be started.");
        return false;
    }
    for (int page = 1; page <= n; ++page) {
        qCDebug(lcPanes) << "Rect for page" << page;
        if (page > 1) {
            device.setPageLayout(QPageLayout(QPageSize(rectForPage(page).size(), QPageSize::Point),
                                             QPageLayout::Portrait, QMarginsF()));
            device.newPage();
        }
        // The painter works in device pixels: the page fills the printed page.
        const QRectF target(QPointF(0, 0), QSizeF(painter.viewport().size()));
        drawRect(painter, page, target);
    }
    return painter.end();
}

bool PDFPrinter::printToPdfFile(const QString &path, QString *errorText)
{
    // Written into a temporary file beside the destination, then moved over it whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        qCWarning(lcPanes) << "print file cannot be written" << path << out.errorString();
        if (errorText)
            *errorText = out.errorString();
        return false;
    }
    bool ok = false;
    {
        QPdfWriter writer(&out);
        writer.setResolution(kDotsPerInch);
        writer.setCreator(QStringLiteral("Tonequill"));
        ok = printOn(writer, errorText);
    }
    if (!ok) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        qCWarning(lcPanes) << "print file not written" << path << out.errorString();
        if (errorText)
            *errorText = out.errorString();
        return false;
    }
    return true;
}
