#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

// The process-wide notification centre: named notifications with an object, delivered to
// observers on the main thread. Observers connect to `posted` and filter by name.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &defaultCenter();
    // Delivers at once when called on the main thread. From another thread (where
    // ThreadSafeNotificationCenter is the intended route) it is queued to the main thread instead,
    // so observers never run off it.
    void postNotificationNameObject(const QString &name, const QVariant &object = {});
    // Calls handler with the object of each notification of that name, on context's thread, for
    // as long as context lives.
    QMetaObject::Connection addObserverForName(const QString &name, QObject *context,
                                               std::function<void(const QVariant &)> handler);

signals:
    void posted(const QString &name, const QVariant &object);
};
