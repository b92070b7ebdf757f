#include "PrintView.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QWidget>

#include "LineHeightSource.h"

PrintView::PrintView(QWidget *paper, LineHeightSource *lines, double textTop)
    : m_paper(paper), m_lines(lines), m_textTop(textTop)
{
}

void PrintView::setLineHeightDelegate(LineHeightSource *lines)
{
    m_lines = lines;
    m_pageOffsets.clear();
}

const QList<double> &PrintView::pageOffsets()
{
    if (m_pageOffsets.isEmpty()) {
        const double height = m_paper ? m_paper->height() : 0;
        if (m_lines) {
            m_pageOffsets =
                computeOffsets(height, [this](int n) { return m_textTop + m_lines->originForLine(n); });
        } else {
            m_pageOffsets = computeOffsets(height, [](int) { return -1.0; });
        }
    }
    return m_pageOffsets;
}

int PrintView::pageCount()
{
    return int(pageOffsets().size()) - 1;
}

QRectF PrintView::rectForPage(int page)
{
    const QList<double> &offsets = pageOffsets();
    if (page < 1 || page >= offsets.size() || !m_paper)
        return {};
    const double top = offsets.at(page - 1);
    const double bottom = std::min(offsets.at(page), double(m_paper->height()));
    return QRectF(0, top, m_paper->width(), bottom - top);
}

bool PrintView::render(QPagedPaintDevice *device, QPainter *painter)
{
    const int count = pageCount();
    // Paper units are points; the device counts in its own resolution.
    const double pointToDevice = device->logicalDpiY() / 72.0;
    const QRectF paintRect = device->pageLayout().paintRectPixels(device->logicalDpiY());
    const QRectF fullRect = device->pageLayout().fullRectPixels(device->logicalDpiY());
    // The painter's origin is the paint rectangle's corner; the content sits ContentMargin points
    // from the sheet's edge, or at the paint rectangle when the printer's margins are wider.
    const double dx = std::max(0.0, ContentMargin * pointToDevice - (paintRect.left() - fullRect.left()));
    const double dy = std::max(0.0, ContentMargin * pointToDevice - (paintRect.top() - fullRect.top()));
    for (int page = 1; page <= count; ++page) {
        if (page > 1 && !device->newPage())
            return false;
        const QRect sheet = rectForPage(page).toAlignedRect();
        painter->save();
        painter->translate(dx, dy);
        painter->scale(ContentScale * pointToDevice, ContentScale * pointToDevice);
        painter->setClipRect(QRect(QPoint(0, 0), sheet.size()));
        m_paper->render(painter, QPoint(0, 0), QRegion(sheet), QWidget::DrawChildren);
        painter->restore();
    }
    return true;
}
