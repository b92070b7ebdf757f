#include "ReminderNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "OrganizerLog.h"
#include "PropertyList.h"
#include "UserDefaults.h"

namespace {

const char *const Service = "org.freedesktop.Notifications";
const char *const Path = "/org/freedesktop/Notifications";
const char *const Interface = "org.freedesktop.Notifications";

// A missed batch larger than this is shown as these and one line for the rest.
constexpr int MissedShownApart = 5;
// The files are looked at again at least this often, in case a change was not seen.
constexpr int LongestWaitMs = 60000;
// After a notification the service did not take, the next try waits this long, doubled with each
// further refusal up to LongestWaitMs.
constexpr int FirstRetryMs = 5000;

QString alarmKey(const QString &eventIdentifier, double alarm)
{
    return eventIdentifier + QLatin1Char('@') + QString::number(std::llround(alarm));
}

QString localTimeText(double sinceReference)
{
    const QDateTime when = PropertyList::dateFromSecondsSinceReferenceDate(sinceReference).toLocalTime();
    return QLocale().toString(when, QLocale::ShortFormat);
}

struct DueAlarm
{
    QString eventIdentifier;
    QString title;
    double start = 0;
    double alarm = 0;
};

} // namespace

ReminderNotifier::ReminderNotifier(const QString &calendarFolder, UserDefaults *defaults,
                                   const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_store(calendarFolder), m_defaults(defaults ? defaults : &UserDefaults::standard()),
      m_bus(bus), m_retryMs(FirstRetryMs)
{
    m_next = new QTimer(this);
    m_next->setSingleShot(true);
    m_next->setTimerType(Qt::PreciseTimer);
    connect(m_next, &QTimer::timeout, this, [this] { check(); });
    m_changed = new QTimer(this);
    m_changed->setSingleShot(true);
    m_changed->setInterval(200);
    connect(m_changed, &QTimer::timeout, this, [this] { check(); });
}

ReminderNotifier::~ReminderNotifier() = default;

bool ReminderNotifier::start()
{
    if (!m_bus.isConnected()) {
        qCWarning(lcOrganizer) << "no D-Bus session bus: reminders are kept in" << m_store.folder()
                               << "but not shown" << m_bus.lastError().message();
        return false;
    }
    m_bus.connect(QLatin1String(Service), QLatin1String(Path), QLatin1String(Interface),
                  QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(QDBusMessage)));
    m_bus.connect(QLatin1String(Service), QLatin1String(Path), QLatin1String(Interface),
                  QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(QDBusMessage)));
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_changed, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_changed, qOverload<>(&QTimer::start));
    m_started = true;
    m_startedAt = PropertyList::nowSinceReferenceDate() + 0.25;
    check();
    return true;
}

