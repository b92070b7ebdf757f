/*
 * Gathers the PDF paper's page images for a print run from the paper's page cache, a few ahead of
 * the sheet being drawn. setPages() starts on a list, collect() moves finished images into
 * m_answers, and take() hands them out strictly in list order. m_answers holds only indexes from
 * m_next up to, but not including, m_asked. While the next image is not there take() returns
 * nullopt, and answered() tells when to try again.
 */
#include "PaperPrintPages.h"

#include <algorithm>

#include "NoteLog.h"
#include "PdfPageCache.h"

PaperPrintPages::PaperPrintPages(MPDFView *paper, QObject *parent) : QObject(parent), m_paper(paper)
{
    m_poll.setInterval(kPollMs);
    // The timer asks the cache again even when no pageReady signal comes, so a page that was
    // dropped or refused is still noticed.
    connect(&m_poll, &QTimer::timeout, this, &PaperPrintPages::collect);
    if (!m_paper)
        return;
    connect(m_paper->pageCache(), &PdfPageCache::pageReady, this, &PaperPrintPages::collect);
    connect(m_paper, &MPDFView::opened, this, [this](bool ok) {
        if (!ok) {
            qCWarning(lcNote) << "PDF paper left out of the print: its helper did not open it";
            m_paperUnread = true;
        }
        emit paperOpened(ok);
    });
}

PaperPrintPages::~PaperPrintPages() = default;

bool PaperPrintPages::isPaperOpening() const
{
    return m_paper && m_paper->isOpening();
}

void PaperPrintPages::setPages(const QList<MPDFView::PrintedPage> &pages)
{
    m_pages = pages;
    m_answers.clear();
    m_next = 0;
    m_asked = 0;
    askAhead();
}

void PaperPrintPages::askAhead()
{
    // As many as the helpers render side by side; more would wait in the cache, where the pages
    // it renders meanwhile may push them out before they are drawn.
    const int ahead = PdfPageCache::maxHelpers();
    // With 10 pages, 3 helpers and m_next at 4, indexes 4 to 6 are asked for; the end of the range
    // never moves back.
    m_asked = std::max(m_asked, std::min(int(m_pages.size()), m_next + ahead));
    collect();
}

void PaperPrintPages::collect()
{
    bool any = false;
    for (int index = m_next; index < m_asked; ++index) {
        if (m_answers.contains(index))
            continue;
        const MPDFView::PrintedPage &page = m_pages.at(index);
        QImage image;
        // Asked again each time: a page the cache let go of is queued anew; one it refuses (its
        // helpers failed) is no longer pending.
        if (m_paper) {
            PdfPageCache *cache = m_paper->pageCache();
            image = cache->image(page.page, page.pixels);
            if (image.isNull() && cache->isPending(page.page, page.pixels))
                continue;
        }
        if (image.isNull()) {
            qCWarning(lcNote) << "PDF paper page left blank in the print:" << page.page << page.pixels;
            // Kept by page number, so a page that fails at two sizes counts once in notice().
            m_blankPages.insert(page.page);
        }
        m_answers.insert(index, image);
        any = true;
    }
    // No answer lies outside the asked range, so fewer answers than its length means a page is
    // still pending.
    const bool waiting = m_answers.size() < m_asked - m_next;
    if (waiting && !m_poll.isActive())
        m_poll.start();
    else if (!waiting)
        m_poll.stop();
    if (any)
        emit answered();
}

// A null image is an answer too (the page stays blank), while nullopt means not answered yet or
// past the end of the list.
std::optional<QImage> PaperPrintPages::take(int index)
{
    Q_ASSERT(index == m_next);
    if (index >= m_asked)
        askAhead();
    const auto it = m_answers.constFind(index);
    if (it == m_answers.constEnd())
        return std::nullopt;
    const QImage image = it.value();
    m_answers.erase(it);
    ++m_next;
    askAhead();
    return image;
}

QString PaperPrintPages::notice() const
{
    if (m_paperUnread)
        return tr("The PDF paper could not be read in time, so it was left out.");
    if (!m_blankPages.isEmpty())
        return tr("%n page(s) of the PDF paper could not be read in time and were left blank.", nullptr,
                  int(m_blankPages.size()));
    return {};
}
