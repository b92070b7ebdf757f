// Bringing things into a subject by dragging them onto its timeline and its row in the subject
// list (a drag whose address names no file on disk adds nothing), and reminders that ring: a
// memo's reminder saved in the calendar files reaches the desktop's notification server while the
// program runs, one missed while it was not running is shown at launch, and a calendar file too big
// to be one of ours is left alone.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "Background.h"
#include "CalendarStore.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "HangGuard.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "ModalWatcher.h"
#include "NotePage.h"
#include "Photo.h"
#include "PhotoManager.h"
#include "PrivateSessionBus.h"
#include "PropertyList.h"
#include "SpellCheckedTextView.h"
#include "TimelineView.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <optional>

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

// A private session bus with the notification server on it, for launches of their own. It has no
// service folders: no service installed on the machine starts on it.
struct NotificationBus
{
    NotificationBus()
    {
        if (!daemon.start())
            return;
        address = daemon.address();
        QDBusConnection bus = QDBusConnection::connectToBus(address, "acceptance-notifications");
        if (!bus.isConnected() ||
            !bus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots) ||
            !bus.registerService("org.freedesktop.Notifications"))
            address.clear();
    }
    ~NotificationBus() { QDBusConnection::disconnectFromBus("acceptance-notifications"); }
    PrivateSessionBus daemon;
    QString address; // empty when the bus or the server could not be set up
    NotificationServer server;
};

// A launch's subject "Biology" and its calendar, in the private folders under root.
struct ReminderHome
{
    explicit ReminderHome(const QString &root)
        : subject(root + "/home/Documents/Biology.syllabind"),
          calendars(root + "/data/com.Quorvane.TonequillMac/Calendars"), store(calendars)
    {
        QDir().mkpath(subject);
        calendar = store.saveCalendar("Biology", store.sources().first().identifier);
    }
    // A memo of the subject with a reminder at `alarm` (seconds since 2001); its event identifier.
    QString memo(const QString &name, const QString &title, double alarm)
    {
        CalendarEvent event;
        event.calendarIdentifier = calendar->identifier;
        event.title = title;
        event.startDate = event.endDate = alarm + 300;
        event.alarms = {alarm};
        const QString id = store.saveEvent(event);
        if (!id.isEmpty() && !PropertyList::writeFile(subject + "/" + name + ".memo",
                                                      QVariantMap{{"fulltext", title},
                                                                  {"myCreationDate", alarm + 300},
                                                                  {"isAssignment", 1},
                                                                  {"eventID", id}}))
            return {};
        return id;
    }
    QString subject, calendars;
    CalendarStore store;
    std::optional<CalendarInfo> calendar;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOn(tlv).contains("Reading List"); }, 60000))
        << titlesOn(tlv).join(", ").toStdString();
    const QUrl address("https://example.org/biology/syllabus");
    drop(tlv, {address}, onTimeline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOn(tlv).contains(address.toString()); }, 60000));
    EXPECT_EQ(popovers.size(), 1) << "the address's one-item drop asks for its item's popover";

    // The text file on the subject's row in the subject list.
    drop(table->viewport(), {QUrl::fromLocalFile(text)}, table->visualItemRect(row).center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return subjectList().proj() && titlesOn(subjectList().proj()->tlv()).contains("lab notes"); },
        60000));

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

TEST_F(AppDropsTest, APictureDroppedNearThePagesRightEdgeStaysOnThePaperAndIsStoredCompactly)
{
    ASSERT_FALSE(openFirstSubjectPane().isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Record Audio"));
    ASSERT_NE(note, nullptr);
    KVQNoteWindow *window = windowOf(note);
    const auto closing = qScopeGuard([] { closeAllNotes(); });

    // A diagram as a PNG of some tens of kilobytes; its raw pixels are 4 MB.
    QImage diagram(1200, 900, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    {
        QPainter painter(&diagram);
        for (int i = 0; i < 40; ++i) {
            painter.setPen(QPen(QColor::fromHsv(i * 9, 200, 200), 3));
            painter.drawEllipse(QPoint(600, 450), 20 + i * 10, 10 + i * 10);
        }
        painter.drawText(QRect(0, 0, 1200, 100), Qt::AlignCenter, QStringLiteral("Calvin cycle"));
    }
    const QString picture = QDir(privateRoot()).filePath(QStringLiteral("cycle.png"));
    ASSERT_TRUE(diagram.save(picture));

    NotePage *page = window->page();
    SpellCheckedTextView *text = page->text();
    const auto photosBefore = page->pm()->photos().size();
    const QPoint at(text->viewport()->width() - 30, 120);
    drop(text->viewport(), {QUrl::fromLocalFile(picture)}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->pm()->photos().size() == photosBefore + 1; }, 60000));

    const Photo *photo = page->pm()->photos().constLast();
    EXPECT_LE(photo->frame().right(), page->pageWidth() + 0.5) << "the photo runs off the paper";
    EXPECT_GT(photo->frame().width(), 0.0);
    const QFileInfo stored(QDir(note->autoSavePath()).filePath(photo->filename()));
    ASSERT_TRUE(stored.isFile()) << stored.filePath().toStdString();
    EXPECT_LT(stored.size(), qint64(diagram.sizeInBytes()) / 4) << "stored uncompressed";
    EXPECT_EQ(QImage(stored.filePath()).convertToFormat(QImage::Format_RGB32), diagram) << "not exact";
}

