#include "PDFMaker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "Background.h"
#include "Drawing.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "PageSheet.h"
#include "PdfExportTarget.h"
#include "PrintingCopy.h"
#include "PropertyList.h"
#include "RichTextView.h"

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PDFMaker", text);
}

// Baselines of the title and the location above the paper, points.
constexpr double TitleBaseline = 30.0;
constexpr double LocationBaseline = 8.0;

QFont sizedFont(int size)
{
    QFont font = QApplication::font();
    font.setPixelSize(size);
    return font;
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
    const QString &location, QString *errorText, const MPDFView::PageImages &paperImages)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    PdfExportTarget target(PageSheet::withPaper(background, text, drawing), path, title, location);
    if (!target.begin(&why))
        return false;
    target.beginSheet(0, &why);
    PageSheet::draw(target.painter(), target.views(), target.sheetsToDraw().constFirst(), target.paperScale(),
                    paperImages);
    target.endSheet();
    return target.finish(&why);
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
    // The record names no paper file that the folder holds, so there is no PDF paper to render.
    NotePage &page = copy.page();
    return makePDFAtPathUsingDrawingTextBackgroundTitleLocation(
        path, page.drawing(), page.playText(), page.bg(), metadata.value(QStringLiteral("title")).toString(),
        metadata.value(QStringLiteral("location")).toString(), errorText);
}
