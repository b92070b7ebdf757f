#include "PdfPageCache.h"

#include "CanvasLog.h"
#include "PdfHelperProcess.h"
#include "SharedPageMemory.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include <malloc.h>

// The pages kept, and a few more read ahead or being drawn, fit where each helper's memory stays.
static_assert(PdfPageCache::kDefaultByteBudget + 16ll * 1024 * 1024 <= SharedPageMemory::kKeptBytes);

PdfPageCache::PdfPageCache(QObject *parent)
    : QObject(parent), m_openLimitMs(PdfHelperProcess::kOpenLimitMs),
      m_renderLimitMs(PdfHelperProcess::kRenderLimitMs)
{
    // Pages are megabytes each, made and dropped as the reader turns them: kept on the heap and
    // reused rather than mapped and faulted in afresh for every page (the largest threshold the
    // allocator takes; trimming only beyond a few pages).
    static const bool heapKept = [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(heapKept);
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleMs);
    connect(&m_idle, &QTimer::timeout, this, &PdfPageCache::retireIdleHelpers);
}

PdfPageCache::~PdfPageCache()
{
    dropHelpers();
}

int PdfPageCache::readAheadHelpers()
{
    return 1;
}

int PdfPageCache::maxHelpers()
{
    return std::clamp(QThread::idealThreadCount(), 1, readAheadHelpers() + 1);
}

int PdfPageCache::helperCount() const
{
    return int(std::count_if(m_helpers.cbegin(), m_helpers.cend(),
                             [](const Helper &h) { return h.process && !h.process->hasEnded(); }));
}

int PdfPageCache::helpersReadingAhead() const
{
    return int(std::count_if(m_helpers.cbegin(), m_helpers.cend(),
                             [](const Helper &h) { return h.busy && h.ahead; }));
}

void PdfPageCache::setFile(const QString &path, const QString &password, PdfHelperProcess *openedHelper)
{
    clear();
    dropHelpers();
    m_path = path;
    m_password = password;
    m_answer = {};
    m_openedOnce = false;
    m_pageCameBack = false;
    m_pageAnswered = false;
    m_sizesAsked = false;
    m_failures = 0;
    m_trouble.clear();
    // A helper given but not taken may be on the stack that called us: it goes later.
    if (path.isEmpty()) {
        if (openedHelper) {
            openedHelper->stop();
            openedHelper->deleteLater();
        }
        return;
    }
    if (openedHelper && openedHelper->isOpened()) {
        m_answer = openedHelper->answer();
        m_openedOnce = true;
        m_first = openedHelper;
        adopt(openedHelper);
        return;
    }
    if (openedHelper) {
        openedHelper->stop();
        openedHelper->deleteLater();
    }
    startHelper();
}

bool PdfPageCache::fileUnchanged() const
{
    return m_first && m_first->fileUnchanged();
}

void PdfPageCache::dropHelpers()
{
    // Ended now; deleted later, as one of them may be on the stack that called us.
    for (Helper &h : m_helpers)
        if (h.process) {
            h.process->disconnect(this);
            h.process->stop();
            h.process->deleteLater();
        }
    m_helpers.clear();
}

void PdfPageCache::adopt(PdfHelperProcess *process)
{
    process->setParent(this);
    connect(process, &PdfHelperProcess::opened, this,
            [this, process](const PdfHelperProtocol::OpenAnswer &answer) { helperOpened(process, answer); });
    connect(process, &PdfHelperProcess::rendered, this,
            [this, process](int page, QSize size, const QImage &image) {
                helperRendered(process, page, size, image);
            });
    connect(process, &PdfHelperProcess::ended, this, [this, process] { helperEnded(process); });
    connect(
        process, &PdfHelperProcess::pageSizesRead, this,
        [this, process](int first, const QList<QSizeF> &sizes) { helperReadSizes(process, first, sizes); });
    m_helpers.push_back({process});
}