// A picture dropped on the page lends the camera tool, so that the photo can be dragged into
// place; a click on the page beside it gives the user's own tool back instead of asking for a
// photo. The camera the user chooses asks for a photo at a click, and Escape closes that panel.
TEST_F(AppDropsTest, AClickBesideADroppedPictureGivesTheToolBackAndEscapeClosesThePhotoPanel)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_NE(note, nullptr);
    KVQNoteWindow *window = windowOf(note);
    const auto closing = qScopeGuard([] { closeAllNotes(); });
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Text Mode"}, &why)) << acceptance::str(why);
    ASSERT_EQ(note->currentMode(), NoteMode::Text);

    QImage leaf(160, 120, QImage::Format_RGB32);
    leaf.fill(Qt::darkGreen);
    const QString picture = QDir(privateRoot()).filePath(QStringLiteral("leaf.png"));
    ASSERT_TRUE(leaf.save(picture));
    NotePage *page = window->page();
    const auto photos = page->pm()->photos().size();
    drop(page->text()->viewport(), {QUrl::fromLocalFile(picture)}, QPoint(80, 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->pm()->photos().size() == photos + 1; }, 60000));
    EXPECT_EQ(note->currentMode(), NoteMode::Camera) << "the new photo cannot be dragged into place";

    // Low on the page, far below the photo.
    QWidget *viewport = page->bg()->parentWidget();
    const QPoint beside = viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() - 40));
    {
        acceptance::ModalWatcher watcher;
        acceptance::clickInWindow(window, beside);
        EXPECT_TRUE(QTest::qWaitFor([&] { return note->currentMode() == NoteMode::Text; }, 60000))
            << "the camera stays after the photo was placed: mode " << int(note->currentMode());
        QTest::qWait(200); // no panel may come up for the click
        EXPECT_TRUE(watcher.unexpected.isEmpty()) << acceptance::str(watcher.unexpected.join('\n'));
        EXPECT_EQ(page->pm()->photos().size(), photos + 1);
    }

    acceptance::ModalWatcher watcher;
    watcher.always(QStringLiteral("camera hint"),
                   acceptance::ModalWatcher::alertContaining(QStringLiteral("Click where you want")),
                   acceptance::ModalWatcher::pressButton(QStringLiteral("OK")));
    bool panelSeen = false;
    bool panelActive = false;
    bool panelHadTheKeys = false;
    QPointer<QWidget> panel;
    watcher.expect(
        QStringLiteral("photo panel"), acceptance::ModalWatcher::fileDialog(), [&](QWidget *shown) {
            panel = shown;
            // The user presses Escape wherever the keys are, once the panel is up.
            panelSeen = true;
            panelActive = QTest::qWaitFor([&] { return QApplication::activeWindow() == shown; }, 3000);
            QWidget *keys = QApplication::focusWidget();
            panelHadTheKeys = keys && keys->window() == shown;
            QTest::keyClick(keys ? keys : shown, Qt::Key_Escape);
        });
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Camera Mode"}, &why)) << acceptance::str(why);
    ASSERT_EQ(note->currentMode(), NoteMode::Camera);
    acceptance::clickInWindow(window, beside);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelSeen; }, 60000)) << "the camera asked for no photo";
    EXPECT_TRUE(panelActive && panelHadTheKeys) << "the photo panel came up without the keyboard";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel || !panel->isVisible(); }, 60000))
        << "Escape did not close the photo panel";
    EXPECT_EQ(page->pm()->photos().size(), photos + 1);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << acceptance::str(watcher.unexpected.join('\n'));
}

TEST_F(AppDropsTest, ADragCarryingAResourcePathIsAnsweredAtOnceAndAddsNothing)
{
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    TimelineView *tlv = subjectList().proj()->tlv();
    const QStringList before = QDir(subject).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const int notes = int(openNotes().size());

    // A web page sets its own drag data: a local file URL whose path names the program's own
    // resources.
    QMimeData mime;
    mime.setUrls({QUrl("file::/a/x.pdf")});
    const QPoint at = tlv->rect().center();
    acceptance::ModalWatcher modals;
    modals.expect("the refusal", acceptance::ModalWatcher::alertContaining("could not be added"),
                  acceptance::ModalWatcher::pressButton("OK"));
    {
        HangGuard guard("a drag of file::/a/x.pdf over the subject's timeline", std::chrono::seconds(20));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tlv, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tlv, &dropped);
        // The import runs once the drop has returned, and tells its refusal in an alert.
        ASSERT_TRUE(QTest::qWaitFor([&] { return modals.pending().isEmpty(); }, 60000));
    }
    EXPECT_EQ(modals.alerts, QStringList{"\"x.pdf\" could not be added to the subject."});
    EXPECT_TRUE(modals.unexpected.isEmpty()) << modals.unexpected.join(", ").toStdString();
    EXPECT_EQ(QDir(subject).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(openNotes().size(), notes);
}

