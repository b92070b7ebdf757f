#pragma once
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "CalendarStore.h"

class QFileSystemWatcher;
class QTimer;
class UserDefaults;

// Rings the reminders kept in the calendar files while the program runs: when an alarm of an
// event comes due, a desktop notification (org.freedesktop.Notifications on the session bus)
// shows the item's title, and clicking it asks for the item that carries the event. At start,
// alarms that came due while the program was not running are shown once, as missed. Which
// alarms were shown is kept in the user defaults, so none is shown twice. Without a session
// bus it logs one line and stays idle. Made by the application at launch; main thread.
class ReminderNotifier : public QObject
{
    Q_OBJECT
public:
    // The user defaults key: "<event identifier>@<alarm, whole seconds since 2001>" of each alarm
    // already shown.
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
    // Shows every alarm that is due and not shown yet (as missed when `missed`) and sets the
    // timer for the next one.
    void check(bool missed = false);

    // The item of a subject folder whose metadata names this event ("eventID"): a memo file or
    // an item folder; empty when none does.
    static QString itemForEvent(const QStringList &subjectFolders, const QString &eventIdentifier);

signals:
    // The user clicked the notification of a reminder whose item is at this path.
    void itemActivated(const QString &itemPath);

private slots:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void notify(const QString &eventIdentifier, const QString &summary, const QString &body);
    void watchFolders();

    CalendarStore m_store;
    UserDefaults *m_defaults; // not owned
    QDBusConnection m_bus;
    SubjectFolders m_subjectFolders;
    QTimer *m_next = nullptr;    // the next alarm, or a periodic look at the files
    QTimer *m_changed = nullptr; // gathers the file watcher's bursts into one look
    QFileSystemWatcher *m_watcher = nullptr;
    QHash<uint, QString> m_eventForNotification; // notification id -> event identifier
    bool m_started = false;
};
