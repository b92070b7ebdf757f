#include "NotePrintOperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

#include "Background.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "PageSheet.h"
#include "PaperPrintPages.h"

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("NotePrinting", text);
}

} // namespace

NotePrintOperation::NotePrintOperation(NotePage *page, QList<QRectF> sheets)
    : m_page(page), m_sheets(std::move(sheets))
{
    m_printer.setCreator(QCoreApplication::applicationName());
}

bool NotePrintOperation::runOperation(QString *errorText)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    const bool range = m_printer.printRange() == QPrinter::PageRange;
    const int from = range ? m_printer.fromPage() : 1;
    const int to = range ? m_printer.toPage() : 0;
    if (m_printer.outputFormat() == QPrinter::PdfFormat && !m_printer.outputFileName().isEmpty())
        return printToPdfFile(from, to, &why);
    return printToPrinter(from, to, &why);
}

bool NotePrintOperation::render(QPagedPaintDevice *device, QPainter *painter, int fromPage, int toPage)
{
    const int count = pageCount();
    const int first = std::clamp(fromPage, 1, std::max(1, count));
    const int last = toPage <= 0 ? count : std::min(toPage, count);
    // Paper units are points; the device counts in its own resolution.
    const double pointToDevice = device->logicalDpiY() / 72.0;
    const QRectF paintRect = device->pageLayout().paintRectPixels(device->logicalDpiY());
    const QRectF fullRect = device->pageLayout().fullRectPixels(device->logicalDpiY());
    // The painter's origin is the paint rectangle's corner; the content sits ContentMargin points
    // from the sheet's edge, or at the paint rectangle when the printer's margins are wider.
    const double dx = std::max(0.0, ContentMargin * pointToDevice - (paintRect.left() - fullRect.left()));
    const double dy = std::max(0.0, ContentMargin * pointToDevice - (paintRect.top() - fullRect.top()));
    PaperPrintPages ownPages(m_page->bg()->pdfView(), nullptr);
    PaperPrintPages &paperPages = m_paperPages ? *m_paperPages : ownPages;
    for (int page = first; page <= last; ++page) {
        if (page > first && !device->newPage())
            return false;
        const QRectF sheet = m_sheets.at(page - 1);
        if (page == 1 && !m_heading.isEmpty())
            drawHeading(*painter, dx, dy, pointToDevice, paintRect.width() - 2 * dx);
        painter->save();
        painter->translate(dx, dy);
        painter->scale(ContentScale * pointToDevice, ContentScale * pointToDevice);
        painter->translate(0, -sheet.top());
        PageSheet::draw(*painter, PageSheet::of(*m_page), sheet, ContentScale * PaperImageDpi / 72.0,
                        paperPages.images());
        painter->restore();
        if (paperPages.isCancelled())
            return false;
    }
    return true;
}

void NotePrintOperation::drawHeading(QPainter &painter, double dx, double dy, double pointToDevice,
                                     double width) const
{
    // In the band above the content, ending HeadingGap points above it (or at the top of what the
    // printer can print), cut to the width of the content.
    QFont font = painter.font();
    font.setPointSizeF(HeadingSize);
    font.setBold(true);
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font, painter.device());
    const double bottom = std::max(metrics.height(), dy - HeadingGap * pointToDevice);
    const QRectF band(dx, bottom - metrics.height(), std::max(0.0, width), metrics.height());
    painter.drawText(band, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                     metrics.elidedText(m_heading, Qt::ElideRight, band.width()));
    painter.restore();
}

// Sheets to a PDF file: written beside it and put in its place once complete, so a failed run
// leaves whatever the file held.
bool NotePrintOperation::printToPdfFile(int from, int to, QString *errorText)
{
    const QPrinter &settings = m_printer;
    const QString path = settings.outputFileName();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcNote) << "PDF not written" << path << file.errorString();
        *errorText = tr("The file “%1” could not be written: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    QPdfWriter writer(&file);
    writer.setPageLayout(settings.pageLayout());
    writer.setResolution(settings.resolution());
    writer.setTitle(settings.docName());
    writer.setCreator(settings.creator());
    QPainter painter;
    bool drawn = painter.begin(&writer);
    if (drawn) {
        drawn = render(&writer, &painter, from, to);
        drawn = painter.end() && drawn;
    }
    if (m_paperPages && m_paperPages->isCancelled()) {
        file.cancelWriting();
        errorText->clear();
        return false;
    }
    if (!drawn) {
        file.cancelWriting();
        qCWarning(lcNote) << "PDF sheets not drawn" << path;
        *errorText = tr("The pages could not be drawn into “%1”.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcNote) << "PDF not written" << path << file.errorString();
        *errorText = tr("The file “%1” could not be written: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

bool NotePrintOperation::printToPrinter(int from, int to, QString *errorText)
{
    QPrinter &printer = m_printer;
    QPainter painter;
    if (!painter.begin(&printer)) {
        qCWarning(lcNote) << "printer not opened" << printer.printerName();
        *errorText = tr("The printer “%1” could not be opened.").arg(printer.printerName());
        return false;
    }
    const bool drawn = render(&printer, &painter, from, to);
    if (m_paperPages && m_paperPages->isCancelled()) {
        printer.abort();
        painter.end();
        errorText->clear();
        return false;
    }
    if (!painter.end() || !drawn) {
        qCWarning(lcNote) << "print job failed" << printer.printerName();
        *errorText = tr("The printer “%1” did not take every page.").arg(printer.printerName());
        return false;
    }
    return true;
}