TEST(AppRemindersTest, AMemoReminderRingsWhileTheProgramRunsAndAMissedOneIsShownAtLaunch)
{
    NotificationBus notifications;
    ASSERT_FALSE(notifications.address.isEmpty()) << "no private session bus with a notification server";
    const NotificationServer &server = notifications.server;

    // A launch of its own (this process is the running instance of its folders) over a subject
    // with a memo whose reminder came due an hour ago.
    const QString root = makePrivateRoot();
    privateEnvironment(root);
    ReminderHome home(root);
    ASSERT_TRUE(home.calendar);
    ASSERT_FALSE(
        home.memo("lab", "Hand in the lab report", PropertyList::nowSinceReferenceDate() - 3600).isEmpty());

    const auto program = startProgram(root, 60000, {"DBUS_SESSION_BUS_ADDRESS=" + notifications.address});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.summaries.size() >= 1; }, 60000))
        << program->readAllStandardError().toStdString();
    EXPECT_EQ(server.summaries.first(), "Hand in the lab report");
    EXPECT_TRUE(server.bodies.first().startsWith("Missed reminder"));

    // While it runs, a memo is given a reminder a few seconds ahead, as its popover saves it.
    ASSERT_FALSE(home.memo("quiz", "Quiz on cells", PropertyList::nowSinceReferenceDate() + 3).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.summaries.size() >= 2; }, 60000))
        << program->readAllStandardError().toStdString();
    EXPECT_EQ(server.summaries.at(1), "Quiz on cells");
    EXPECT_FALSE(server.bodies.at(1).startsWith("Missed"));
    EXPECT_EQ(server.summaries.size(), 2) << "the missed one is shown once";

    program->kill();
    program->waitForFinished(5000);
    QDir(root).removeRecursively();
}

TEST(AppRemindersTest, ACalendarFileOverTheAlarmCapIsLeftAloneAndTheSettingsStaySmall)
{
    NotificationBus notifications;
    ASSERT_FALSE(notifications.address.isEmpty()) << "no private session bus with a notification server";
    const NotificationServer &server = notifications.server;

    // Beside the subject's calendar, a file another program left in the calendar folder: one
    // alarm more than a calendar file may hold, all long past.
    const QString root = makePrivateRoot();
    privateEnvironment(root);
    ReminderHome home(root);
    ASSERT_TRUE(home.calendar);
    ASSERT_FALSE(
        home.memo("lab", "Hand in the lab report", PropertyList::nowSinceReferenceDate() - 3600).isEmpty());
    QByteArray flood = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Elsewhere//EN\r\nX-WR-CALNAME:Flood\r\n";
    for (int i = 0; i <= CalendarStore::MaxAlarmsPerFile; ++i)
        flood += "BEGIN:VEVENT\r\nUID:flood-" + QByteArray::number(i) +
                 "\r\nDTSTART:20200101T120000Z\r\nDTEND:20200101T120000Z\r\nSUMMARY:Flood\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20200101T110000Z\r\n"
                 "END:VALARM\r\nEND:VEVENT\r\n";
    flood += "END:VCALENDAR\r\n";
    const QString floodFile = home.calendars + "/On My Computer/flood.ics";
    ASSERT_TRUE(writeBytes(floodFile, flood));

    const auto program = startProgram(root, 60000, {"DBUS_SESSION_BUS_ADDRESS=" + notifications.address});
    const auto stop = qScopeGuard([&] {
        program->kill();
        program->waitForFinished(5000);
    });
    // The subject's missed reminder is shown, and marked shown in the settings once the server has
    // it (by then every notification of the launch has reached the server).
    const QString settings = root + "/config/Quorvane/Tonequill.ini";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !server.summaries.isEmpty() && readBytes(settings).contains("shownReminders"); }, 60000))
        << program->readAllStandardError().toStdString();
    EXPECT_EQ(server.summaries, QStringList{"Hand in the lab report"});
    EXPECT_LT(QFileInfo(settings).size(), 16 * 1024);
    EXPECT_EQ(readBytes(floodFile), flood);

    program->kill();
    program->waitForFinished(5000);
    const QString errors = QString::fromLocal8Bit(program->readAllStandardError());
    EXPECT_TRUE(errors.contains("flood.ics")) << "the skipped file is named in the log";
    QDir(root).removeRecursively();
}

#include "AppDropsAndRemindersTest.moc"
