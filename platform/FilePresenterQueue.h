#pragma once
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <memory>

class QThread;

// A serial queue with a thread of its own, on which a file presenter's callbacks run one at a
// time in the order they were posted. Owned by its presenter, which removes itself from the
// file coordinator before the queue goes. The thread has no event loop: a callback that needs
// the application's thread posts there (queued), and must not wait for the thread that may be
// removing the presenter. post and runAndWait may be called from any thread.
class FilePresenterQueue
{
public:
    explicit FilePresenterQueue(const QString &name);
    // Runs the tasks already posted, then stops the thread.
    ~FilePresenterQueue();

    void post(std::function<void()> task);
    // Runs the task on the queue and waits for it; inline when called on the queue's own
    // thread. False when it has not finished within timeoutMs (it still runs, later).
    bool runAndWait(std::function<void()> task, int timeoutMs);
    bool isCurrentThread() const;

private:
    void run();

    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};
