#include "EventView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <libical/ical.h>

#include <gtest/gtest.h>

#include "CalendarStore.h"
#include "OrganizerTestSupport.h"
#include "ReminderOffsets.h"
#include "UserFolders.h"

namespace {

// Every VEVENT in the per-user calendar files, parsed by libical: (uid, summary, start, alarms).
struct StoredEvent
{
    QString uid, summary, calendarTitle;
    time_t start = 0;
    QList<time_t> alarms;
};

QList<StoredEvent> eventsOnDisk()
{
    QList<StoredEvent> result;
    const QString folder = CalendarStore().folder();
    for (const QString &source : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo &info : QDir(folder + "/" + source).entryInfoList({"*.ics"}, QDir::Files)) {
            QFile f(info.filePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            icalcomponent *root = icalparser_parse_string(f.readAll().constData());
            if (!root)
                continue;
            QString title;
            for (icalproperty *p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p;
                 p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY))
                title = QString::fromUtf8(icalproperty_get_x(p));
            for (icalcomponent *e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
                 e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
                StoredEvent s;
                s.uid = icalcomponent_get_uid(e);
                s.summary = QString::fromUtf8(icalcomponent_get_summary(e));
                s.calendarTitle = title;
                s.start = icaltime_as_timet_with_zone(icalcomponent_get_dtstart(e),
                                                      icaltimezone_get_utc_timezone());
                for (icalcomponent *a = icalcomponent_get_first_component(e, ICAL_VALARM_COMPONENT); a;
                     a = icalcomponent_get_next_component(e, ICAL_VALARM_COMPONENT)) {
                    const icaltriggertype t =
                        icalproperty_get_trigger(icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY));
                    s.alarms.append(icaltime_as_timet_with_zone(t.time, icaltimezone_get_utc_timezone()));
                }
                result.append(s);
            }
            icalcomponent_free(root);
        }
    }
    return result;
}

const double May15 = 800521200; // 2026-05-15 09:00 UTC, seconds since 2001
const time_t May15Unix = static_cast<time_t>(May15 + CalendarStore::ReferenceDateOffset);

TEST(EventViewTest, ReminderCreateModifyDeleteRoundTrip)
{
    OrganizerHome home(false);
    std::unique_ptr<EventView> view(
        EventView::initWithFrameClassNameEventID(QRect(0, 0, 300, 86), "Biology", {}));
    ASSERT_TRUE(view);
    // No calendar of the subject yet: the creation entry is last and chosen; "1 day before" preset.
    EXPECT_TRUE(view->needClassCalendar());
    EXPECT_EQ(view->calendar()->currentText(), "Biology (will be created)");
    EXPECT_EQ(view->reminder()->currentIndex(), 2);
    // The explanation above the choices is shown whole.
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        EXPECT_GE(label->height(), label->fontMetrics().height());
    }

    // A subject whose name leaves the menu too little room: the offer is still read whole, its
    // name shortened.
    for (const QString &subject :
         {QStringLiteral("History 101"), QStringLiteral("History of the Mediterranean World 101")}) {
        SCOPED_TRACE(subject.toStdString());
        std::unique_ptr<EventView> other(
            EventView::initWithFrameClassNameEventID(QRect(0, 0, 300, 86), subject, {}));
        ASSERT_TRUE(other);
        QComboBox *menu = other->calendar();
        QStyleOptionComboBox option;
        option.initFrom(menu);
        const int room =
            menu->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, menu)
                .width();
        EXPECT_LE(menu->fontMetrics().horizontalAdvance(menu->currentText()), room)
            << menu->currentText().toStdString();
        EXPECT_TRUE(menu->currentText().endsWith(" (will be created)")) << menu->currentText().toStdString();
        EXPECT_EQ(menu->currentData(Qt::ToolTipRole).toString(), subject + " (will be created)");
    }

    view->reminder()->setCurrentIndex(3); // 3 days before
    const QString id = view->createEventTitle(May15, "Essay");
    ASSERT_FALSE(id.isEmpty());
    auto stored = eventsOnDisk();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].uid, id);
    EXPECT_EQ(stored[0].summary, "Essay");
    EXPECT_EQ(stored[0].calendarTitle, "Biology");
    EXPECT_EQ(stored[0].start, May15Unix);
    EXPECT_EQ(stored[0].alarms, QList<time_t>{May15Unix - 259200});

    // Editing again: a new panel shows the stored choice, and the subject calendar is reused.
    std::unique_ptr<EventView> again(
        EventView::initWithFrameClassNameEventID(QRect(0, 0, 300, 86), "Biology", id));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->needClassCalendar());
    EXPECT_EQ(again->calendar()->currentText(), "Biology");
    EXPECT_EQ(again->reminder()->currentIndex(), 3);
    again->reminder()->setCurrentIndex(1);
    EXPECT_EQ(again->modifyEventDateTitle(id, May15 + 3600, "Essay (final)"), id);
    stored = eventsOnDisk();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].summary, "Essay (final)");
    EXPECT_EQ(stored[0].alarms, QList<time_t>{May15Unix}); // one hour before the new time
    EXPECT_EQ(CalendarStore().calendarsForSource(CalendarStore().sources()[0].identifier).size(), 1);

    again->deleteEvent(id);
    EXPECT_TRUE(eventsOnDisk().isEmpty());
    // A vanished event gives no panel; saving through modify makes a new one.
    EXPECT_EQ(EventView::initWithFrameClassNameEventID(QRect(0, 0, 300, 86), "Biology", id), nullptr);
    const QString replacement = again->modifyEventDateTitle(id, May15, "Essay");
    EXPECT_FALSE(replacement.isEmpty());
    EXPECT_NE(replacement, id);
    DeleteCalendarEvent(QString()); // nothing to do, nothing breaks
    EXPECT_EQ(eventsOnDisk().size(), 1);
}

TEST(EventViewTest, StoredAlarmSelectsTheOffsetWithinAMinute)
{
    OrganizerHome home(false);
    CalendarStore store;
    const auto cal = store.saveCalendar("Biology", store.sources()[0].identifier);
    ASSERT_TRUE(cal);
    struct Case
    {
        const char *name;
        double alarm;
        int expected;
    };
    const Case cases[] = {{"30 s from one hour", May15 - 3600 + 30, 1},
                          {"90 s from one hour", May15 - 3600 + 90, 2},
                          {"exactly seven days", May15 - 604800, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = store.saveEvent({{}, cal->identifier, "Lab", May15, May15, {c.alarm}});
        std::unique_ptr<EventView> view(
            EventView::initWithFrameClassNameEventID(QRect(0, 0, 300, 86), "Biology", id));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->reminder()->currentIndex(), c.expected);
    }
}

TEST(EventViewTest, UnreachableCalendarExplainsInTheAlertsMessage)
{
    OrganizerHome home(false);
    // A file where the calendar folder belongs: the store cannot be made.
    QFile blocker(UserFolders::supportFolder() + "/Calendars");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString title, text;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = true;
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    EXPECT_EQ(EventView::initWithFrameClassNameEventID(QRect(0, 0, 300, 86), "Biology", {}), nullptr);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(text.startsWith("Tonequill was unable to access the calendar to create a reminder."));
    EXPECT_TRUE(text.contains(blocker.fileName()));
    EXPECT_TRUE(title.isEmpty());
}

} // namespace
