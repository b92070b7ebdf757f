/*
 * Exercises the calendar store on a temporary folder and checks it from two sides: through the
 * store's own getters, and by looking at the .ics files directly, parsed by libical or compared
 * byte for byte, so that an error shared by the store's reading and writing would still show. Some
 * tests place hand-made files in a source's folder to stand for those of other programs. A
 * recurring rule is that a file the store refuses to read, or a change it refuses to make, leaves
 * the bytes on disk as they were.
 */
#include "CalendarStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <libical/ical.h>

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace {

// The calendar file of the store's only calendar, parsed by libical itself.
struct ParsedFile
{
    // Leaves root null when the file cannot be opened or libical returns no component. The parsed
    // tree belongs to this object and is freed with it, so components taken from it must not be
    // used afterwards.
    explicit ParsedFile(const QString &path)
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            root = icalparser_parse_string(f.readAll().constData());
    }
    ~ParsedFile()
    {
        if (root)
            icalcomponent_free(root);
    }
    // Counts direct children only, of the calendar unless `in` is given; alarms are nested in
    // events, so counting them needs the event passed in.
    int count(icalcomponent_kind kind, icalcomponent *in = nullptr) const
    {
        return icalcomponent_count_components(in ? in : root, kind);
    }
    icalcomponent *root = nullptr;
};

// A calendar file as another program might leave it: `alarms` events of one alarm each, after at
// least `padding` bytes of a property of the calendar's own.
QByteArray calendarText(int alarms, int padding = 0)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Elsewhere//EN\r\nX-WR-CALNAME:Big\r\n";
    // Each padding line is exactly 1000 bytes: 10 for the name and colon, 988 of filler and 2 for
    // the line end. The events come on top, so the result is longer than `padding`.
    while (text.size() < padding)
        text += "X-PADDING:" + QByteArray(988, 'x') + "\r\n";
    for (int i = 0; i < alarms; ++i)
        text += "BEGIN:VEVENT\r\nUID:big-" + QByteArray::number(i) +
                "\r\nDTSTART:20200101T120000Z\r\nDTEND:20200101T120000Z\r\nSUMMARY:Big\r\n"
                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20200101T110000Z\r\n"
                "END:VALARM\r\nEND:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

class CalendarStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // A calendar's file is named after its identifier, not its title, inside a folder named after
    // its source.
    QString pathOf(const CalendarInfo &c) const
    {
        return dir.path() + QLatin1Char('/') + c.sourceIdentifier + QLatin1Char('/') + c.identifier + ".ics";
    }
};

TEST_F(CalendarStoreTest, EmptyFolderOffersOneLocalSource)
{
    CalendarStore store(dir.path());
    ASSERT_TRUE(store.isUsable());
    const auto sources = store.sources();
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].title, "On My Computer");
    EXPECT_TRUE(store.calendarsForSource(sources[0].identifier).isEmpty());
    // A source identifier the store does not know is refused, here one that would lead out of the
    // folder if it were used as a path.
    EXPECT_FALSE(store.saveCalendar("Biology", "../elsewhere").has_value());
}

