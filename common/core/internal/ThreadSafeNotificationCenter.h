#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

// One notification waiting to be posted on the main thread.
struct delayedNotification
{
    QString notificationName;
    QVariant object;
};

// Posts notifications on NotificationCenter::defaultCenter() so that observers always run on the
// main thread, whichever thread posts. The shared instance lives on the main thread for the life of
// the process.
class ThreadSafeNotificationCenter : public QObject
{
public:
    // Any thread. On the main thread (or before there is an application object) the notification is
    // delivered before this returns; elsewhere it is queued to the main event loop and this returns
    // at once, before delivery.
    static void postNotificationNameObject(const QString &name, const QVariant &object = {});

    static ThreadSafeNotificationCenter &theCenter();

    // Main thread: posts the carried notification.
    void runNotification(const delayedNotification &notification);

private:
    ThreadSafeNotificationCenter() = default;
};
