/*
 * Puts a note's sheets on a printer or into a PDF file through one painter that stays active
 * between calls. The calls have to come in order: begin(), then beginSheet() and endSheet() around
 * the drawing of each sheet, then finish(), or cancel() to give up. begin() picks the route from
 * the printer's settings and fixes the sheet range. m_file is held only on the file route, and the
 * later calls tell the two routes apart by it.
 */
#include "NotePrintOperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

#include "NoteLog.h"
#include "NotePage.h"
#include "PrintView.h"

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

NotePrintOperation::~NotePrintOperation()
{
    // An active painter means a begun run was neither finished nor cancelled; cancel() ends it
    // while its device still exists.
    if (m_painter.isActive())
        cancel();
}

PageSheet::Views NotePrintOperation::views() const
{
    return PageSheet::of(*m_page);
}

void NotePrintOperation::pageLaidOut()
{
    m_sheets = PrintView(m_page).sheets();
}

bool NotePrintOperation::toFile() const
{
    return m_printer.outputFormat() == QPrinter::PdfFormat && !m_printer.outputFileName().isEmpty();
}

bool NotePrintOperation::begin(QString *errorText)
{
    const bool range = m_printer.printRange() == QPrinter::PageRange;
    const int count = pageCount();
    // max(1, count) keeps std::clamp's upper bound from falling below its lower one. Asking for 2
    // to 5 of 3 sheets gives 2 and 3, and an end of 0 means the last sheet. With no sheets the
    // result is 1 and 0, an empty run.
    m_first = std::clamp(range ? m_printer.fromPage() : 1, 1, std::max(1, count));
    m_last = range && m_printer.toPage() > 0 ? std::min(m_printer.toPage(), count) : count;
    m_sheetBegun = false;
    if (!toFile()) {
        if (!m_painter.begin(&m_printer)) {
            qCWarning(lcNote) << "printer not opened" << m_printer.printerName();
            *errorText = tr("The printer “%1” could not be opened.").arg(m_printer.printerName());
            return false;
        }
        m_device = &m_printer;
        return true;
    }
    // Sheets to a PDF file: written beside it and put in its place once complete, so a failed or
    // cancelled run leaves whatever the file held.
    const QString path = m_printer.outputFileName();
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        qCWarning(lcNote) << "PDF not written" << path << m_file->errorString();
        *errorText = tr("The file “%1” could not be written: %2")
                         .arg(QDir::toNativeSeparators(path), m_file->errorString());
        m_file.reset();
        return false;
    }
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    // Set before the painter begins, so that the first page already has this layout and
    // beginSheet() reads the printer's resolution from m_device.
    m_writer->setPageLayout(m_printer.pageLayout());
    m_writer->setResolution(m_printer.resolution());
    m_writer->setTitle(m_printer.docName());
    m_writer->setCreator(m_printer.creator());
    if (!m_painter.begin(m_writer.get())) {
        qCWarning(lcNote) << "PDF sheets not begun" << path;
        *errorText = tr("The pages could not be drawn into “%1”.").arg(QDir::toNativeSeparators(path));
        m_writer.reset();
        m_file->cancelWriting();
        m_file.reset();
        return false;
    }
    m_device = m_writer.get();
    return true;
}

QList<QRectF> NotePrintOperation::sheetsToDraw() const
{
    // Without the test, a range of 3 to 1 would ask mid() for -1 sheets, which it takes as
    // everything to the end.
    return m_last >= m_first ? m_sheets.mid(m_first - 1, m_last - m_first + 1) : QList<QRectF>();
}

double NotePrintOperation::paperScale() const
{
    // Pixels per paper unit: a unit is 0.6557 points, and times 300 / 72 that makes about 2.73.
    return ContentScale * PaperImageDpi / 72.0;
}