void PdfPageCache::startHelper(bool forAsks)
{
    auto *process = new PdfHelperProcess(this);
    const bool first = m_helpers.empty() && !m_openedOnce;
    if (first)
        m_first = process;
    adopt(process);
    // Only the first reads every page's size; the others load the book and render.
    process->open(m_path, m_password, m_openLimitMs, forAsks,
                  first ? PdfHelperProtocol::PageSizes::All : PdfHelperProtocol::PageSizes::None);
}

void PdfPageCache::helperOpened(PdfHelperProcess *process, const PdfHelperProtocol::OpenAnswer &answer)
{
    // The first helper's answer opens the book (it has the pages' sizes); one that answers before
    // it waits with its pages until then.
    if (!m_openedOnce && process == m_first) {
        m_openedOnce = true;
        m_answer = answer;
        if (!answer.opened()) {
            qCDebug(lcCanvas) << "page renderer could not open" << m_path << int(answer.status);
            m_waiting.clear();
            m_ahead.clear();
            m_pending.clear();
        }
        emit opened(answer);
        // Asked before the pages' sizes were known: read on from there now.
        if (answer.opened() && m_lastAsk.page >= 0)
            prefetchAfter(m_lastAsk.page, m_lastAsk.size);
    }
    dispatch();
}

namespace {

PdfPageCache::PageFailure failureOf(const PdfHelperProcess *process)
{
    using F = PdfHelperProcess::Failure;
    if (!process->hasEnded())
        return PdfPageCache::PageFailure::NotRendered;
    switch (process->failure()) {
    case F::TimedOut:
        return PdfPageCache::PageFailure::TimedOut;
    case F::OutOfMemory:
        return PdfPageCache::PageFailure::OutOfMemory;
    case F::None:
    case F::Crashed:
    case F::Malformed:
        break;
    }
    return PdfPageCache::PageFailure::Crashed;
}

} // namespace

void PdfPageCache::helperRendered(PdfHelperProcess *process, int page, QSize size, const QImage &image)
{
    bool asked = false;
    for (Helper &h : m_helpers)
        if (h.process == process) {
            asked = !h.ahead;
            h.busy = h.ahead = false;
        }
    m_pageAnswered = true;
    const Key key{page, size};
    // Not pending any more: the images were cleared while it rendered.
    if (m_pending.remove(key)) {
        if (image.isNull()) {
            pageFailedOnce(key, failureOf(process), asked);
        } else {
            m_failures = 0;
            m_trouble.remove(page);
            // Other sizes of the page are stand-ins only; the new one replaces them.
            for (auto it = m_images.begin(); it != m_images.end();) {
                if (it.key().page == page) {
                    m_bytes -= it.value().sizeInBytes();
                    m_recent.remove(it.key());
                    it = m_images.erase(it);
                } else {
                    ++it;
                }
            }
            m_pageCameBack = true;
            m_bytes += image.sizeInBytes();
            m_images.insert(key, image);
            m_recent.push_back(key);
            trim();
            emit pageReady(page);
        }
    }
    dispatch();
}

void PdfPageCache::helperReadSizes(PdfHelperProcess *process, int first, const QList<QSizeF> &sizes)
{
    for (Helper &h : m_helpers)
        if (h.process == process)
            h.busy = h.sizing = false;
    m_sizesAsked = false;
    if (first == m_answer.pageSizes.size() && first + sizes.size() == m_answer.pageCount()) {
        m_answer.pageSizes += sizes;
        emit pageSizesRead();
        // Read on from the newest ask, which waited for them.
        if (m_lastAsk.page >= 0)
            prefetchAfter(m_lastAsk.page, m_lastAsk.size);
    }
    dispatch();
}