void ReminderNotifier::watchFolders()
{
    if (!m_watcher || !m_store.isUsable())
        return;
    QStringList paths{m_store.folder()};
    for (const CalendarSource &source : m_store.sources()) {
        const QString folder = m_store.folder() + QLatin1Char('/') + source.identifier;
        paths << folder;
        for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files))
            paths << file.filePath();
    }
    const QStringList watched = m_watcher->directories() + m_watcher->files();
    QStringList added;
    for (const QString &path : paths)
        if (!watched.contains(path))
            added << path;
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void ReminderNotifier::check()
{
    if (!m_started)
        return;
    m_retryScheduled = false;
    watchFolders();
    // Alarms are stored to the whole second; one a moment ahead counts as due now, so a timer
    // that fires a little early does not wait a whole further round.
    const double now = PropertyList::nowSinceReferenceDate() + 0.25;
    const QVariantList stored = m_defaults->arrayForKey(QLatin1String(ShownKey));
    QSet<QString> shown;
    for (const QVariant &key : stored)
        shown.insert(key.toString());

    QList<DueAlarm> missed, due;
    QSet<QString> current;
    double next = 0;
    for (const CalendarEvent &event : m_store.allEvents()) {
        for (double alarm : event.alarms) {
            const QString key = alarmKey(event.identifier, alarm);
            current.insert(key);
            if (shown.contains(key) || m_pending.contains(key))
                continue;
            if (alarm <= now)
                (alarm <= m_startedAt ? missed : due)
                    .append({event.identifier, event.title, event.startDate, alarm});
            else if (next == 0 || alarm < next)
                next = alarm;
        }
    }
    auto byTime = [](const DueAlarm &a, const DueAlarm &b) { return a.alarm < b.alarm; };
    std::sort(missed.begin(), missed.end(), byTime);
    std::sort(due.begin(), due.end(), byTime);

    for (int i = 0; i < missed.size(); ++i) {
        const DueAlarm &d = missed.at(i);
        if (i < MissedShownApart || missed.size() == MissedShownApart + 1) {
            notify(d.eventIdentifier, d.title.isEmpty() ? tr("Reminder") : d.title,
                   tr("Missed reminder: %1").arg(localTimeText(d.start)),
                   {alarmKey(d.eventIdentifier, d.alarm)});
            continue;
        }
        QStringList rest;
        for (int j = i; j < missed.size(); ++j)
            rest << alarmKey(missed.at(j).eventIdentifier, missed.at(j).alarm);
        notify(QString(), tr("%n more missed reminders", nullptr, int(rest.size())),
               tr("Their items are in your subjects."), rest);
        break;
    }
    for (const DueAlarm &d : std::as_const(due))
        notify(d.eventIdentifier, d.title.isEmpty() ? tr("Reminder") : d.title, localTimeText(d.start),
               {alarmKey(d.eventIdentifier, d.alarm)});

    // Only alarms that still exist are remembered, so the list does not grow without end.
    QVariantList keep;
    for (const QString &key : std::as_const(shown))
        if (current.contains(key))
            keep << key;
    std::sort(keep.begin(), keep.end(),
              [](const QVariant &a, const QVariant &b) { return a.toString() < b.toString(); });
    if (keep != stored) {
        m_defaults->setObjectForKey(keep, QLatin1String(ShownKey));
        m_defaults->synchronize();
    }

    double waitMs = LongestWaitMs;
    if (next > 0)
        waitMs = std::clamp((next - PropertyList::nowSinceReferenceDate()) * 1000.0, 0.0, waitMs);
    m_next->start(static_cast<int>(std::ceil(waitMs)));
}

void ReminderNotifier::notify(const QString &eventIdentifier, const QString &summary, const QString &body,
                              const QStringList &alarms)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                                       QLatin1String(Interface), QStringLiteral("Notify"));
    const QStringList actions =
        eventIdentifier.isEmpty() ? QStringList() : QStringList{QStringLiteral("default"), tr("Open")};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tonequill")},
                            {QStringLiteral("category"), QStringLiteral("x-tonequill.reminder")}};
    call << QStringLiteral("Tonequill") << uint(0) << QStringLiteral("tonequill") << summary << body
         << actions << hints << int(-1);
    for (const QString &alarm : alarms)
        m_pending.insert(alarm);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, eventIdentifier, summary, alarms](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                for (const QString &alarm : alarms)
                    m_pending.remove(alarm);
                const QDBusMessage reply = w->reply();
                const std::optional<uint> id = notificationIdFromReply(reply);
                if (!id) {
                    // Said once for a run of refusals: the service may be away for a while.
                    if (!m_refusing)
                        qCWarning(lcOrganizer)
                            << "reminder not shown; offered again later" << summary
                            << (reply.type() == QDBusMessage::ErrorMessage
                                    ? reply.errorMessage()
                                    : QStringLiteral("an answer of type ") + reply.signature());
                    m_refusing = true;
                    retryLater();
                    return;
                }
                if (m_refusing)
                    qCInfo(lcOrganizer) << "the notification service takes reminders again";
                m_refusing = false;
                m_retryMs = FirstRetryMs;
                qCInfo(lcOrganizer) << "reminder shown" << summary;
                markShown(alarms);
                if (!eventIdentifier.isEmpty())
                    m_eventForNotification.insert(*id, eventIdentifier);
            });
}

