#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    // Observers run where the centre lives: the main thread, even if the first use is elsewhere.
    static const bool onMainThread = [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            center.moveToThread(app->thread());
        return true;
    }();
    Q_UNUSED(onMainThread);
    return center;
}

void NotificationCenter::postNotificationNameObject(const QString &name, const QVariant &object)
{
    if (QThread::currentThread() == thread()) {
        emit posted(name, object);
        return;
    }
    // Off the main thread the notification is queued rather than run on the wrong thread.
    QMetaObject::invokeMethod(
        this, [this, name, object] { emit posted(name, object); }, Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::addObserverForName(const QString &name, QObject *context,
                                                               std::function<void(const QVariant &)> handler)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const QString &posted, const QVariant &object) {
                       if (posted == name)
                           handler(object);
                   });
}