void PdfPageCache::helperEnded(PdfHelperProcess *process)
{
    for (auto it = m_helpers.begin(); it != m_helpers.end(); ++it) {
        if (it->process == process) {
            // The sizes it was reading are asked of another helper.
            if (it->sizing)
                m_sizesAsked = false;
            m_helpers.erase(it);
            break;
        }
    }
    process->disconnect(this);
    process->deleteLater(); // it is on the stack that told us
    // A helper ends early only when it failed; one whose open answered "no" was ended on purpose.
    if (m_answer.opened() && ++m_failures == kMaxFailures) {
        qCWarning(lcCanvas) << "PDF helpers keep failing; no more pages rendered from" << m_path;
        for (const Key &k : m_waiting)
            m_pending.remove(k);
        for (const Key &k : m_ahead)
            m_pending.remove(k);
        m_waiting.clear();
        m_ahead.clear();
        m_prefetched.clear();
        // Nothing more is asked of them: their memory goes back now.
        dropHelpers();
        emit failing();
    }
    dispatch();
}

void PdfPageCache::pageFailedOnce(const Key &key, PageFailure why, bool asked)
{
    m_prefetched.remove(key);
    Trouble &trouble = m_trouble[key.page];
    ++trouble.failures;
    trouble.why = why;
    qCWarning(lcCanvas) << "page" << key.page << "could not be rendered at" << key.size << "try"
                        << trouble.failures << "reason" << int(why) << m_path;
    if (trouble.failures >= kPageTries) {
        emit pageFailed(key.page);
        return;
    }
    // Asked: tried again at once, by a fresh helper. Read ahead: once it is asked.
    if (asked)
        queue(key, false);
}

PdfPageCache::PageFailure PdfPageCache::pageFailure(int page) const
{
    const auto it = m_trouble.constFind(page);
    return it != m_trouble.constEnd() && it->failures >= kPageTries ? it->why : PageFailure::None;
}

QList<int> PdfPageCache::failedPages() const
{
    QList<int> pages;
    for (auto it = m_trouble.constBegin(); it != m_trouble.constEnd(); ++it)
        if (it->failures >= kPageTries)
            pages.append(it.key());
    return pages;
}

void PdfPageCache::retryPage(int page)
{
    m_trouble.remove(page);
}

qint64 PdfPageCache::processRendering(int page) const
{
    for (const Helper &h : m_helpers)
        if (h.busy && h.asked.page == page && h.process)
            return h.process->processId();
    return 0;
}

void PdfPageCache::retireHelper(std::list<Helper>::iterator it)
{
    if (PdfHelperProcess *process = it->process) {
        process->disconnect(this);
        process->stop();
        process->deleteLater();
    }
    m_helpers.erase(it);
}

void PdfPageCache::retireIdleHelpers()
{
    bool keptOne = false;
    for (auto it = m_helpers.begin(); it != m_helpers.end();) {
        PdfHelperProcess *process = it->process;
        if (!process || !process->isReady() || it->busy || !keptOne) {
            keptOne = keptOne || (process && process->isReady());
            ++it;
            continue;
        }
        retireHelper(it++);
    }
}

PdfPageCache::Helper *PdfPageCache::idleHelper(bool fresh)
{
    for (Helper &h : m_helpers)
        if (h.process && h.process->isReady() && !h.busy && (!fresh || h.fresh))
            return &h;
    return nullptr;
}

int PdfPageCache::openingHelpers() const
{
    return int(std::count_if(m_helpers.cbegin(), m_helpers.cend(), [](const Helper &h) {
        return h.process && !h.process->hasEnded() && !h.process->isOpened();
    }));
}

