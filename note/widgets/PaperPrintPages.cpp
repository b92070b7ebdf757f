#include "PaperPrintPages.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include "MPDFView.h"
#include "NoteLog.h"
#include "PdfPageCache.h"

PaperPrintPages::PaperPrintPages(MPDFView *paper, QWidget *progressParent)
    : m_paper(paper), m_progressParent(progressParent)
{
}

PaperPrintPages::~PaperPrintPages()
{
    delete m_progress;
}

QProgressDialog *PaperPrintPages::progress() const
{
    return m_progress;
}

void PaperPrintPages::cancel()
{
    m_cancelled = true;
    if (m_loop)
        m_loop->quit();
}

bool PaperPrintPages::waitForPaper()
{
    if (m_cancelled || !m_paper || !m_paper->isOpening())
        return false;
    bool opened = false;
    const QMetaObject::Connection answered =
        connect(m_paper, &MPDFView::opened, this, [&opened](bool ok) { opened = ok; });
    waitUntil([this] { return !m_paper || !m_paper->isOpening(); }, tr("Opening the PDF paper…"));
    disconnect(answered);
    if (m_cancelled)
        return false;
    if (!opened) {
        qCWarning(lcNote) << "PDF paper left out of the print: its helper did not open it";
        m_paperUnread = true;
    }
    return opened;
}

QImage PaperPrintPages::image(int page, const QSize &pixels)
{
    if (m_cancelled || !m_paper)
        return {};
    QImage found;
    // Taken as soon as it is there: pages the cache renders meanwhile may push it out.
    const auto done = [&] {
        if (!m_paper)
            return true;
        PdfPageCache *cache = m_paper->pageCache();
        found = cache->image(page, pixels);
        return !found.isNull() || !cache->isPending(page, pixels);
    };
    if (!done())
        waitUntil(done, tr("Preparing page %1 of the PDF paper…").arg(page + 1));
    if (found.isNull() && !m_cancelled) {
        qCWarning(lcNote) << "PDF paper page left blank in the print:" << page << pixels;
        m_blankPages.insert(page);
    }
    return m_cancelled ? QImage() : found;
}

void PaperPrintPages::waitUntil(const std::function<bool()> &done, const QString &label)
{
    if (m_cancelled || done())
        return;
    emit waiting();
    QEventLoop loop;
    m_loop = &loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    // Pages that fail are not announced: they are looked for now and then.
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, &loop, check);
    poll.start();
    if (m_paper)
        connect(m_paper->pageCache(), &PdfPageCache::pageReady, &loop, check);
    QTimer delay;
    delay.setSingleShot(true);
    connect(&delay, &QTimer::timeout, &loop, [this, label] {
        if (!m_progressParent)
            return;
        if (!m_progress) {
            m_progress = new QProgressDialog(m_progressParent);
            m_progress->setWindowTitle(tr("Printing"));
            m_progress->setWindowModality(Qt::WindowModal);
            m_progress->setRange(0, 0);
            m_progress->setAutoClose(false);
            m_progress->setAutoReset(false);
            m_progress->setMinimumDuration(0);
            connect(m_progress, &QProgressDialog::canceled, this, &PaperPrintPages::cancel);
        }
        m_progress->setLabelText(label);
        m_progress->show();
    });
    if (m_progress)
        m_progress->setLabelText(label);
    else
        delay.start(kProgressDelayMs);
    loop.exec();
    m_loop = nullptr;
    // Left without an answer: the application is quitting, or Cancel was pressed.
    if (!m_cancelled && !done())
        m_cancelled = true;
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
