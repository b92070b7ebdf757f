/*
 * Writes a note page as a PDF of one tall page: a title band with the paper below it. begin()
 * measures the page and opens file, writer and painter; each sheet is then drawn between
 * beginSheet() and endSheet(), and finish() or cancel() ends the export. Output goes through a
 * QSaveFile, so the file at the target path is replaced only when finish() commits. Painter,
 * writer and file are released in that order, because each writes through the next.
 */
#include "PdfExportTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QMarginsF>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSizeF>
#include <QTextEdit>
#include <algorithm>

#include "Background.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "NoteLog.h"
#include "PDFMaker.h"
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
        // Half the drawn line width reaches below the stroke's extremes: a width of 4 at scale 1.5
        // adds 3.
        const double reach = stroke->lineWidth() * geometry.scale / 2;
        bottom = std::max(bottom, drawing->y() + geometry.inkToView(stroke->extremes()).bottom() + reach);
    }
    return bottom;
}

} // namespace

PdfExportTarget::PdfExportTarget(const PageSheet::Views &views, const QString &path, const QString &title,
                                 const QString &location)
    : m_views(views), m_path(path), m_title(title), m_location(location)
{
}

// A painter still active means that begin() succeeded and neither finish() nor cancel() followed,
// so the unfinished file is discarded.
PdfExportTarget::~PdfExportTarget()
{
    if (m_painter.isActive())
        cancel();
}

// Sets m_width and m_height, which the sheet functions rely on. A failure undoes what was opened,
// so that the object holds no half-open file; errorText must not be null.
bool PdfExportTarget::begin(QString *errorText)
{
    if (!m_views.pageText || !m_views.paper) {
        *errorText = tr("The note has no page to write.");
        return false;
    }
    m_width = m_views.pageText->width();
    // Ink may reach below the paper's end, and the page grows to hold it.
    m_height = std::max(double(m_views.paper->height()), inkBottom(m_views.ink));
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        qCWarning(lcNote) << "PDF not written" << m_path << m_file->errorString();
        *errorText = tr("The file “%1” could not be written: %2")
                         .arg(QDir::toNativeSeparators(m_path), m_file->errorString());
        m_file.reset();
        return false;
    }
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    m_writer->setResolution(int(PrintResolution));
    // One paper unit becomes one point, so the PDF page has the paper's own width, and its height
    // plus the title band.
    m_writer->setPageSize(QPageSize(QSizeF(m_width, m_height + PDFMaker::TitleBand), QPageSize::Point));
    m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    m_writer->setTitle(m_title);
    m_writer->setCreator(QCoreApplication::applicationName());
    if (!m_painter.begin(m_writer.get())) {
        qCWarning(lcNote) << "PDF page not begun" << m_path;
        *errorText = tr("The page could not be drawn into “%1”.").arg(QDir::toNativeSeparators(m_path));
        m_writer.reset();
        m_file->cancelWriting();
        m_file.reset();
        return false;
    }
    return true;
}

QList<QRectF> PdfExportTarget::sheetsToDraw() const
{
    return {QRectF(0, 0, m_width, m_height)};
}

double PdfExportTarget::paperScale() const
{
    // 300 / 72 is about 4.17 pixels per paper unit, so a PDF page 612 points wide is asked for
    // 2550 pixels wide.
    return PaperImageDpi / 72.0;
}

bool PdfExportTarget::beginSheet(int, QString *)
{
    // Drawn in points, the paper below the title band.
    m_painter.save();
    // One point is 1200 / 72, about 16.7, device units; from here on the drawing code can work in
    // points.
    m_painter.scale(PrintResolution / 72.0, PrintResolution / 72.0);
    m_painter.fillRect(QRectF(0, 0, m_width, PDFMaker::TitleBand), Qt::white);
    PDFMaker::addPDFTitleLocationToHeightWidth(m_title, m_location, m_painter, m_height, m_width);
    // Moved only after the title is drawn, since the title is placed from the top of the page and
    // the sheet from the top of the paper.
    m_painter.translate(0, PDFMaker::TitleBand);
    return true;
}

void PdfExportTarget::endSheet()
{
    // Undoes the scale and shift of beginSheet(), whose save() this must match.
    m_painter.restore();
}

bool PdfExportTarget::finish(QString *errorText)
{
    const bool drawn = m_painter.end();
    m_writer.reset();
    // Taken out of the member, so the file is gone from this object whether or not the commit
    // succeeds.
    const std::unique_ptr<QSaveFile> file = std::move(m_file);
    if (!file)
        return false;
    if (!drawn || !file->commit()) {
        if (!drawn)
            file->cancelWriting();
        qCWarning(lcNote) << "PDF not written" << m_path << file->errorString();
        *errorText = tr("The file “%1” could not be written: %2")
                         .arg(QDir::toNativeSeparators(m_path), file->errorString());
        return false;
    }
    return true;
}

// May be called at any stage, also twice: each part is ended only if it is still there.
void PdfExportTarget::cancel()
{
    if (m_painter.isActive())
        m_painter.end();
    m_writer.reset();
    if (m_file)
        m_file->cancelWriting();
    m_file.reset();
}