void PdfPageCache::dispatch()
{
    if (!m_answer.opened())
        return;
    if (!m_waiting.empty() || !m_ahead.empty())
        m_idle.stop();
    else if (m_helpers.size() > 1)
        m_idle.start();
    // Asks first, the newest first, each to a helper that is open and idle (a starting helper is
    // not: it takes what waits once it has opened the file); a retry only to a fresh one.
    for (auto it = m_waiting.end(); it != m_waiting.begin() && idleHelper();) {
        --it;
        const Key key = *it;
        Helper *free = idleHelper(isRetry(key));
        if (!free)
            continue;
        it = m_waiting.erase(it);
        free->busy = true;
        free->ahead = false;
        free->fresh = false;
        free->asked = key;
        free->process->render(key.page, key.size, m_renderLimitMs);
    }
    if (!m_waiting.empty()) {
        // Every helper is busy (or none fresh is idle for a retry): more for the asks, up to the
        // pool's size. With the pool full, an idle helper that rendered before makes room for the
        // fresh one a retry needs. Nothing is read ahead while an ask waits, so the next helper to
        // become idle takes it.
        const int retries = int(
            std::count_if(m_waiting.cbegin(), m_waiting.cend(), [this](const Key &k) { return isRetry(k); }));
        for (int missing = retries - openingHelpers() - (maxHelpers() - helperCount()); missing > 0;
             --missing) {
            const auto old = std::find_if(m_helpers.begin(), m_helpers.end(), [](const Helper &h) {
                return h.process && h.process->isReady() && !h.busy && !h.fresh;
            });
            if (old == m_helpers.end())
                break;
            retireHelper(old);
        }
        const int wanted =
            std::min<int>(int(m_waiting.size()) - openingHelpers(), maxHelpers() - helperCount());
        for (int i = 0; i < wanted && m_failures < kMaxFailures; ++i)
            startHelper();
        return;
    }
    // The sizes of the pages not known yet, before any page is read ahead, once the first asked page
    // has had its helper (so that it does not wait for them).
    if (pageSizesMissing() && !m_sizesAsked && m_pageAnswered) {
        // The helper that told the first page's size, when it is idle, keeps the whole list for
        // the book's next open (PdfHelperProcess::pagesOpenedBefore()).
        Helper *free = nullptr;
        for (Helper &h : m_helpers)
            if (h.process && h.process == m_first && h.process->isReady() && !h.busy)
                free = &h;
        if (!free)
            free = idleHelper();
        if (free) {
            free->busy = free->sizing = true;
            free->ahead = false;
            free->asked = {-1, {}};
            m_sizesAsked = true;
            free->process->readPageSizes(int(m_answer.pageSizes.size()), m_openLimitMs);
        }
    }
    // Read ahead in reading order, on at most readAheadHelpers() helpers at once: with the pool
    // full, one helper is left for the next ask, and a page that makes the engine spin holds only
    // its own helper until its time limit ends it.
    int ahead = helpersReadingAhead();
    while (!m_ahead.empty() && ahead < readAheadHelpers()) {
        Helper *free = idleHelper();
        if (!free)
            break;
        const Key key = m_ahead.front();
        m_ahead.pop_front();
        free->busy = true;
        free->ahead = true;
        free->fresh = false;
        free->asked = key;
        free->process->render(key.page, key.size, m_renderLimitMs);
        ++ahead;
    }
    // Helpers of its own only once a page came back (the first page does not share the machine
    // with their start), and never the pool's last one, which stays for asks. Started from the
    // event loop, so that the page that came back is painted first.
    if (m_ahead.empty() || !m_pageCameBack || m_aheadStartQueued)
        return;
    m_aheadStartQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_aheadStartQueued = false;
        startReadAheadHelpers();
    });
}

void PdfPageCache::startReadAheadHelpers()
{
    if (m_ahead.empty() || !m_pageCameBack || !m_answer.opened())
        return;
    const int room = std::min(readAheadHelpers(), maxHelpers() - 1) - helperCount();
    const int wanted = std::min<int>(room, int(m_ahead.size()) - openingHelpers());
    for (int i = 0; i < wanted && m_failures < kMaxFailures; ++i)
        startHelper(false);
}

