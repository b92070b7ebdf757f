/*
 * Runs posted callables in order on one worker thread. Callers append to a deque under a mutex and
 * wake the worker, which takes one task at a time. runAndWait builds on post, adding a completion
 * flag shared by caller and task.
 */
#include "FilePresenterQueue.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

FilePresenterQueue::FilePresenterQueue(const QString &name)
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(name);
    m_thread->start();
}

FilePresenterQueue::~FilePresenterQueue()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    // Waits with the mutex released, because run() needs it to drain the remaining tasks.
    m_thread->wait();
}

void FilePresenterQueue::post(std::function<void()> task)
{
    QMutexLocker lock(&m_mutex);
    m_tasks.push_back(std::move(task));
    m_wake.wakeAll();
}

bool FilePresenterQueue::runAndWait(std::function<void()> task, int timeoutMs)
{
    // Queuing here would make the thread wait for itself until the timeout.
    if (isCurrentThread()) {
        task();
        return true;
    }
    struct Done
    {
        QMutex mutex;
        QWaitCondition finished;
        bool done = false;
    };
    auto done = std::make_shared<Done>(); // outlives a wait that gives up
    post([task = std::move(task), done] {
        task();
        QMutexLocker lock(&done->mutex);
        done->done = true;
        done->finished.wakeAll();
    });
    const QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&done->mutex);
    // The loop absorbs spurious wakeups; on timeout the flag is read again, so a task finishing at
    // the last moment still counts.
    while (!done->done)
        if (!done->finished.wait(&done->mutex, deadline))
            return done->done;
    return true;
}

bool FilePresenterQueue::isCurrentThread() const
{
    return QThread::currentThread() == m_thread.get();
}

void FilePresenterQueue::run()
{
    for (;;) {
        std::function<void()> task;
        {
            QMutexLocker lock(&m_mutex);
            while (m_tasks.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_tasks.empty())
                return; // stopping, and everything posted has run
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs unlocked, so a task can itself call post().
        task();
    }
}
