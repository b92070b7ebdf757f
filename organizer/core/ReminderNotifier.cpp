#include "ReminderNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
      m_bus(bus)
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
                  QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QLatin1String(Service), QLatin1String(Path), QLatin1String(Interface),
                  QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_changed, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_changed, qOverload<>(&QTimer::start));
    m_started = true;
    check(true);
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

void ReminderNotifier::check(bool missed)
{
    if (!m_started)
        return;
    watchFolders();
    // Alarms are stored to the whole second; one a moment ahead counts as due now, so a timer
    // that fires a little early does not wait a whole further round.
    const double now = PropertyList::nowSinceReferenceDate() + 0.25;
    const QVariantList stored = m_defaults->arrayForKey(QLatin1String(ShownKey));
    QSet<QString> shown;
    for (const QVariant &key : stored)
        shown.insert(key.toString());

    QList<DueAlarm> due;
    QSet<QString> current;
    double next = 0;
    for (const CalendarEvent &event : m_store.allEvents()) {
        for (double alarm : event.alarms) {
            const QString key = alarmKey(event.identifier, alarm);
            current.insert(key);
            if (shown.contains(key))
                continue;
            if (alarm <= now)
                due.append({event.identifier, event.title, event.startDate, alarm});
            else if (next == 0 || alarm < next)
                next = alarm;
        }
    }
    std::sort(due.begin(), due.end(), [](const DueAlarm &a, const DueAlarm &b) { return a.alarm < b.alarm; });

    for (int i = 0; i < due.size(); ++i) {
        const DueAlarm &d = due.at(i);
        shown.insert(alarmKey(d.eventIdentifier, d.alarm));
        const QString title = d.title.isEmpty() ? tr("Reminder") : d.title;
        if (!missed) {
            notify(d.eventIdentifier, title, localTimeText(d.start));
        } else if (i < MissedShownApart || due.size() == MissedShownApart + 1) {
            notify(d.eventIdentifier, title, tr("Missed reminder: %1").arg(localTimeText(d.start)));
        } else {
            notify(QString(), tr("%n more missed reminders", nullptr, int(due.size()) - i),
                   tr("Their items are in your subjects."));
            for (int j = i + 1; j < due.size(); ++j)
                shown.insert(alarmKey(due.at(j).eventIdentifier, due.at(j).alarm));
            break;
        }
    }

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

void ReminderNotifier::notify(const QString &eventIdentifier, const QString &summary, const QString &body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                                       QLatin1String(Interface), QStringLiteral("Notify"));
    const QStringList actions =
        eventIdentifier.isEmpty() ? QStringList() : QStringList{QStringLiteral("default"), tr("Open")};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tonequill")},
                            {QStringLiteral("category"), QStringLiteral("x-tonequill.reminder")}};
    call << QStringLiteral("Tonequill") << uint(0) << QStringLiteral("tonequill") << summary << body
         << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, eventIdentifier, summary](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    qCWarning(lcOrganizer) << "reminder not shown" << summary << reply.error().message();
                    return;
                }
                qCInfo(lcOrganizer) << "reminder shown" << summary;
                if (!eventIdentifier.isEmpty())
                    m_eventForNotification.insert(reply.value(), eventIdentifier);
            });
}

void ReminderNotifier::actionInvoked(uint id, const QString &actionKey)
{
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

void ReminderNotifier::notificationClosed(uint id, uint)
{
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
