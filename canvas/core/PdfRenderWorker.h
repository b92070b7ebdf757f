#pragma once
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <deque>
#include <memory>

class QPdfDocument;

// The render side of PdfPageCache: owns its own QPdfDocument on the cache's thread and renders
// the asks it is given, newest first. Asks arrive from the main thread through a locked queue;
// results go back by queued signal. Made by the cache, moved to its thread, deleted there.
class PdfRenderWorker : public QObject
{
    Q_OBJECT
public:
    // At most this many asks wait; older ones are dropped (the pages scrolled past).
    static constexpr size_t kMaxWaiting = 24;

    PdfRenderWorker();
    ~PdfRenderWorker() override;

    // Main thread: queue one ask (returns false when the same ask already waits).
    bool ask(quint64 generation, int page, const QSize &size);
    // Main thread: drops every waiting ask.
    void forgetAsks();

public slots:
    // Worker thread.
    void openFile(quint64 generation, const QString &path, const QString &password);
    void renderWaiting();
    // Worker thread: asks of earlier generations are answered with nothing.
    void setGeneration(quint64 generation) { m_generation = generation; }

signals:
    void rendered(quint64 generation, int page, QSize size, QImage image);
    void dropped(quint64 generation, int page, QSize size);

private:
    struct Ask
    {
        quint64 generation;
        int page;
        QSize size;
    };
    QMutex m_lock;
    std::deque<Ask> m_waiting; // newest at the back
    std::unique_ptr<QPdfDocument> m_document;
    quint64 m_generation = 0;
};