bool NotePrintOperation::beginSheet(int index, QString *errorText)
{
    // The painter's begin() already opened the first page, so only later sheets ask for a new one;
    // asking for the first as well would leave a blank page in front.
    if (m_device && m_sheetBegun && !m_device->newPage()) {
        if (m_file) {
            qCWarning(lcNote) << "PDF sheet not begun" << m_file->fileName();
            *errorText = tr("The pages could not be drawn into “%1”.")
                             .arg(QDir::toNativeSeparators(m_file->fileName()));
        } else {
            qCWarning(lcNote) << "printer took no new sheet" << m_printer.printerName();
            *errorText = tr("The printer “%1” did not take every page.").arg(m_printer.printerName());
        }
        return false;
    }
    if (!m_device)
        return false;
    m_sheetBegun = true;
    // Paper units are points; the device counts in its own resolution.
    const double pointToDevice = m_device->logicalDpiY() / 72.0;
    const QRectF paintRect = m_device->pageLayout().paintRectPixels(m_device->logicalDpiY());
    const QRectF fullRect = m_device->pageLayout().fullRectPixels(m_device->logicalDpiY());
    // The painter's origin is the paint rectangle's corner; the content sits ContentMargin points
    // from the sheet's edge, or at the paint rectangle when the printer's margins are wider.
    const double dx = std::max(0.0, ContentMargin * pointToDevice - (paintRect.left() - fullRect.left()));
    // At 600 dpi ContentMargin is about 458 pixels: a printer margin of 100 leaves 358 to add, one
    // of 500 leaves 0.
    const double dy = std::max(0.0, ContentMargin * pointToDevice - (paintRect.top() - fullRect.top()));
    // index counts within the printed range, sheetNumber within the whole note. When printing
    // starts at sheet 2, index 0 is m_sheets.at(1), and no heading is drawn because sheet 1 is not
    // in the run.
    const int sheetNumber = m_first + index;
    if (sheetNumber == 1 && !m_heading.isEmpty())
        drawHeading(dx, dy, pointToDevice, paintRect.width() - 2 * dx);
    const QRectF sheet = m_sheets.at(sheetNumber - 1);
    // Undone by endSheet(), so the next sheet starts again from the untransformed painter.
    m_painter.save();
    m_painter.translate(dx, dy);
    m_painter.scale(ContentScale * pointToDevice, ContentScale * pointToDevice);
    // Acts on a point before the scale and the margin do. With a sheet top of 800, y 900 becomes
    // 100, then about 546 at 600 dpi, and dy is added last.
    m_painter.translate(0, -sheet.top());
    return true;
}

void NotePrintOperation::endSheet()
{
    m_painter.restore();
}

void NotePrintOperation::drawHeading(double dx, double dy, double pointToDevice, double width)
{
    // In the band above the content, ending HeadingGap points above it (or at the top of what the
    // printer can print), cut to the width of the content.
    QFont font = m_painter.font();
    font.setPointSizeF(HeadingSize);
    font.setBold(true);
    m_painter.save();
    m_painter.setFont(font);
    m_painter.setPen(Qt::black);
    // Measured for the painter's device, so the height comes in its pixels and not the screen's.
    const QFontMetricsF metrics(font, m_painter.device());
    const double bottom = std::max(metrics.height(), dy - HeadingGap * pointToDevice);
    const QRectF band(dx, bottom - metrics.height(), std::max(0.0, width), metrics.height());
    m_painter.drawText(band, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                       metrics.elidedText(m_heading, Qt::ElideRight, band.width()));
    m_painter.restore();
}

bool NotePrintOperation::finish(QString *errorText)
{
    const bool drawn = m_painter.end();
    m_device = nullptr;
    if (!m_file) {
        if (!drawn) {
            qCWarning(lcNote) << "print job failed" << m_printer.printerName();
            *errorText = tr("The printer “%1” did not take every page.").arg(m_printer.printerName());
        }
        return drawn;
    }
    const QString path = m_file->fileName();
    m_writer.reset();
    // The writer has to go before the file it writes to. Moving the file out empties m_file
    // whatever the outcome, so a later cancel() finds nothing to undo.
    const std::unique_ptr<QSaveFile> file = std::move(m_file);
    if (!drawn) {
        file->cancelWriting();
        qCWarning(lcNote) << "PDF sheets not drawn" << path;
        *errorText = tr("The pages could not be drawn into “%1”.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!file->commit()) {
        qCWarning(lcNote) << "PDF not written" << path << file->errorString();
        *errorText = tr("The file “%1” could not be written: %2")
                         .arg(QDir::toNativeSeparators(path), file->errorString());
        return false;
    }
    return true;
}

void NotePrintOperation::cancel()
{
    m_device = nullptr;
    if (!m_file) {
        if (m_painter.isActive()) {
            // Aborted before the painter ends, since ending it would complete the job and let it
            // print.
            m_printer.abort();
            m_painter.end();
        }
        return;
    }
    if (m_painter.isActive())
        m_painter.end();
    m_writer.reset();
    m_file->cancelWriting();
    m_file.reset();
}
