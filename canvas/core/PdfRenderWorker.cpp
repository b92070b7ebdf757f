/*
 * Keeps one QPdfDocument behind a mutex-guarded queue: ask() adds at the back, and renderWaiting()
 * takes from the back until the queue is empty. The generation last set decides which asks get a
 * picture.
 */
#include "PdfRenderWorker.h"

#include "CanvasLog.h"

#include <QMutexLocker>
#include <QPdfDocument>
#include <QThread>

PdfRenderWorker::PdfRenderWorker() = default;

PdfRenderWorker::~PdfRenderWorker() = default;

bool PdfRenderWorker::ask(quint64 generation, int page, const QSize &size)
{
    std::deque<Ask> droppedAsks;
    {
        // The lock ends before dropped is emitted, so a directly connected slot can call ask()
        // without a deadlock.
        QMutexLocker lock(&m_lock);
        for (const Ask &a : m_waiting)
            if (a.generation == generation && a.page == page && a.size == size)
                return false;
        m_waiting.push_back({generation, page, size});
        while (m_waiting.size() > kMaxWaiting) {
            droppedAsks.push_back(m_waiting.front());
            m_waiting.pop_front();
        }
    }
    for (const Ask &a : droppedAsks)
        emit dropped(a.generation, a.page, a.size);
    return true;
}

void PdfRenderWorker::forgetAsks()
{
    // Unlike asks pushed out by ask(), these go without a dropped signal.
    QMutexLocker lock(&m_lock);
    m_waiting.clear();
}

void PdfRenderWorker::openFile(quint64 generation, const QString &path, const QString &password)
{
    m_document = std::make_unique<QPdfDocument>(nullptr);
    m_generation = generation;
    if (!password.isEmpty())
        m_document->setPassword(password);
    const QPdfDocument::Error error = m_document->load(path);
    if (error != QPdfDocument::Error::None)
        qCDebug(lcCanvas) << "page renderer could not open" << path << int(error);
}

void PdfRenderWorker::renderWaiting()
{
    // Interruption is looked at between pages only; a render under way runs to its end.
    while (!QThread::currentThread()->isInterruptionRequested()) {
        Ask a;
        {
            QMutexLocker lock(&m_lock);
            if (m_waiting.empty())
                return;
            a = m_waiting.back();
            m_waiting.pop_back();
        }
        QImage image;
        // A stale generation or a page out of range leaves the image null, and rendered is still
        // emitted, so the ask taken gets its answer.
        if (m_document && a.generation == m_generation && a.page >= 0 && a.page < m_document->pageCount() &&
            !a.size.isEmpty()) {
            image = m_document->render(a.page, a.size);
        }
        emit rendered(a.generation, a.page, a.size, image);
    }
}
