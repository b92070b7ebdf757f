#include "PdfPageCache.h"

#include "CanvasLog.h"
#include "PdfRenderWorker.h"

#include <QMetaObject>

PdfPageCache::PdfPageCache(QObject *parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("PDF page renderer"));
    m_worker = new PdfRenderWorker;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &PdfRenderWorker::rendered, this, &PdfPageCache::rendered, Qt::QueuedConnection);
    connect(
        m_worker, &PdfRenderWorker::dropped, this,
        [this](quint64 generation, int page, QSize size) {
            if (generation == m_generation)
                m_pending.remove({page, size});
        },
        Qt::QueuedConnection);
    m_thread.start(QThread::LowPriority);
}

PdfPageCache::~PdfPageCache()
{
    m_worker->forgetAsks();
    m_thread.requestInterruption();
    m_thread.quit();
    m_thread.wait();
}

void PdfPageCache::setFile(const QString &path, const QString &password)
{
    clear();
    m_path = path;
    QMetaObject::invokeMethod(m_worker, "openFile", Qt::QueuedConnection, Q_ARG(quint64, m_generation),
                              Q_ARG(QString, path), Q_ARG(QString, password));
}

QImage PdfPageCache::image(int page, const QSize &pixelSize)
{
    const Key key{page, pixelSize};
    const auto it = m_images.constFind(key);
    if (it != m_images.constEnd()) {
        m_recent.remove(key);
        m_recent.push_back(key);
        return it.value();
    }
    if (!m_pending.contains(key) && !m_path.isEmpty() && !pixelSize.isEmpty()) {
        m_pending.insert(key, true);
        if (m_worker->ask(m_generation, page, pixelSize))
            QMetaObject::invokeMethod(m_worker, "renderWaiting", Qt::QueuedConnection);
    }
    return {};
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
    m_worker->forgetAsks();
    m_images.clear();
    m_recent.clear();
    m_pending.clear();
    m_bytes = 0;
    ++m_generation;
    QMetaObject::invokeMethod(m_worker, "setGeneration", Qt::QueuedConnection, Q_ARG(quint64, m_generation));
}

void PdfPageCache::rendered(quint64 generation, int page, QSize size, QImage image)
{
    if (generation != m_generation)
        return;
    const Key key{page, size};
    m_pending.remove(key);
    if (image.isNull()) {
        qCDebug(lcCanvas) << "page" << page << "could not be rendered at" << size;
        return;
    }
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
    m_bytes += image.sizeInBytes();
    m_images.insert(key, image);
    m_recent.push_back(key);
    trim();
    emit pageReady(page);
}

void PdfPageCache::trim()
{
    while (m_bytes > m_budget && m_recent.size() > 1) {
        const Key oldest = m_recent.front();
        m_recent.pop_front();
        m_bytes -= m_images.value(oldest).sizeInBytes();
        m_images.remove(oldest);
    }
}
