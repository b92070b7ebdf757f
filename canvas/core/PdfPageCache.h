#pragma once
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTimer>

#include <deque>
#include <list>

#include "PdfHelperProtocol.h"

class PdfHelperProcess;

// Rendered pages of one PDF, made by a small pool of helper processes (PdfHelperProcess), each
// holding the file open, so that a page that makes the PDF engine spin or crash holds up neither
// typing nor any other note, and pages near the one shown render side by side. Asking for a page
// that is not ready answers a null image, queues it (the newest asks first; asks nobody waits for
// any more are dropped) and emits pageReady once it is there. The first helper opens the file and
// says so (`opened`); when its answer told only the first page's size, a helper reads the others'
// once the first asked page came back and before anything is read ahead (`pageSizesRead`). Asked
// pages always go first: to an idle helper, else to a helper started for them or the next one to
// become idle. Meanwhile the next pages of the same size are read ahead,
// once the first asked page came back, over at most readAheadHelpers() helpers, which leaves one
// helper of the pool for the next ask. A page fails when its helper answers no image, ends while
// rendering it (a crash, the memory limit, the system's out-of-memory kill) or misses the time
// limit: an asked page is then rendered once more by a fresh helper (one that rendered nothing
// yet), a page read ahead once it is asked; a second failure is its last (`pageFailed`, and
// pageFailure() says why) until retryPage(). Helpers that keep ending with no page rendered
// between leave the book unrendered (`failing`). Helpers beyond the first end when idle.
// Rendered images are kept up to a byte budget, the least recently shown going first. Owned by
// the view that shows the pages; main thread.
class PdfPageCache : public QObject
{
    Q_OBJECT
public:
    // At most this many asks wait; older ones are dropped (the pages scrolled past).
    static constexpr size_t kMaxWaiting = 24;
    // Helpers that ended before their time (crashed, too slow) one after another, no page
    // rendered between, before the file counts as broken: room for two pages to fail twice.
    static constexpr int kMaxFailures = 4;
    // Times a page is given to a helper before it counts as failed.
    static constexpr int kPageTries = 2;

    // Why a page could not be rendered.
    enum class PageFailure
    {
        None,
        TimedOut,    // its helper missed the time limit
        OutOfMemory, // its helper ran out of the memory it may take, or was killed for memory
        Crashed,     // its helper ended otherwise while rendering it
        NotRendered, // its helper answered that the engine could not render it
    };
    // Helpers beyond the first end after this long without a page to render.
    static constexpr int kIdleMs = 30000;

    explicit PdfPageCache(QObject *parent = nullptr);
    ~PdfPageCache() override;

    // How many helpers render one file at most: one more than read ahead, within the cores.
    static int maxHelpers();
    // How many helpers render pages ahead of the reader at once: one (on one core only while
    // nothing is asked). Each helper loads the book and readies the engine for itself, which costs
    // more than a few pages, and more processes drawing at once only slow each other down; one
    // renders pages many times faster than anyone reads them.
    static int readAheadHelpers();

    // The file the pages come from; the images and helpers of an earlier file are dropped.
    // `openedHelper`, when given, has this file open already (the check made before showing it)
    // and becomes the first helper; the cache takes it over.
    void setFile(const QString &path, const QString &password = {}, PdfHelperProcess *openedHelper = nullptr);
    QString file() const { return m_path; }
    // The first helper's answer once it opened the file (or failed to); status HelperFailed before.
    // Its pageSizes grow to every page's once they are read (`pageSizesRead`).
    const PdfHelperProtocol::OpenAnswer &openAnswer() const { return m_answer; }
    // The sizes of some pages are not known yet: a helper reads them once the first asked page
    // came back and no ask waits, ahead of any page read ahead.
    bool pageSizesMissing() const
    {
        return m_answer.opened() && m_answer.pageSizes.size() < m_answer.pageCount();
    }
    // The file is still the one the first helper opened (size and change time).
    bool fileUnchanged() const;

    // The page at exactly this pixel size, or a null image while it is rendered.
    QImage image(int page, const QSize &pixelSize);
    // The page at any size already held (for a stand-in while the right size is rendered).
    QImage anyImage(int page) const;
    bool isPending(int page, const QSize &pixelSize) const;

    // Why the page failed for good (None unless it did); it is not asked of a helper meanwhile.
    PageFailure pageFailure(int page) const;
    // The pages that failed for good.
    QList<int> failedPages() const;
    // Forgets the page's failures: its next ask renders it anew (with its retry).
    void retryPage(int page);
    // Helpers kept failing: no page of this file is rendered any more.
    bool isFailing() const { return m_failures >= kMaxFailures; }
    // The process of the helper rendering the page now, else 0 (for tests).
    qint64 processRendering(int page) const;

    // Time limits of the helpers (ms) for opening the file and for one page.
    void setTimeLimits(int openMs, int renderMs)
    {
        m_openLimitMs = openMs;
        m_renderLimitMs = renderMs;
    }

