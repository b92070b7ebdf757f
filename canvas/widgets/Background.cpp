#include "Background.h"

#include <QFileInfo>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "CanvasLog.h"
#include "LineHeightSource.h"
#include "MPDFView.h"

namespace {
const QColor kPadYellow = QColor::fromRgbF(1, 1, 0.75);
// PDF paper: page width on screen and the scale numerator of its pages.
constexpr double kPDFWidth = 768;
constexpr double kPDFHeightScale = 742;
constexpr double kPDFScale = 753;

// On the screen, rules are filled rectangles of at most RowsPerFill raster rows each: the raster
// engine hands a fill of more rows than about a hundred (an antialiased line, a long upright rule)
// to the application's global thread pool and waits for it, and on a busy machine that wait, for a
// pool thread to get a processor, holds up the paint and the typed key it shows.
constexpr int RowsPerFill = 64;

// Fills the rectangle `rect` (paint coordinates, whole pixels) in slices of at most RowsPerFill
// device rows.
void fillInSlices(QPainter &painter, const QRectF &rect, const QColor &color)
{
    const double scale = std::max(1.0, std::abs(painter.deviceTransform().m22()));
    const double step = std::max(1.0, std::floor(RowsPerFill / scale));
    for (double top = rect.top(); top < rect.bottom(); top += step)
        painter.fillRect(QRectF(rect.left(), top, rect.width(), std::min(step, rect.bottom() - top)), color);
}
} // namespace

Background::Background(QWidget *parent) : UIView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

Background::~Background()
{
    qCDebug(lcCanvas) << "Background dealloced";
}

void Background::dropPDF()
{
    m_imageFile.clear();
    if (m_pdfView) {
        // Deleted later: the paper may be dropped from its own report that the file failed.
        m_pdfView->hide();
        m_pdfView->disconnect(this);
        m_pdfView->deleteLater();
        m_pdfView = nullptr;
    }
}

void Background::setStyle(int style)
{
    dropPDF();
    m_style = style;
    update();
}

void Background::setPDFAdjustment(double adjustment)
{
    m_PDFAdjustment = adjustment;
    placePDFView();
}

bool Background::isDark() const
{
    if (m_style == YellowPad)
        return false;
    return palette().color(QPalette::Window).lightness() < 128;
}

void Background::setFrame(const QRect &frame)
{
    if (frame == geometry())
        return;
    setGeometry(frame);
    placePDFView();
    update();
}

void Background::resizeEvent(QResizeEvent *event)
{
    UIView::resizeEvent(event);
    placePDFView();
}

void Background::placePDFView()
{
    // The PDF's top edge lies PDFAdjustment above the paper's top edge.
    if (m_pdfView)
        m_pdfView->setGeometry(0, int(std::lround(-m_PDFAdjustment)), int(kPDFWidth),
                               int(std::ceil(m_adjustedHeight)));
}

void Background::setBackgroundImage(const QString &path)
{
    setStyle(Blank);
    m_imageFile = path;
    const QFileInfo info(path);
    qCDebug(lcCanvas) << "Trying to open" << path << "Exists?" << info.exists() << "size" << info.size();

    m_pdfView = new MPDFView(this);
    m_pdfView->lower(); // beneath every other child of the paper
    connect(m_pdfView, &MPDFView::opened, this, [this](bool ok) {
        sizeForPDF();
        emit pdfOpened(ok);
    });
    m_pdfView->setDocumentFile(path);
    sizeForPDF();
    m_pdfView->show();
}

void Background::sizeForPDF()
{
    if (!m_pdfView)
        return;
    const QList<QSizeF> sizes = m_pdfView->pageSizes();
    double maxWidth = 1;
    double total = 0;
    for (const QSizeF &s : sizes) {
        maxWidth = std::max(maxWidth, s.width());
        total += s.height();
    }
    m_adjustedHeight =
        sizes.isEmpty() ? 0 : (total + MPDFView::PageGap * double(sizes.size())) * kPDFHeightScale / maxWidth;
    m_pdfView->setScaleFactor(kPDFScale / maxWidth);
    qCDebug(lcCanvas) << "Maxwidth=" << maxWidth << "adjusted height" << m_adjustedHeight;
    if (height() < m_adjustedHeight)
        resize(width(), int(std::ceil(m_adjustedHeight)));
    placePDFView();
    update();
}

