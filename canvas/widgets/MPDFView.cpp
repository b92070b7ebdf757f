#include "MPDFView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QWheelEvent>
#include <cmath>

#include "CanvasLog.h"

MPDFView::MPDFView(QWidget *parent) : QWidget(parent), m_document(new QPdfDocument(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
}

MPDFView::~MPDFView() = default;

bool MPDFView::setDocumentFile(const QString &path)
{
    const QPdfDocument::Error error = m_document->load(path);
    if (error != QPdfDocument::Error::None) {
        qCWarning(lcCanvas) << "PDF paper could not be read" << path << int(error);
        m_document->close();
        update();
        return false;
    }
    update();
    return true;
}

void MPDFView::setScaleFactor(double scale)
{
    m_scale = scale;
    update();
}

QList<QSizeF> MPDFView::pageSizes() const
{
    QList<QSizeF> sizes;
    for (int i = 0; i < m_document->pageCount(); ++i)
        sizes << m_document->pagePointSize(i);
    return sizes;
}

void MPDFView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    drawPagesInRect(painter, event->rect(), 1.0);
}

void MPDFView::drawPagesInRect(QPainter &painter, const QRectF &rect, double pixelsPerUnit) const
{
    painter.fillRect(rect, Qt::white);
    double y = 0;
    for (int i = 0; i < m_document->pageCount(); ++i) {
        const QSizeF size = m_document->pagePointSize(i) * m_scale;
        const QRectF target(0, y, size.width(), size.height());
        const QRectF shown = target.intersected(rect);
        if (!shown.isEmpty()) {
            const QSize pixels(int(std::ceil(size.width() * pixelsPerUnit)),
                               int(std::ceil(size.height() * pixelsPerUnit)));
            const QImage page = m_document->render(i, pixels);
            // Only the part shown is drawn, so a printer is not sent the whole page for a strip.
            const QRectF source((shown.topLeft() - target.topLeft()) * pixelsPerUnit,
                                shown.size() * pixelsPerUnit);
            const QRect cut = source.toAlignedRect().intersected(page.rect());
            painter.drawImage(QRectF(target.topLeft() + QPointF(cut.topLeft()) / pixelsPerUnit,
                                     QSizeF(cut.size()) / pixelsPerUnit),
                              page.copy(cut));
        }
        y += size.height() + PageGap * m_scale;
    }
}

void MPDFView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void MPDFView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void MPDFView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void MPDFView::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

void MPDFView::wheelEvent(QWheelEvent *event)
{
    event->ignore(); // the page around the paper scrolls
}