QImage PdfPageCache::image(int page, const QSize &pixelSize)
{
    const Key key{page, pixelSize};
    const auto it = m_images.constFind(key);
    if (it != m_images.constEnd()) {
        m_prefetched.remove(key);
        m_recent.remove(key);
        m_recent.push_back(key);
        const QImage found = it.value();
        prefetchAfter(page, pixelSize);
        return found;
    }
    if (m_pending.contains(key)) {
        // Asked for now: an ask like any other, at the head of the line if it still waits. It stays
        // among the pages read ahead, so that it is kept until taken even when pages rendered beside
        // it arrive first.
        if (m_prefetched.contains(key)) {
            const auto waiting = std::find(m_ahead.begin(), m_ahead.end(), key);
            if (waiting != m_ahead.end()) {
                m_ahead.erase(waiting);
                m_waiting.push_back(key);
            } else {
                // Its helper renders an asked page now, which leaves room for one more ahead.
                for (Helper &h : m_helpers)
                    if (h.busy && h.asked == key)
                        h.ahead = false;
            }
            dispatch();
        }
        return {};
    }
    if (m_path.isEmpty() || pixelSize.isEmpty() || pixelSize.width() > PdfHelperProtocol::kMaxPixels ||
        pixelSize.height() > PdfHelperProtocol::kMaxPixels || page < 0 ||
        m_trouble.value(page).failures >= kPageTries || m_failures >= kMaxFailures)
        return {};
    if (m_openedOnce && (!m_answer.opened() || page >= m_answer.pageCount()))
        return {};
    queue(key, false);
    m_lastAsk = key;
    prefetchAfter(page, pixelSize);
    dispatch();
    return {};
}

void PdfPageCache::queue(const Key &key, bool prefetch)
{
    m_pending.insert(key);
    if (prefetch) {
        m_prefetched.insert(key);
        m_ahead.push_back(key);
        return;
    }
    m_waiting.push_back(key);
    while (m_waiting.size() > kMaxWaiting) {
        m_pending.remove(m_waiting.front());
        m_waiting.pop_front();
    }
}

void PdfPageCache::prefetchAfter(int page, const QSize &pixelSize)
{
    // Only once the pages' sizes are known: a page of the same size is shown at the same pixels.
    if (!m_answer.opened() || page < 0 || page >= m_answer.pageSizes.size())
        return;
    const QSizeF pointSize = m_answer.pageSizes.at(page);
    const int window = maxHelpers();
    const int last = std::min(int(m_answer.pageSizes.size()) - 1, page + window);
    // Pages rendered ahead for somewhere else are read on no more: they wait no longer, and once
    // rendered they are pages like any other.
    for (auto it = m_prefetched.begin(); it != m_prefetched.end();) {
        if (it->size == pixelSize && it->page > page && it->page <= last) {
            ++it;
            continue;
        }
        const auto waiting = std::find(m_ahead.begin(), m_ahead.end(), *it);
        if (waiting != m_ahead.end()) {
            m_ahead.erase(waiting);
            m_pending.remove(*it);
        }
        it = m_prefetched.erase(it);
    }
    for (int next = page + 1; next <= last; ++next) {
        const Key key{next, pixelSize};
        if (m_answer.pageSizes.at(next) != pointSize)
            break;
        if (m_images.contains(key) || m_pending.contains(key) || m_trouble.contains(next))
            continue;
        if (m_prefetched.size() >= qsizetype(window))
            break;
        queue(key, true);
    }
    dispatch();
}

QImage PdfPageCache::anyImage(int page) const
{
    for (auto it = m_images.constBegin(); it != m_images.constEnd(); ++it)
        if (it.key().page == page)
            return it.value();
    return {};
}

bool PdfPageCache::isPending(int page, const QSize &pixelSize) const
{
    return m_pending.contains({page, pixelSize});
}

void PdfPageCache::clear()
{
    m_lastAsk = {-1, {}};
    m_waiting.clear();
    m_ahead.clear();
    m_prefetched.clear();
    m_images.clear();
    m_recent.clear();
    m_pending.clear();
    m_bytes = 0;
}

void PdfPageCache::trim()
{
    // Pages rendered ahead stay until they are asked for (there are few of them).
    for (auto it = m_recent.begin();
         m_bytes > m_budget && it != m_recent.end() && std::next(it) != m_recent.end();) {
        if (m_prefetched.contains(*it)) {
            ++it;
            continue;
        }
        m_bytes -= m_images.value(*it).sizeInBytes();
        m_images.remove(*it);
        it = m_recent.erase(it);
    }
}
