#include "PDFMaker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "Background.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "PageSheet.h"
#include "PaperPrintPages.h"
#include "PrintingCopy.h"
#include "PropertyList.h"
#include "RichTextView.h"

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PDFMaker", text);
}

// Device units per inch of the writer: fine enough that glyphs keep the places the layout gave them.
constexpr double PrintResolution = 1200.0;
// Resolution of PDF paper pages put on the page.
constexpr double PaperImageDpi = 300.0;
// Baselines of the title and the location above the paper, points.
constexpr double TitleBaseline = 30.0;
constexpr double LocationBaseline = 8.0;

QFont sizedFont(int size)
{
    QFont font = QApplication::font();
    font.setPixelSize(size);
    return font;
}

// The lowest point of the ink, in paper coordinates; 0 without strokes.
double inkBottom(Drawing *drawing)
{
    if (!drawing)
        return 0;
    const InkGeometry &geometry = drawing->model().geometry();
    double bottom = 0;
    for (const DrawingPacket *stroke : drawing->model().strokes()) {
        if (stroke->eraser() || stroke->connectedSpots().isEmpty())
            continue;
        const double reach = stroke->lineWidth() * geometry.scale / 2;
        bottom = std::max(bottom, drawing->y() + geometry.inkToView(stroke->extremes()).bottom() + reach);
    }
    return bottom;
}

} // namespace

int PDFMaker::fittingSize(const QString &text, int largest, double room)
{
    for (int size = largest; size > 1; --size) {
        if (QFontMetricsF(sizedFont(size)).horizontalAdvance(text) <= room)
            return size;
    }
    return 1;
}

void PDFMaker::addPDFTitleLocationToHeightWidth(const QString &title, const QString &location, QPainter &to,
                                                double height, double width)
{
    // Placed as in the file's own coordinates (y up from the page's bottom edge, the paper's top
    // at `height`), then turned to the painter's. The text is set at its printed size with only
    // the translation left: PDF readers piece words together badly from a small font magnified by
    // the page transform.
    const double pageHeight = height + TitleBand;
    const QTransform world = to.worldTransform();
    const double scale = world.m11();
    const auto draw = [&](const QString &text, int largest, double baselineAbovePaper) {
        if (text.isEmpty())
            return;
        const int size = fittingSize(text, largest, width - TitleRoom);
        const double x = std::max(0.0, (width - QFontMetricsF(sizedFont(size)).horizontalAdvance(text)) / 2);
        const double yUp = height + baselineAbovePaper;
        QFont font = QApplication::font();
        font.setPixelSize(std::max(1, int(std::lround(size * scale))));
        to.setFont(font);
        to.drawText(QPointF(x * scale, (pageHeight - yUp) * scale), text);
    };
    to.save();
    to.setWorldTransform(QTransform::fromTranslate(world.dx(), world.dy()));
    to.setPen(Qt::black);
    draw(title, TitleSize, TitleBaseline);
    draw(location, LocationSize, LocationBaseline);
    to.restore();
}

bool PDFMaker::makePDFAtPathUsingDrawingTextBackgroundTitleLocation(
    const QString &path, Drawing *drawing, RichTextView *text, Background *background, const QString &title,
    const QString &location, QString *errorText, PaperPrintPages *paperPages)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    if (!text || !background) {
        why = tr("The note has no page to write.");
        return false;
    }
    const double width = text->width();
    const double height = std::max(double(background->height()), inkBottom(drawing));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcNote) << "PDF not written" << path << file.errorString();
        why = tr("The file “%1” could not be written: %2")
                  .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    QPdfWriter writer(&file);
    writer.setResolution(int(PrintResolution));
    writer.setPageSize(QPageSize(QSizeF(width, height + TitleBand), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(title);
    writer.setCreator(QCoreApplication::applicationName());
    QPainter painter;
    if (!painter.begin(&writer)) {
        file.cancelWriting();
        qCWarning(lcNote) << "PDF page not begun" << path;
        why = tr("The page could not be drawn into “%1”.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Drawn in points.
    painter.scale(PrintResolution / 72.0, PrintResolution / 72.0);
    painter.fillRect(QRectF(0, 0, width, TitleBand), Qt::white);
    addPDFTitleLocationToHeightWidth(title, location, painter, height, width);
    painter.translate(0, TitleBand);
    PaperPrintPages ownPages(background->pdfView(), nullptr);
    PaperPrintPages &pages = paperPages ? *paperPages : ownPages;
    PageSheet::draw(painter, PageSheet::withPaper(background, text, drawing), QRectF(0, 0, width, height),
                    PaperImageDpi / 72.0, pages.images());
    if (pages.isCancelled()) {
        painter.end();
        file.cancelWriting();
        why.clear();
        return false;
    }
    if (!painter.end() || !file.commit()) {
        qCWarning(lcNote) << "PDF not written" << path << file.errorString();
        why = tr("The file “%1” could not be written: %2")
                  .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

bool PDFMaker::makePDFAtPathWithMetadata(const QString &path, const QVariantMap &metadata, QString *errorText)
{
    // The property list is read the way a note reads its working folder, in a folder of its own.
    QTemporaryDir folder;
    QString why;
    const QString record = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                           QStringLiteral(".xml"));
    // Lined paper unless the note says otherwise.
    QVariantMap note = metadata;
    if (!note.contains(QStringLiteral("backgroundStyle")))
        note.insert(QStringLiteral("backgroundStyle"), qint64(Background::Lined));
    if (!folder.isValid() || !PropertyList::writeFile(record, note, &why)) {
        qCWarning(lcNote) << "note record for the PDF not written" << record << why;
        if (errorText)
            *errorText = tr("The note could not be prepared for the PDF.");
        return false;
    }
    PrintingCopy copy;
    if (!copy.loadContentsOfFolder(folder.path(), errorText))
        return false;
    NotePage &page = copy.page();
    PaperPrintPages paperPages(page.bg()->pdfView(), nullptr);
    if (paperPages.waitForPaper())
        copy.forceUpdateOfTextForPrinting();
    return makePDFAtPathUsingDrawingTextBackgroundTitleLocation(
        path, page.drawing(), page.playText(), page.bg(), metadata.value(QStringLiteral("title")).toString(),
        metadata.value(QStringLiteral("location")).toString(), errorText, &paperPages);
}
