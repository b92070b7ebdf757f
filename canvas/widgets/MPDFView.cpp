#include "MPDFView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "CanvasLog.h"
#include "PdfHelperProcess.h"
#include "PdfHelperProtocol.h"
#include "PdfPageCache.h"

MPDFView::MPDFView(QWidget *parent) : QWidget(parent), m_cache(new PdfPageCache(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    connect(m_cache, &PdfPageCache::pageReady, this, [this](int page) {
        const QRectF r = pageRect(page);
        if (!r.isEmpty())
            update(r.toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    connect(m_cache, &PdfPageCache::opened, this, [this](const PdfHelperProtocol::OpenAnswer &answer) {
        cacheOpened(answer.opened() && m_cache->fileUnchanged(), answer.pageSizes);
    });
}

MPDFView::~MPDFView() = default;

void MPDFView::setDocumentFile(const QString &path)
{
    m_pageSizes.clear();
    m_path = path;
    m_opening = !path.isEmpty();
    m_cache->setFile(path);
    layOutPages();
    update();
    // A file a helper opened before (the note's own paper, read again by its printing copy) is
    // laid out at once with the pages it had; the cache's helper still renders them.
    if (m_opening)
        if (const std::optional<QList<QSizeF>> pages = PdfHelperProcess::pagesOpenedBefore(path))
            cacheOpened(true, *pages);
}

void MPDFView::cacheOpened(bool ok, const QList<QSizeF> &pageSizes)
{
    if (!m_opening)
        return;
    m_opening = false;
    // Laid out with the page sizes the helper answered: nothing of the file is read here.
    if (!ok || pageSizes.isEmpty()) {
        qCWarning(lcCanvas) << "PDF paper could not be read" << m_path;
        m_cache->setFile(QString());
        layOutPages();
        update();
        emit opened(false);
        return;
    }
    m_pageSizes = pageSizes;
    for (QSizeF &size : m_pageSizes)
        if (!(size.width() > 0 && size.height() > 0))
            size = QSizeF(612, 792);
    layOutPages();
    update();
    emit opened(true);
}

void MPDFView::setScaleFactor(double scale)
{
    m_scale = scale;
    layOutPages();
    update();
}

void MPDFView::layOutPages()
{
    m_pageRects.clear();
    double y = 0;
    for (const QSizeF &points : std::as_const(m_pageSizes)) {
        const QSizeF size = points * m_scale;
        m_pageRects.append(QRectF(0, y, size.width(), size.height()));
        y += size.height() + PageGap * m_scale;
    }
}

QRectF MPDFView::pageRect(int page) const
{
    return page >= 0 && page < m_pageRects.size() ? m_pageRects.at(page) : QRectF();
}

void MPDFView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paintCachedPages(painter, event->rect());
}

void MPDFView::paintCachedPages(QPainter &painter, const QRectF &rect)
{
    painter.fillRect(rect, Qt::white);
    const qreal dpr = devicePixelRatioF();
    // Pages lie in order down the view: only those that meet the rectangle are looked at.
    const auto first = std::lower_bound(m_pageRects.cbegin(), m_pageRects.cend(), rect.top(),
                                        [](const QRectF &page, double top) { return page.bottom() < top; });
    for (auto it = first; it != m_pageRects.cend() && it->top() <= rect.bottom(); ++it) {
        const int page = int(it - m_pageRects.cbegin());
        const QRectF target = *it;
        if (!target.intersects(rect))
            continue;
        QImage image = m_cache->image(page, (target.size() * dpr).toSize());
        if (image.isNull())
            image = m_cache->anyImage(page); // another size stands in until this one is made
        if (!image.isNull())
            painter.drawImage(target, image);
    }
}

QList<MPDFView::PrintedPage> MPDFView::pagesInRect(const QRectF &rect, double pixelsPerUnit) const
{
    QList<PrintedPage> pages;
    for (int i = 0; i < int(m_pageRects.size()); ++i) {
        const QRectF target = m_pageRects.at(i);
        if (target.intersected(rect).isEmpty())
            continue;
        // No larger than a helper renders: a very long page is printed at a lower resolution.
        const double longest = std::max(target.width(), target.height()) * pixelsPerUnit;
        const double scale = longest > PdfHelperProtocol::kMaxPixels
                                 ? pixelsPerUnit * PdfHelperProtocol::kMaxPixels / longest
                                 : pixelsPerUnit;
        pages.append(
            {i, QSize(std::min(PdfHelperProtocol::kMaxPixels, int(std::ceil(target.width() * scale))),
                      std::min(PdfHelperProtocol::kMaxPixels, int(std::ceil(target.height() * scale))))});
    }
    return pages;
}

void MPDFView::drawPagesInRect(QPainter &painter, const QRectF &rect, double pixelsPerUnit,
                               const PageImages &images) const
{
    painter.fillRect(rect, Qt::white);
    if (!images)
        return;
    for (const PrintedPage &printed : pagesInRect(rect, pixelsPerUnit))
        drawPageInRect(painter, rect, printed.page, images(printed.page, printed.pixels));
}

void MPDFView::drawPageInRect(QPainter &painter, const QRectF &rect, int page, const QImage &image) const
{
    if (image.isNull() || page < 0 || page >= int(m_pageRects.size()))
        return;
    const QRectF target = m_pageRects.at(page);
    const QRectF shown = target.intersected(rect);
    if (shown.isEmpty())
        return;
    // Only the part shown is drawn, so a printer is not sent the whole page for a strip.
    const double scale = image.width() / target.width(); // image pixels per view unit
    const QRectF source((shown.topLeft() - target.topLeft()) * scale, shown.size() * scale);
    const QRect cut = source.toAlignedRect().intersected(image.rect());
    painter.drawImage(QRectF(target.topLeft() + QPointF(cut.topLeft()) / scale, QSizeF(cut.size()) / scale),
                      image.copy(cut));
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
