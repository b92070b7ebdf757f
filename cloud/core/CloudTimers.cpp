/*
 * Runs delayed and repeating actions on the main thread through QTimer objects. A start from
 * another thread gets its id at once and queues startOnOwnThread; a cancel from another thread is
 * queued as well. startOnOwnThread and cancel touch m_timers on the owner thread only, while the
 * mutex covers the id counter and the two sets that let a cancel overtake a queued start.
 */
#include "CloudTimers.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <cmath>

MainLoopCloudTimers::MainLoopCloudTimers()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

MainLoopCloudTimers::~MainLoopCloudTimers()
{
    qDeleteAll(m_timers);
}

CloudTimers::Id MainLoopCloudTimers::start(double seconds, bool repeating, std::function<void()> action)
{
    const bool here = QThread::currentThread() == thread();
    Id id = 0;
    {
        QMutexLocker lock(&m_mutex);
        id = m_next++;
        // Marked before the start is queued, so cancel can tell a pending id from an ended one.
        if (!here)
            m_startQueued.insert(id);
    }
    const int milliseconds = int(std::lround(std::max(0.0, seconds) * 1000.0));
    if (here)
        startOnOwnThread(id, milliseconds, repeating, std::move(action));
    else
        QMetaObject::invokeMethod(
            this,
            [this, id, milliseconds, repeating, action = std::move(action)]() mutable {
                startOnOwnThread(id, milliseconds, repeating, std::move(action));
            },
            Qt::QueuedConnection);
    return id;
}

void MainLoopCloudTimers::startOnOwnThread(Id id, int milliseconds, bool repeating,
                                           std::function<void()> action)
{
    {
        QMutexLocker lock(&m_mutex);
        m_startQueued.remove(id);
        if (m_cancelledEarly.remove(id))
            return;
    }
    auto *timer = new QTimer(this);
    timer->setInterval(milliseconds);
    timer->setSingleShot(!repeating);
    m_timers.insert(id, timer);
    connect(timer, &QTimer::timeout, this, [this, id, repeating, action = std::move(action)] {
        // The one-shot entry goes before the action runs, so the action finds its id already
        // ended; deleteLater keeps the timer and this closure alive until control is back in the
        // event loop.
        if (!repeating)
            cancel(id);
        action();
    });
    timer->start();
}

void MainLoopCloudTimers::cancel(Id id)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, id] { cancel(id); }, Qt::QueuedConnection);
        return;
    }
    if (QTimer *timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
        return;
    }
    // Its start is still on the way here (queued from another thread).
    QMutexLocker lock(&m_mutex);
    if (m_startQueued.contains(id))
        m_cancelledEarly.insert(id);
}
