#pragma once
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <functional>

class QTimer;

// The clock behind the container's waits: status polling, download retries, the metadata
// back-off and the deletion re-check. Actions run on the application's main thread. The manager
// owns one; tests install a clock they advance by hand. start and cancel may be called from any
// thread.
class CloudTimers
{
public:
    using Id = quint64;
    virtual ~CloudTimers() = default;
    // Runs `action` after `seconds`, and again every `seconds` while `repeating`, until cancelled.
    virtual Id start(double seconds, bool repeating, std::function<void()> action) = 0;
    // Nothing happens for an id that already ended.
    virtual void cancel(Id id) = 0;
};

// Timers on the main thread's event loop.
class MainLoopCloudTimers : public QObject, public CloudTimers
{
    Q_OBJECT
public:
    MainLoopCloudTimers();
    ~MainLoopCloudTimers() override;

    Id start(double seconds, bool repeating, std::function<void()> action) override;
    void cancel(Id id) override;

private:
    void startOnOwnThread(Id id, int milliseconds, bool repeating, std::function<void()> action);

    QMutex m_mutex; // guards the next id and the two sets below across threads
    Id m_next = 1;
    QSet<Id> m_startQueued;       // started from another thread, QTimer not made yet
    QSet<Id> m_cancelledEarly;    // cancelled while their start was still queued
    QHash<Id, QTimer *> m_timers; // owner thread only
};
