/*
 * Runs the notifier against a private message bus with a recording notification server on it, and
 * checks which reminders ring and how often. PrivateBus serves the test object on one connection
 * and gives the notifier another; Reminders supplies the calendar folder, memos that point at its
 * events, and the defaults that hold the keys of shown reminders. Both ends live in the test's own
 * thread, so a test has to wait, through settled() or qWaitFor, before it looks at the result. The
 * defaults outlive a notifier, so a second one built over them stands for a new launch.
 */
#include "ReminderNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "CalendarStore.h"
#include "OrganizerTestSupport.h"
#include "PrivateSessionBus.h"
#include "PropertyList.h"
#include "TestFiles.h"

namespace {

// A desktop's notification server as far as reminders use it: records each Notify and answers
// its id.
class TestNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        uint id;
        QString summary, body;
        QStringList actions;
    };
    QList<Shown> shown;

public slots:
    // The bus finds this slot by its name and argument types, so the whole list must match the
    // desktop Notify call even though only three arguments are recorded.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        // The id is computed before the entry is added and the return value after it, so both
        // agree: the first call stores 0 + 1 = 1 and then returns the new size, 1.
        shown.append({uint(shown.size() + 1), summary, body, actions});
        return uint(shown.size());
    }
    // Gives settled() a call that leaves the recorded list untouched.
    QString GetServerInformation() { return QStringLiteral("test"); }
};

// A private session bus (its own dbus-daemon, without service folders, so that no notification
// server installed on the machine starts on it) with the test server on it, and a second
// connection for the program's side.
struct PrivateBus
{
    // serving false: the notification service is away until serve().
    explicit PrivateBus(bool serving = true)
    {
        // When the daemon does not start, address stays empty; each test asserts on that before it
        // goes on.
        if (!bus.start())
            return;
        address = bus.address();
        if (serving)
            serve();
    }
    void serve()
    {
        QDBusConnection server = QDBusConnection::connectToBus(address, "reminder-test-server");
        // The object is registered before the service name, so whoever sees the name appear also
        // finds the object behind it.
        server.registerObject("/org/freedesktop/Notifications", &notifications,
                              QDBusConnection::ExportAllSlots);
        server.registerService("org.freedesktop.Notifications");
    }
    ~PrivateBus()
    {
        // QtDBus keeps named connections for the whole process. Without this, the next test's
        // connectToBus would get the old connection, to a bus that has ended, instead of a new
        // one.
        QDBusConnection::disconnectFromBus("reminder-test-server");
        QDBusConnection::disconnectFromBus("reminder-test-client");
    }
    // Repeated calls give the same connection, because the name is the same. settled() relies on
    // this: its ping must travel on the notifier's own connection to stay behind the notifier's
    // calls.
    QDBusConnection client() const { return QDBusConnection::connectToBus(address, "reminder-test-client"); }
    void click(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "ActionInvoked");
        // The signal carries the notification's id and then the key of the chosen action, the same
        // "default" that the notifier offers.
        signal << id << QStringLiteral("default");
        QDBusConnection("reminder-test-server").send(signal);
    }
    // Every call the client sent before this one has reached the server when it returns.
    bool settled()
    {
        QDBusMessage ping =
            QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "GetServerInformation");
        // The bus keeps the order of messages between two connections, so the reply to the ping
        // comes after earlier Notify calls were handled. An error reply finishes the watcher too,
        // so this also works while no server is there.
        QDBusPendingCallWatcher watcher(client().asyncCall(ping));
        QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
        return watcher.isFinished() || done.wait(5000);
    }

    PrivateSessionBus bus;
    QString address;
    TestNotificationServer notifications;
};

// A subject with a memo whose reminder is an event in a calendar folder of its own.
struct Reminders
{
    Reminders()
    {
        QDir(home.docs).mkpath("Biology.syllabind");
        subject = home.docs + "/Biology.syllabind";
        calendarFolder = home.temp.filePath("Calendars");
    }
    QString memoWithReminder(const QString &name, const QString &title, double alarm)
    {
        // The store lives only for this call. The notifier is given the folder and not the store,
        // so the event has to reach it from there.
        CalendarStore store(calendarFolder);
        const auto calendar = store.saveCalendar("Biology", store.sources().first().identifier);
        CalendarEvent event;
        event.calendarIdentifier = calendar->identifier;
        event.title = title;
        // Times are seconds since the reference date. The event lies five minutes after its alarm:
        // an alarm 3600 seconds ago belongs to an event 3300 seconds ago.
        event.startDate = event.endDate = alarm + 300;
        event.alarms = {alarm};
        const QString id = store.saveEvent(event);
        const QString path = subject + "/" + name + ".memo";
        // The memo is written after the event because it needs the event's id; eventID is what
        // ties the two together.
        PropertyList::writeFile(path, QVariantMap{{"fulltext", title},
                                                  {"myCreationDate", alarm + 300},
                                                  {"isAssignment", 1},
                                                  {"eventID", id}});
        return path;
    }

    // The keys of reminders marked as shown, read from the same defaults object that the notifier
    // was given.
    QStringList shownKeys() const
    {
        QStringList keys;
        for (const QVariant &key : home.defaults->arrayForKey(ReminderNotifier::ShownKey))
            keys << key.toString();
        return keys;
    }

    OrganizerHome home{false};
    QString subject, calendarFolder;
};

