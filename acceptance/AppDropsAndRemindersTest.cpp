// Bringing things into a subject by dragging them onto its timeline and its row in the subject
// list, and reminders that ring: a memo's reminder saved in the calendar files reaches the
// desktop's notification server while the program runs, and one missed while it was not running
// is shown at launch.
#include "AppTestSupport.h"
#include "CalendarStore.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "PropertyList.h"
#include "TimelineView.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDropEvent>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace AppTest;

namespace {

using AppDropsTest = AppFixture;

void drop(QWidget *target, const QList<QUrl> &urls, QPoint at)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

QStringList titlesOn(TimelineView *tlv)
{
    QStringList titles;
    for (const TimelineItem *item : tlv->model().documents())
        titles << item->displayName;
    return titles;
}

// The desktop's notification server, as reminders use it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries, bodies;
public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        summaries << summary;
        bodies << body;
        return uint(summaries.size());
    }
};

} // namespace

TEST_F(AppDropsTest, APdfAWebAddressAndATextFileDroppedOnASubjectAppearOnItsTimeline)
{
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    ClassTableView *table = subjectList().classTable();
    QTableWidgetItem *row = table->item(0, 0);
    TimelineView *tlv = subjectList().proj()->tlv();
    QSignalSpy popovers(tlv, &TimelineView::itemWantsPopover);

    QTemporaryDir files;
    const QString pdf = files.filePath("Reading List.pdf");
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("Week one: cells"));
    }
    const QString text = files.filePath("lab notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pipette 5 ml");
    file.close();

    // The PDF and the address on the timeline, one at a time, as a user drags them from a file
    // manager and a browser.
    const QPoint onTimeline = tlv->rect().center();
    drop(tlv, {QUrl::fromLocalFile(pdf)}, onTimeline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOn(tlv).contains("Reading List"); }, 10000))
        << titlesOn(tlv).join(", ").toStdString();
    const QUrl address("https://example.org/biology/syllabus");
    drop(tlv, {address}, onTimeline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOn(tlv).contains(address.toString()); }, 10000));
    EXPECT_EQ(popovers.size(), 1) << "the address's one-item drop asks for its item's popover";

    // The text file on the subject's row in the subject list.
    drop(table->viewport(), {QUrl::fromLocalFile(text)}, table->visualItemRect(row).center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return subjectList().proj() && titlesOn(subjectList().proj()->tlv()).contains("lab notes"); },
        10000));

    // The PDF became a book note saved in the subject; the text file is an item of its own, with
    // its copy.
    EXPECT_TRUE(QFileInfo(subject + "/Reading List.folianne").isFile());
    ASSERT_EQ(openNotes().size(), 1);
    EXPECT_EQ(openNotes().first()->fileURL(), QUrl::fromLocalFile(subject + "/Reading List.folianne"));
    int copies = 0;
    for (const QFileInfo &entry : QDir(subject).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo::exists(entry.filePath() + "/Reading List.pdf") ||
            QFileInfo::exists(entry.filePath() + "/lab notes.txt"))
            ++copies;
    }
    EXPECT_EQ(copies, 1);
}

TEST(AppRemindersTest, AMemoReminderRingsWhileTheProgramRunsAndAMissedOneIsShownAtLaunch)
{
    // A private session bus with a notification server on it.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000)) << "dbus-daemon did not start";
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    NotificationServer server;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, "acceptance-notifications");
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(
            bus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));
    }

    // A launch of its own (this process is the running instance of its folders) over a subject
    // with a memo whose reminder came due an hour ago.
    const QString root = makePrivateRoot();
    privateEnvironment(root);
    const QString subject = root + "/home/Documents/Biology.syllabind";
    ASSERT_TRUE(QDir().mkpath(subject));
    CalendarStore store(root + "/data/com.Quorvane.TonequillMac/Calendars");
    const auto calendar = store.saveCalendar("Biology", store.sources().first().identifier);
    ASSERT_TRUE(calendar);
    auto memo = [&](const QString &name, const QString &title, double alarm) {
        CalendarEvent event;
        event.calendarIdentifier = calendar->identifier;
        event.title = title;
        event.startDate = event.endDate = alarm + 300;
        event.alarms = {alarm};
        const QString id = store.saveEvent(event);
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(PropertyList::writeFile(
            subject + "/" + name + ".memo",
            QVariantMap{
                {"fulltext", title}, {"myCreationDate", alarm + 300}, {"isAssignment", 1}, {"eventID", id}}));
    };
    memo("lab", "Hand in the lab report", PropertyList::nowSinceReferenceDate() - 3600);

    const auto program = startProgram(root, 60000, {"DBUS_SESSION_BUS_ADDRESS=" + address});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.summaries.size() >= 1; }, 20000))
        << program->readAllStandardError().toStdString();
    EXPECT_EQ(server.summaries.first(), "Hand in the lab report");
    EXPECT_TRUE(server.bodies.first().startsWith("Missed reminder"));

    // While it runs, a memo is given a reminder a few seconds ahead, as its popover saves it.
    memo("quiz", "Quiz on cells", PropertyList::nowSinceReferenceDate() + 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.summaries.size() >= 2; }, 20000))
        << program->readAllStandardError().toStdString();
    EXPECT_EQ(server.summaries.at(1), "Quiz on cells");
    EXPECT_FALSE(server.bodies.at(1).startsWith("Missed"));
    EXPECT_EQ(server.summaries.size(), 2) << "the missed one is shown once";

    program->kill();
    program->waitForFinished(5000);
    QDBusConnection::disconnectFromBus("acceptance-notifications");
    daemon.kill();
    daemon.waitForFinished(5000);
    QDir(root).removeRecursively();
}

#include "AppDropsAndRemindersTest.moc"
