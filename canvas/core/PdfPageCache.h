#pragma once
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>

#include <list>
#include <memory>

class PdfRenderWorker;

// Rendered pages of one PDF, made on a thread of their own so that scrolling a long book never
// holds up typing or the note's follow tick. The worker opens its own copy of the file; asking for
// a page that is not ready answers a null image, queues it (the newest asks first; asks nobody
// waits for any more are dropped) and emits pageReady once it is there. Rendered images are kept
// up to a byte budget, the least recently shown going first. Owned by the view that shows the
// pages; lives on and is used from the main thread, which also stops the worker.
class PdfPageCache : public QObject
{
    Q_OBJECT
public:
    explicit PdfPageCache(QObject *parent = nullptr);
    ~PdfPageCache() override;

    // The file the pages come from; the images of an earlier file are forgotten.
    void setFile(const QString &path, const QString &password = {});
    QString file() const { return m_path; }

    // The page at exactly this pixel size, or a null image while it is rendered.
    QImage image(int page, const QSize &pixelSize);
    // The page at any size already held (for a stand-in while the right size is rendered).
    QImage anyImage(int page) const;
    bool isPending(int page, const QSize &pixelSize) const;

    void setByteBudget(qint64 bytes) { m_budget = bytes; }
    qint64 bytesHeld() const { return m_bytes; }
    void clear();

signals:
    void pageReady(int page);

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

    void rendered(quint64 generation, int page, QSize size, QImage image);
    void trim();

    QThread m_thread;
    PdfRenderWorker *m_worker = nullptr; // lives on m_thread, deleted when it finishes
    QString m_path;
    quint64 m_generation = 0;
    QHash<Key, QImage> m_images;
    std::list<Key> m_recent; // least recently shown first
    QHash<Key, bool> m_pending;
    qint64 m_bytes = 0;
    qint64 m_budget = 256ll * 1024 * 1024;
};
