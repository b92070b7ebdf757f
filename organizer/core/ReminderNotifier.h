#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "CalendarStore.h"

class QFileSystemWatcher;
class QTimer;
class UserDefaults;

// Rings the reminders kept in the calendar files while the program runs: when an alarm of an
// event comes due, a desktop notification (org.freedesktop.Notifications on the session bus)
// shows the item's title, and clicking it asks for the item that carries the event. Alarms that
// came due while the program was not running are shown once, as missed. An alarm counts as shown
// once the notification service has taken its notification, and that is kept in the user
// defaults, so none is shown twice and one the service did not take is offered again a little
// later. Without a session bus it logs one line and stays idle. Made by the application at
// launch; main thread.
class ReminderNotifier : public QObject
{
    Q_OBJECT
public:
    // The user defaults key: "<event identifier>@<alarm, whole seconds since 2001>" of each alarm
    // already shown and still in a calendar file (the others are let go at every look).
    static constexpr const char *ShownKey = "shownReminders";

    // calendarFolder empty: the per-user calendar folder. defaults null: the standard ones.
    explicit ReminderNotifier(const QString &calendarFolder = {}, UserDefaults *defaults = nullptr,
                              const QDBusConnection &bus = QDBusConnection::sessionBus(),
                              QObject *parent = nullptr);
    ~ReminderNotifier() override;

    // The subject folders searched for the item of a clicked reminder.
    using SubjectFolders = std::function<QStringList()>;
    void setSubjectFolders(SubjectFolders folders) { m_subjectFolders = std::move(folders); }

    // Shows what was missed, then watches the calendar files and rings each alarm as it comes
    // due. False when there is no session bus.
    bool start();
    // Shows every alarm that is due and not shown yet (those due before start() as missed) and
    // sets the timer for the next one.
    void check();

    // The item of a subject folder whose metadata names this event ("eventID"): a memo file or
    // an item folder; empty when none does.
    static QString itemForEvent(const QStringList &subjectFolders, const QString &eventIdentifier);

    // The service's answers, read from what came over the bus; false or nothing when a message is
    // not of the expected type. Notify's reply: the notification's id (u).
    static std::optional<uint> notificationIdFromReply(const QDBusMessage &reply);
    // ActionInvoked (us).
    static bool readActionInvoked(const QDBusMessage &message, uint *id, QString *actionKey);
    // NotificationClosed (uu); the reason is not needed.
    static bool readNotificationClosed(const QDBusMessage &message, uint *id);

signals:
    // The user clicked the notification of a reminder whose item is at this path.
    void itemActivated(const QString &itemPath);

private slots:
    void actionInvoked(const QDBusMessage &message);
    void notificationClosed(const QDBusMessage &message);

private:
    // `alarms`: the keys of the alarms the notification stands for, marked shown once it is taken.
    void notify(const QString &eventIdentifier, const QString &summary, const QString &body,
                const QStringList &alarms);
    void markShown(const QStringList &alarms);
    void retryLater();
    void watchFolders();

    CalendarStore m_store;
    UserDefaults *m_defaults; // not owned
    QDBusConnection m_bus;
    SubjectFolders m_subjectFolders;
    QTimer *m_next = nullptr;    // the next alarm, or a periodic look at the files
    QTimer *m_changed = nullptr; // gathers the file watcher's bursts into one look
    QFileSystemWatcher *m_watcher = nullptr;
    QHash<uint, QString> m_eventForNotification; // notification id -> event identifier
    QSet<QString> m_pending;                     // alarms whose notification has no answer yet
    double m_startedAt = 0;                      // seconds since 2001; alarms due before are missed
    int m_retryMs;                               // the wait before the next try after a refusal
    bool m_retryScheduled = false;               // a refusal since the last look set the timer
    bool m_refusing = false;                     // the last answer of the service was a refusal
    bool m_started = false;
};
