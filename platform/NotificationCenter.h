#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

// The process-wide notification centre: named notifications with an object, delivered to
// observers on the main thread. Observers connect to `posted` and filter by name.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &defaultCenter();
    // Delivers at once on the calling thread (main thread only; use ThreadSafeNotificationCenter
    // from other threads).
    void postNotificationNameObject(const QString &name, const QVariant &object = {});

signals:
    void posted(const QString &name, const QVariant &object);
};