void ReminderNotifier::markShown(const QStringList &alarms)
{
    QVariantList stored = m_defaults->arrayForKey(QLatin1String(ShownKey));
    QSet<QString> keys;
    for (const QVariant &key : std::as_const(stored))
        keys.insert(key.toString());
    bool added = false;
    for (const QString &alarm : alarms) {
        if (!keys.contains(alarm)) {
            stored << alarm;
            added = true;
        }
    }
    if (!added)
        return;
    std::sort(stored.begin(), stored.end(),
              [](const QVariant &a, const QVariant &b) { return a.toString() < b.toString(); });
    m_defaults->setObjectForKey(stored, QLatin1String(ShownKey));
    m_defaults->synchronize();
}

// The next look comes within the retry wait, however far off the next alarm is; each round of
// refusals doubles the wait.
void ReminderNotifier::retryLater()
{
    if (m_retryScheduled)
        return;
    m_retryScheduled = true;
    if (!m_next->isActive() || m_next->remainingTime() > m_retryMs)
        m_next->start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, LongestWaitMs);
}

std::optional<uint> ReminderNotifier::notificationIdFromReply(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage || reply.signature() != QLatin1String("u"))
        return std::nullopt;
    return reply.arguments().constFirst().toUInt();
}

bool ReminderNotifier::readActionInvoked(const QDBusMessage &message, uint *id, QString *actionKey)
{
    if (message.signature() != QLatin1String("us"))
        return false;
    const QList<QVariant> values = message.arguments();
    *id = values.at(0).toUInt();
    *actionKey = values.at(1).toString();
    return true;
}

bool ReminderNotifier::readNotificationClosed(const QDBusMessage &message, uint *id)
{
    if (message.signature() != QLatin1String("uu"))
        return false;
    *id = message.arguments().constFirst().toUInt();
    return true;
}

void ReminderNotifier::actionInvoked(const QDBusMessage &message)
{
    uint id = 0;
    QString actionKey;
    if (!readActionInvoked(message, &id, &actionKey))
        return;
    const QString eventIdentifier = m_eventForNotification.value(id);
    if (eventIdentifier.isEmpty() || actionKey != QLatin1String("default"))
        return;
    const QString item = itemForEvent(m_subjectFolders ? m_subjectFolders() : QStringList(), eventIdentifier);
    if (item.isEmpty()) {
        qCWarning(lcOrganizer) << "no item carries the clicked reminder" << eventIdentifier;
        return;
    }
    emit itemActivated(item);
}

void ReminderNotifier::notificationClosed(const QDBusMessage &message)
{
    uint id = 0;
    if (readNotificationClosed(message, &id))
        m_eventForNotification.remove(id);
}

QString ReminderNotifier::itemForEvent(const QStringList &subjectFolders, const QString &eventIdentifier)
{
    if (eventIdentifier.isEmpty())
        return {};
    for (const QString &folder : subjectFolders) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QString extension = entry.suffix().toLower();
            QString metadata;
            if (entry.isFile() && extension.contains(QLatin1String("memo")))
                metadata = entry.filePath();
            else if (entry.isDir() &&
                     (extension.contains(QLatin1String("assignment")) ||
                      extension.contains(QLatin1String("file")) || extension.contains(QLatin1String("link"))))
                metadata = entry.filePath() + QStringLiteral("/metadata.xml");
            else
                continue;
            const std::optional<QVariantMap> read = PropertyList::readDictionary(metadata);
            if (read && read->value(QStringLiteral("eventID")).toString() == eventIdentifier)
                return entry.filePath();
        }
    }
    return {};
}