TEST_F(CalendarStoreTest, EventWithOneAbsoluteAlarmRoundTripsThroughTheFile)
{
    CalendarStore store(dir.path());
    const QString source = store.sources().at(0).identifier;
    // A title that would be a path if it were ever used as one.
    const auto cal = store.saveCalendar("../Biology", source);
    ASSERT_TRUE(cal.has_value());
    ASSERT_EQ(store.calendarsForSource(source).size(), 1);
    EXPECT_EQ(store.calendarsForSource(source).at(0).title, "../Biology");

    const double due = 800000000; // seconds since 2001
    CalendarEvent event;
    event.calendarIdentifier = cal->identifier;
    event.title = "Essay, draft 2";
    event.startDate = event.endDate = due;
    // 259200 seconds are three days, so the alarm goes off three days before the event.
    event.alarms = {due - 259200};
    const QString id = store.saveEvent(event);
    ASSERT_FALSE(id.isEmpty());

    ParsedFile parsed(pathOf(*cal));
    ASSERT_NE(parsed.root, nullptr);
    ASSERT_EQ(parsed.count(ICAL_VEVENT_COMPONENT), 1);
    icalcomponent *vevent = icalcomponent_get_first_component(parsed.root, ICAL_VEVENT_COMPONENT);
    EXPECT_STREQ(icalcomponent_get_uid(vevent), id.toUtf8().constData());
    EXPECT_STREQ(icalcomponent_get_summary(vevent), "Essay, draft 2");
    const time_t start =
        icaltime_as_timet_with_zone(icalcomponent_get_dtstart(vevent), icaltimezone_get_utc_timezone());
    // The store counts seconds from 2001 and time_t from 1970; the offset turns one into the
    // other.
    EXPECT_EQ(start, static_cast<time_t>(due + CalendarStore::ReferenceDateOffset));
    EXPECT_EQ(icaltime_compare(icalcomponent_get_dtstart(vevent), icalcomponent_get_dtend(vevent)), 0);
    ASSERT_EQ(parsed.count(ICAL_VALARM_COMPONENT, vevent), 1);
    icalcomponent *alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT);
    const icaltriggertype trigger =
        icalproperty_get_trigger(icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY));
    // A libical trigger holds either a point in time or a duration relative to the event. A time
    // that is not null shows that the alarm was written as an absolute one.
    ASSERT_FALSE(icaltime_is_null_time(trigger.time));
    EXPECT_EQ(icaltime_as_timet_with_zone(trigger.time, icaltimezone_get_utc_timezone()), start - 259200);

    // A new store on the same folder has to get the event from the file, not from anything the
    // first one holds in memory.
    const auto back = CalendarStore(dir.path()).eventWithIdentifier(id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->title, event.title);
    EXPECT_DOUBLE_EQ(back->startDate, due);
    EXPECT_EQ(back->alarms, QList<double>{due - 259200});
}

TEST_F(CalendarStoreTest, ModifyMovesBetweenCalendarsAndDeleteRemoves)
{
    CalendarStore store(dir.path());
    const QString source = store.sources().at(0).identifier;
    const auto first = store.saveCalendar("Home", source);
    const auto second = store.saveCalendar("Biology", source);
    ASSERT_TRUE(first && second);

    // The empty identifier asks for a new event; saving again with the identifier returned
    // replaces that event instead of adding another.
    CalendarEvent event{{}, first->identifier, "Lab", 1000, 1000, {400}};
    const QString id = store.saveEvent(event);
    event.identifier = id;
    event.calendarIdentifier = second->identifier;
    event.alarms = {100};
    ASSERT_EQ(store.saveEvent(event), id);

    // The move must take the event out of the old calendar's file, or the same event would exist
    // twice.
    EXPECT_EQ(ParsedFile(pathOf(*first)).count(ICAL_VEVENT_COMPONENT), 0);
    ParsedFile moved(pathOf(*second));
    ASSERT_EQ(moved.count(ICAL_VEVENT_COMPONENT), 1);
    // Replacing the event replaces its alarms too.
    EXPECT_EQ(moved.count(ICAL_VALARM_COMPONENT,
                          icalcomponent_get_first_component(moved.root, ICAL_VEVENT_COMPONENT)),
              1);
    EXPECT_EQ(store.eventWithIdentifier(id)->calendarIdentifier, second->identifier);

    EXPECT_TRUE(store.removeEvent(id));
    EXPECT_FALSE(store.eventWithIdentifier(id).has_value());
    EXPECT_EQ(ParsedFile(pathOf(*second)).count(ICAL_VEVENT_COMPONENT), 0);
    // Removing an event that is already gone reports false.
    EXPECT_FALSE(store.removeEvent(id));
}