    // Bytes of rendered pages kept, the newest and those read ahead aside.
    static constexpr qint64 kDefaultByteBudget = 16ll * 1024 * 1024;
    void setByteBudget(qint64 bytes) { m_budget = bytes; }
    qint64 bytesHeld() const { return m_bytes; }
    void clear();
    // The helpers running now, and those of them rendering pages nobody asked for yet (for tests).
    int helperCount() const;
    int helpersReadingAhead() const;

signals:
    void pageReady(int page);
    // The page failed for good (pageFailure() says why).
    void pageFailed(int page);
    // Helpers kept failing (isFailing()): nothing more is rendered.
    void failing();
    // The first helper answered the file's open (any status).
    void opened(const PdfHelperProtocol::OpenAnswer &answer);
    // The sizes of the pages the open's answer had not told arrived: openAnswer() has them all.
    void pageSizesRead();

private:
    struct Key
    {
        int page;
        QSize size;
        bool operator==(const Key &o) const { return page == o.page && size == o.size; }
    };
    friend size_t qHash(const Key &key, size_t seed)
    {
        return qHashMulti(seed, key.page, key.size.width(), key.size.height());
    }
    struct Helper
    {
        QPointer<PdfHelperProcess> process;
        Key asked{-1, {}};
        bool busy = false;
        bool ahead = false;  // busy with a page nobody asked for yet
        bool fresh = true;   // has rendered nothing yet: may take a page's retry
        bool sizing = false; // busy reading the pages' sizes
    };
    struct Trouble
    {
        int failures = 0;
        PageFailure why = PageFailure::None;
    };

    void adopt(PdfHelperProcess *process);
    // `forAsks`: an asked page waits for it, so it takes the spare helper if there is one.
    void startHelper(bool forAsks = true);
    void helperOpened(PdfHelperProcess *process, const PdfHelperProtocol::OpenAnswer &answer);
    void helperRendered(PdfHelperProcess *process, int page, QSize size, const QImage &image);
    void helperEnded(PdfHelperProcess *process);
    void helperReadSizes(PdfHelperProcess *process, int first, const QList<QSizeF> &sizes);
    void dispatch();
    // Starts helpers of their own for the pages to read ahead, up to what the pool leaves.
    void startReadAheadHelpers();
    // The opened helper with nothing to do (a fresh one when `fresh`), or null.
    Helper *idleHelper(bool fresh = false);
    // The page failed once more in its helper; `asked`: it was rendered for an ask.
    void pageFailedOnce(const Key &key, PageFailure why, bool asked);
    // The page failed before: its next render is its retry.
    bool isRetry(const Key &key) const { return m_trouble.value(key.page).failures > 0; }
    void retireHelper(std::list<Helper>::iterator it);
    // Helpers started but not yet opened.
    int openingHelpers() const;
    // Queues the pages after `page` of the same size, behind every ask, to be read ahead.
    void prefetchAfter(int page, const QSize &pixelSize);
    void queue(const Key &key, bool prefetch);
    void dropHelpers();
    void retireIdleHelpers();
    void trim();

    QString m_path;
    QString m_password; // memory only, for the helpers started after the first
    PdfHelperProtocol::OpenAnswer m_answer;
    bool m_openedOnce = false;
    int m_failures = 0;                 // helpers that ended early since the last page came back
    QPointer<PdfHelperProcess> m_first; // the helper that opened the file first
    std::list<Helper> m_helpers;
    QTimer m_idle;
    std::deque<Key> m_waiting;     // pages asked for, newest at the back
    std::deque<Key> m_ahead;       // pages to read ahead, the next one to render at the front
    QHash<int, Trouble> m_trouble; // pages that failed, by page
    QHash<Key, QImage> m_images;
    std::list<Key> m_recent; // least recently shown first
    QSet<Key> m_pending;     // waiting or rendering
    // Pages rendered (or being rendered) before anyone asked: kept over the budget until asked.
    QSet<Key> m_prefetched;
    Key m_lastAsk{-1, {}}; // the newest page asked for, to read on from
    // A page of this file came back: from then on read-ahead may start helpers of its own, so that
    // starting them does not slow the first page.
    bool m_pageCameBack = false;
    bool m_pageAnswered = false;     // a page came back or failed: the missing sizes may be read
    bool m_sizesAsked = false;       // a helper reads the missing sizes
    bool m_aheadStartQueued = false; // startReadAheadHelpers() is due from the event loop
    int m_openLimitMs;
    int m_renderLimitMs;
    qint64 m_bytes = 0;
    // Within the part of each helper's shared memory that stays in memory (SharedPageMemory): the
    // pages kept, read ahead and being drawn reuse the same parts, already in memory in the helper
    // and here, where pages beyond it would each be faulted in afresh on both sides, which costs
    // more than drawing the page. A page scrolled further back is drawn again.
    qint64 m_budget = kDefaultByteBudget;
};