// A calendar file as another program might leave it: `alarms` events of one alarm each, all due
// in 2020.
QByteArray floodCalendar(int alarms)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Elsewhere//EN\r\nX-WR-CALNAME:Flood\r\n";
    // The time ends in two digits from 10 to 59, so it needs no padding: i = 0 gives 110010, i =
    // 49 gives 110059 and i = 50 is back at 110010. The UIDs still differ, so the events stay
    // separate.
    for (int i = 0; i < alarms; ++i)
        text += "BEGIN:VEVENT\r\nUID:flood-" + QByteArray::number(i) +
                "\r\nDTSTART:20200101T120000Z\r\nDTEND:20200101T120000Z\r\nSUMMARY:Flood\r\n"
                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20200101T1100" +
                QByteArray::number(10 + i % 50) + "Z\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

TEST(ReminderNotifierTest, ADueReminderRingsAndItsClickAsksForTheItem)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    Reminders r;
    ReminderNotifier notifier(r.calendarFolder, r.home.defaults.get(), bus.client());
    // Tells the notifier where to look for the memo of a clicked reminder. The other tests never
    // click and leave this unset.
    notifier.setSubjectFolders([&] { return QStringList{r.subject}; });
    ASSERT_TRUE(notifier.start());
    ASSERT_TRUE(bus.settled());
    EXPECT_TRUE(bus.notifications.shown.isEmpty());

    // Saved while the program runs, due in a second.
    const QString memo =
        r.memoWithReminder("quiz", "Quiz on cells", PropertyList::nowSinceReferenceDate() + 1);
    // The test does not call check() before this, so the notifier has to notice the new event and
    // its time by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bus.notifications.shown.isEmpty(); }, 60000));
    const TestNotificationServer::Shown shown = bus.notifications.shown.first();
    EXPECT_EQ(shown.summary, "Quiz on cells");
    EXPECT_FALSE(shown.body.startsWith("Missed"));
    EXPECT_EQ(shown.actions.value(0), "default");

    QSignalSpy activated(&notifier, &ReminderNotifier::itemActivated);
    bus.click(shown.id);
    ASSERT_TRUE(activated.wait(60000));
    EXPECT_EQ(activated.first().first().toString(), memo);

    // It rings once.
    notifier.check();
    // Without this wait a second Notify could still be on its way and the count would prove
    // nothing.
    ASSERT_TRUE(bus.settled());
    EXPECT_EQ(bus.notifications.shown.size(), 1);
}

TEST(ReminderNotifierTest, AReminderMissedWhileNotRunningIsShownOnceAtLaunch)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    Reminders r;
    r.memoWithReminder("lab", "Lab report", PropertyList::nowSinceReferenceDate() - 3600);
    r.memoWithReminder("later", "Exam", PropertyList::nowSinceReferenceDate() + 86400);

    // The server's list spans both launches, so a size of 1 in the second round means that the new
    // notifier showed nothing again. The exam, a day ahead, must not appear in either.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        ReminderNotifier notifier(r.calendarFolder, r.home.defaults.get(), bus.client());
        ASSERT_TRUE(notifier.start());
        ASSERT_TRUE(bus.settled());
        ASSERT_EQ(bus.notifications.shown.size(), 1);
        EXPECT_EQ(bus.notifications.shown.first().summary, "Lab report");
        EXPECT_TRUE(bus.notifications.shown.first().body.startsWith("Missed reminder"));
    }

    // Without a session bus nothing is shown and nothing is marked as shown.
    ReminderNotifier idle(r.calendarFolder, r.home.defaults.get(), QDBusConnection("no-such-bus"));
    EXPECT_FALSE(idle.start());
}

TEST(ReminderNotifierTest, ACalendarFileOverTheAlarmCapRingsNothingAndIsLeftAsItIs)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    Reminders r;
    r.memoWithReminder("lab", "Lab report", PropertyList::nowSinceReferenceDate() - 3600);
    const QString flood = r.calendarFolder + "/On My Computer/flood.ics";
    // Each event has one alarm, so this file is over the cap by exactly one.
    const QByteArray floodText = floodCalendar(CalendarStore::MaxAlarmsPerFile + 1);
    writeBytes(flood, floodText);

    ReminderNotifier notifier(r.calendarFolder, r.home.defaults.get(), bus.client());
    ASSERT_TRUE(notifier.start());
    // The overdue lab reminder shows that the notifier did its round; a single key means that no
    // flood alarm was marked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.shownKeys().size() == 1; }, 60000));
    ASSERT_TRUE(bus.settled());
    ASSERT_EQ(bus.notifications.shown.size(), 1);
    EXPECT_EQ(bus.notifications.shown.first().summary, "Lab report");
    EXPECT_EQ(readBytes(flood), floodText);
}

TEST(ReminderNotifierTest, AReminderTheServiceDidNotTakeIsShownOnceItIsBack)
{
    PrivateBus bus(false);
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    Reminders r;
    r.memoWithReminder("lab", "Lab report", PropertyList::nowSinceReferenceDate() - 3600);

    ReminderNotifier notifier(r.calendarFolder, r.home.defaults.get(), bus.client());
    ASSERT_TRUE(notifier.start());
    // The refusal has come back once a later call has.
    ASSERT_TRUE(bus.settled());
    // A refused Notify must not mark the reminder, or it would never be shown.
    EXPECT_TRUE(r.shownKeys().isEmpty());

    bus.serve();
    notifier.check();
    // The key may be stored only once the service's answer is in, hence a wait and not a direct
    // check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.shownKeys().size() == 1; }, 60000));
    ASSERT_EQ(bus.notifications.shown.size(), 1);
    EXPECT_EQ(bus.notifications.shown.first().summary, "Lab report");
    EXPECT_TRUE(bus.notifications.shown.first().body.startsWith("Missed reminder"));
    notifier.check();
    ASSERT_TRUE(bus.settled());
    EXPECT_EQ(bus.notifications.shown.size(), 1);
}

} // namespace

#include "ReminderNotifierTest.moc"
