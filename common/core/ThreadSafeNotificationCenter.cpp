#include "ThreadSafeNotificationCenter.h"

#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

void ThreadSafeNotificationCenter::postNotificationNameObject(const QString &name, const QVariant &object)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        NotificationCenter::defaultCenter().postNotificationNameObject(name, object);
        return;
    }
    // The carrier is owned by the queued call until it runs on the main thread.
    QMetaObject::invokeMethod(
        &theCenter(), [carrier = delayedNotification{name, object}] { theCenter().runNotification(carrier); },
        Qt::QueuedConnection);
}

ThreadSafeNotificationCenter &ThreadSafeNotificationCenter::theCenter()
{
    // Made on first use, possibly by a background thread, then handed to the main thread so that
    // queued calls to it run there. Never destroyed.
    static ThreadSafeNotificationCenter *center = [] {
        auto *made = new ThreadSafeNotificationCenter;
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *center;
}

void ThreadSafeNotificationCenter::runNotification(const delayedNotification &notification)
{
    Q_ASSERT(QThread::currentThread() == thread());
    NotificationCenter::defaultCenter().postNotificationNameObject(notification.notificationName,
                                                                   notification.object);
}