TEST_F(CalendarStoreTest, DamagedCalendarFileIsSkippedAndLeftAlone)
{
    CalendarStore store(dir.path());
    const QString source = store.sources().at(0).identifier;
    const QString damaged = dir.path() + "/" + source + "/broken.ics";
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a calendar");
    }
    EXPECT_TRUE(store.calendarsForSource(source).isEmpty());
    // "broken" is the calendar identifier that the file name broken.ics stands for. Saving into it
    // must fail, as writing a new calendar there would destroy content the store could not read.
    EXPECT_TRUE(store.saveEvent({{}, "broken", "x", 0, 0, {}}).isEmpty());
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("this is not a calendar"));
}

TEST_F(CalendarStoreTest, AFileOverACapIsSkippedAndLeftAsItIs)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        bool read;
    };
    // The first two cases differ by a single alarm and so pin the cap as inclusive. The third has
    // just one alarm, which leaves its size as the only reason to refuse it.
    const Case cases[] = {
        {"at the alarm cap", calendarText(CalendarStore::MaxAlarmsPerFile), true},
        {"one alarm over the cap", calendarText(CalendarStore::MaxAlarmsPerFile + 1), false},
        {"over the size cap", calendarText(1, int(CalendarStore::MaxFileBytes)), false},
    };
    CalendarStore store(dir.path());
    const QString source = store.sources().at(0).identifier;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same file under the same store, so the store has to notice the
        // new content each time instead of answering from the case before.
        const QString path = dir.path() + "/" + source + "/big.ics";
        ASSERT_TRUE(writeBytes(path, c.text));
        ASSERT_EQ(store.calendarsForSource(source).size(), c.read ? 1 : 0);
        const QList<CalendarEvent> events = store.allEvents();
        // calendarText gives each event one alarm, so at the cap there are as many events as
        // alarms.
        EXPECT_EQ(events.size(), c.read ? CalendarStore::MaxAlarmsPerFile : 0);
        EXPECT_EQ(store.eventWithIdentifier("big-0").has_value(), c.read);
        // Neither a change nor a removal writes a file it cannot read.
        EXPECT_EQ(store.removeEvent("big-0"), c.read);
        // In the readable case big-0 was removed just above, so this save puts an event back under
        // an identifier the caller chose.
        EXPECT_EQ(store.saveEvent({"big-0", "big", "Big", 0, 0, {}}).isEmpty(), !c.read);
        if (!c.read) {
            // Compared for refused files only; the readable one has been changed by the removal
            // and the save.
            EXPECT_EQ(readBytes(path), c.text);
        }
    }
}

TEST_F(CalendarStoreTest, AnEventThatWouldTakeItsCalendarPastTheAlarmCapIsRefused)
{
    CalendarStore store(dir.path());
    const QString source = store.sources().at(0).identifier;
    // Exactly at the cap, so the calendar can still be read but has no room for one more alarm.
    const QByteArray full = calendarText(CalendarStore::MaxAlarmsPerFile);
    ASSERT_TRUE(writeBytes(dir.path() + "/" + source + "/full.ics", full));
    const auto home = store.saveCalendar("Home", source);
    ASSERT_TRUE(home);
    const QString id = store.saveEvent({{}, home->identifier, "Lab", 1000, 1000, {400}});
    ASSERT_FALSE(id.isEmpty());

    // Moved into the full calendar: refused, and the event stays where it was.
    QString why;
    // The target's cap has to be checked before the event leaves its old calendar; otherwise a
    // refused move would lose the event.
    EXPECT_TRUE(store.saveEvent({id, "full", "Lab", 1000, 1000, {400}}, &why).isEmpty());
    EXPECT_TRUE(why.contains("alarms")) << why.toStdString();
    EXPECT_EQ(readBytes(dir.path() + "/" + source + "/full.ics"), full);
    ASSERT_TRUE(store.eventWithIdentifier(id).has_value());
    EXPECT_EQ(store.eventWithIdentifier(id)->calendarIdentifier, home->identifier);
    // An event without an alarm still fits.
    EXPECT_FALSE(store.saveEvent({{}, "full", "Note", 1000, 1000, {}}).isEmpty());
}

} // namespace