int Background::knowsPageRange() const
{
    return int(double(height()) / PrintPageHeight) + 1;
}

QRectF Background::rectForPage(int page) const
{
    const double y = double(height()) - double(page) * PrintPageHeight;
    const QRectF r(0, std::max(0.0, y), width(), y >= 0 ? PrintPageHeight : y + PrintPageHeight);
    qCDebug(lcCanvas) << "Answered rect for page" << page << "=" << r;
    return r;
}

void Background::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Only the visible part is ruled on screen; printing (and an off-screen grab) draws it all.
    const QRectF r = (m_printing || !isVisible())
                         ? QRectF(event->rect())
                         : QRectF(visibleRegion().boundingRect()).intersected(event->rect());
    drawPaper(painter, r);
}

void Background::drawPaper(QPainter &painter, const QRectF &rect)
{
    if (m_style == YellowPad)
        painter.fillRect(rect, kPadYellow);
    drawRectInContext(rect, painter);
}

void Background::drawRectInContext(const QRectF &r, QPainter &painter)
{
    if (m_style == Blank || m_style < 0 || m_style > Blank || !m_lineHeightDelegate)
        return;
    painter.save();
    // Printing and PDF export draw lines; the screen fills whole pixels (see RowsPerFill). Both
    // give a rule at y the pixel row y: a one-unit line is centred on the row's middle.
    const bool raster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
    painter.setRenderHint(QPainter::Antialiasing, !raster);
    if (!raster)
        painter.translate(0.5, 0.5);
    const bool dark = isDark();
    const double lh = std::trunc(m_lineHeightDelegate->defaultLineHeight());
    QColor rule = m_style == YellowPad ? QColor::fromRgbF(0, 0, 1, 0.6)
                  : dark               ? QColor::fromRgbF(0, 1, 1, 0.4)
                                       : QColor::fromRgbF(0, 0, 1, 0.4);
    painter.setPen(QPen(rule, 1));
    // Rows [top, bottom] of column x, and columns [left, right] of row y, in whole pixels.
    const double left = std::floor(r.x());
    const double right = std::ceil(r.x() + r.width());
    const double top = std::floor(r.y());
    const double bottom = std::ceil(r.y() + r.height());
    const auto across = [&](double y, const QColor &color) {
        if (raster)
            fillInSlices(painter, QRectF(left, std::round(y), right - left + 1, 1), color);
        else
            painter.drawLine(QPointF(r.x(), y), QPointF(r.x() + r.width(), y));
    };
    const auto upright = [&](double x, const QColor &color) {
        if (raster)
            fillInSlices(painter, QRectF(std::round(x), top, 1, bottom - top + 1), color);
        else
            painter.drawLine(QPointF(x, r.y() - 800), QPointF(x, r.y() + r.height() + 800));
    };

    const double limit = 2 * lh + m_offset + r.y() + r.height();
    // Far down a long note, the rules above the rectangle are most of the lines: the walk starts
    // at the line just above it.
    const int first = std::max(2, m_lineHeightDelegate->lineAtOrAbove(r.top() - 1 + m_offset + 27));
    for (int n = first;; ++n) {
        const double o = m_lineHeightDelegate->originForLine(n);
        if (n >= 5 && o <= 8) {
            qCDebug(lcCanvas) << "Incomplete layout stopped drawing" << n << o;
            break;
        }
        // Rules sit 27 points above the line top, shifted by the paper's offset. Those above the
        // rectangle are not drawn: far down a long note they are most of the lines.
        const double y = o - m_offset - 27;
        if (y >= r.top() - 1)
            across(y, rule);
        if (!(o < limit))
            break;
    }

    if (m_style == Graph) {
        if (r.width() > 2 && lh > 0) {
            const double x0 = std::ceil(r.x() / lh) * lh;
            for (int k = 0; double(k) * lh + 2 < r.width(); ++k)
                upright(x0 + 2 + double(k) * lh, rule);
        }
    } else {
        const QColor margin = dark ? QColor::fromRgbF(1, 1, 1, 0.4) : QColor::fromRgbF(1, 0, 0, 0.4);
        painter.setPen(QPen(margin, 1));
        for (double x : {48.0, 52.0})
            upright(x, margin);
    }
    painter.restore();
}

MPDFView *Background::pdfView() const
{
    return m_pdfView;
}
