/*
 * Keeps calendars, events and alarms as iCalendar text on disk, using libical trees that live no
 * longer than one call. Reading goes from folder to source to file: readCalendarFile() parses and
 * checks a file, findEvent() picks a component and eventFrom() copies it into plain values.
 * Writing edits such a tree in memory and hands it to writeCalendarFile(), which replaces the file
 * in one step. Lookups by identifier go through allCalendars(), which parses the files of all
 * sources, so their cost grows with the whole folder.
 */
#include "CalendarStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <cmath>
#include <libical/ical.h>
#include <memory>

#include "PlatformLog.h"
#include "UserFolders.h"

namespace {

// Calendar programs widely read this property as the display name. saveCalendar() writes it and
// calendarTitle() looks for it, so both depend on the same spelling.
const char *const CalendarNameProperty = "X-WR-CALNAME";
const char *const DefaultSource = "On My Computer";

// Freeing a component frees what it contains, so a pointer into a tree, such as the one
// findEvent() returns, dies with its Component.
struct ComponentFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// Identifies both calendars and events. A calendar's identifier becomes its file name, and
// hexadecimal digits with hyphens need no escaping there.
QString fresh()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Only our own identifiers name files; anything else could leave the folder.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.'));
}

// Shifts from the 2001 epoch to the Unix one and rounds to a whole second, since iCalendar times
// carry no fractions: 10.6 becomes 978307210.6, then 978307211, and reads back as 11.
icaltimetype toIcalTime(double sinceReference)
{
    const auto unix = static_cast<time_t>(std::llround(sinceReference + CalendarStore::ReferenceDateOffset));
    return icaltime_from_timet_with_zone(unix, 0, icaltimezone_get_utc_timezone());
}

double fromIcalTime(icaltimetype t)
{
    // A missing time gives 0, which is also the reference date itself; a caller that must tell
    // them apart tests the icaltimetype first, as eventFrom() does for triggers.
    if (icaltime_is_null_time(t))
        return 0;
    return static_cast<double>(
               icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone())) -
           CalendarStore::ReferenceDateOffset;
}

// The alarms of the file's events, the ones that become reminders.
int alarmCount(icalcomponent *root)
{
    // Counts the alarms directly inside events; those of other components, such as to-dos, are
    // left out.
    int n = 0;
    for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        n += icalcomponent_count_components(c, ICAL_VALARM_COMPONENT);
    return n;
}

// Null, with the reason, when the file cannot be read, is not a calendar or is past a cap.
Component readCalendarFile(const QString &path, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return {};
    }
    // Never more than the cap is read, even when the file grows meanwhile.
    const QByteArray data =
        file.size() > CalendarStore::MaxFileBytes ? QByteArray() : file.read(CalendarStore::MaxFileBytes + 1);
    // A file that grew shows up either as a larger size or as the one extra byte asked for above.
    // Exactly 1048576 bytes pass, 1048577 do not.
    if (file.size() > CalendarStore::MaxFileBytes || data.size() > CalendarStore::MaxFileBytes) {
        if (errorText)
            *errorText = QStringLiteral("larger than %1 bytes").arg(CalendarStore::MaxFileBytes);
        return {};
    }
    Component root(icalparser_parse_string(data.constData()));
    // libical wraps several top-level components in one of another kind, so a file with two
    // calendars in a row is refused here too.
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
        if (errorText)
            *errorText = QStringLiteral("not an iCalendar file");
        return {};
    }
    // The same limit as in writeCalendarFile(), so what was written can be read again: 1000 alarms
    // pass in both, 1001 in neither.
    if (alarmCount(root.get()) > CalendarStore::MaxAlarmsPerFile) {
        if (errorText)
            *errorText = QStringLiteral("more than %1 alarms").arg(CalendarStore::MaxAlarmsPerFile);
        return {};
    }
    return root;
}

// Refuses a calendar past a cap, which no store would read back.
bool writeCalendarFile(const QString &path, icalcomponent *root, QString *errorText)
{
    if (alarmCount(root) > CalendarStore::MaxAlarmsPerFile) {
        if (errorText)
            *errorText = QStringLiteral("the calendar would hold more than %1 alarms")
                             .arg(CalendarStore::MaxAlarmsPerFile);
        return false;
    }
    // The _r form returns memory the caller owns, hence the free() once the bytes are copied.
    char *text = icalcomponent_as_ical_string_r(root);
    if (!text) {
        if (errorText)
            *errorText = QStringLiteral("calendar could not be written as text");
        return false;
    }
    const QByteArray data(text);
    free(text);
    if (data.size() > CalendarStore::MaxFileBytes) {
        if (errorText)
            *errorText =
                QStringLiteral("the calendar would be larger than %1 bytes").arg(CalendarStore::MaxFileBytes);
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure before
    // that leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    return true;
}

// An empty result is no error: a calendar without this property is still listed. Of several such
// properties the first wins.
QString calendarTitle(icalcomponent *root)
{
    for (icalproperty *p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
        if (qstrcmp(icalproperty_get_x_name(p), CalendarNameProperty) == 0)
            return QString::fromUtf8(icalproperty_get_x(p));
    }
    return {};
}

// The result still belongs to root. Identifiers are compared byte for byte, case included; events
// without one are passed over, and of duplicates the first is found.
icalcomponent *findEvent(icalcomponent *root, const QByteArray &uid)
{
    for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        const char *u = icalcomponent_get_uid(c);
        if (u && uid == u)
            return c;
    }
    return nullptr;
}

CalendarEvent eventFrom(icalcomponent *c, const QString &calendarIdentifier)
{
    CalendarEvent e;
    e.identifier = QString::fromUtf8(icalcomponent_get_uid(c));
    e.calendarIdentifier = calendarIdentifier;
    const char *summary = icalcomponent_get_summary(c);
    e.title = summary ? QString::fromUtf8(summary) : QString();
    e.startDate = fromIcalTime(icalcomponent_get_dtstart(c));
    e.endDate = fromIcalTime(icalcomponent_get_dtend(c));
    for (icalcomponent *a = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT)) {
        icalproperty *trigger = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        const icaltriggertype t = icalproperty_get_trigger(trigger);
        // A null time means the trigger holds a duration instead. With a start of 5000 and a
        // trigger 15 minutes before it, the duration is -900 and the alarm lands at 4100.
        if (!icaltime_is_null_time(t.time))
            e.alarms.append(fromIcalTime(t.time));
        else // a relative alarm counts from the start
            e.alarms.append(e.startDate + icaldurationtype_as_int(t.duration));
    }
    return e;
}

// Builds a detached component, owned by the caller until it is added to a calendar. The identifier
// must already be set, since findEvent() relies on the UID.
icalcomponent *newEventComponent(const CalendarEvent &event)
{
    icalcomponent *c = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_set_uid(c, event.identifier.toUtf8().constData());
    icalcomponent_add_property(
        c, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
    icalcomponent_set_summary(c, event.title.toUtf8().constData());
    icalcomponent_set_dtstart(c, toIcalTime(event.startDate));
    icalcomponent_set_dtend(c, toIcalTime(event.endDate));
    for (double alarm : event.alarms) {
        icalcomponent *a = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(a, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        // iCalendar requires a description in a display alarm, so the event's title doubles as
        // one.
        icalcomponent_add_property(a, icalproperty_new_description(event.title.toUtf8().constData()));
        icaltriggertype trigger{};
        trigger.time = toIcalTime(alarm);
        trigger.duration = icaldurationtype_null_duration();
        icalproperty *p = icalproperty_new_trigger(trigger);
        // A TRIGGER counts as a duration unless its VALUE parameter says otherwise, so an absolute
        // time needs this to be read correctly.
        icalproperty_set_parameter(p, icalparameter_new_value(ICAL_VALUE_DATETIME));
        icalcomponent_add_property(a, p);
        // The event owns the alarm from here on, as the alarm owns its properties, so nothing is
        // freed in this loop.
        icalcomponent_add_component(c, a);
    }
    return c;
}

} // namespace

CalendarStore::CalendarStore(const QString &folder) : m_folder(folder)
{
    if (m_folder.isEmpty()) {
        const QString support = UserFolders::supportFolder();
        if (!support.isEmpty())
            m_folder = support + QStringLiteral("/Calendars");
    }
    // mkpath() also succeeds when the folder already exists, so first and later runs take the same
    // path.
    m_usable = !m_folder.isEmpty() && QDir().mkpath(m_folder);
    if (!m_usable) {
        qCWarning(lcPlatform) << "calendar folder unusable" << m_folder;
        return;
    }
    QDir dir(m_folder);
    // One subfolder of any name is enough to keep the default from being made. Without a source
    // saveCalendar() would have nowhere to write, so failing to make one marks the store unusable.
    if (dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty() && !dir.mkdir(DefaultSource)) {
        qCWarning(lcPlatform) << "calendar source could not be made in" << m_folder;
        m_usable = false;
    }
}

QList<CalendarSource> CalendarStore::sources() const
{
    QList<CalendarSource> result;
    if (!m_usable)
        return result;
    const QStringList names = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        result.append({name, name});
    return result;
}

QList<CalendarInfo> CalendarStore::calendarsForSource(const QString &sourceIdentifier) const
{
    QList<CalendarInfo> result;
    // The identifier becomes part of a path below, so one like ../x gets an empty list.
    if (!m_usable || !isPlainName(sourceIdentifier))
        return result;
    QDir dir(m_folder + QLatin1Char('/') + sourceIdentifier);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        QString why;
        Component root = readCalendarFile(info.filePath(), &why);
        if (!root) {
            // Every look at the calendars lists them: a file is reported again only once it changed.
            const QString state = why + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ') +
                                  QString::number(info.lastModified().toMSecsSinceEpoch());
            // Reason, size and modification time together stand for the file's state: an edit that
            // leaves it unreadable still changes the time, and so is logged once more.
            if (m_skipped.value(info.filePath()) != state) {
                m_skipped.insert(info.filePath(), state);
                qCWarning(lcPlatform) << "calendar file skipped and left as it is:" << info.filePath() << why;
            }
            continue;
        }
        // Once the file reads well its record goes, so a later failure is logged again.
        m_skipped.remove(info.filePath());
        // completeBaseName() drops just the last suffix: a.b.ics gives a.b, from which
        // calendarPath() builds the same file name again.
        result.append({info.completeBaseName(), calendarTitle(root.get()), sourceIdentifier});
    }
    return result;
}

QList<CalendarInfo> CalendarStore::allCalendars() const
{
    QList<CalendarInfo> result;
    for (const CalendarSource &s : sources())
        result += calendarsForSource(s.identifier);
    return result;
}

// Matches against the files found on disk and builds no path from the identifier, so an unknown
// one simply finds nothing. If two sources hold the same identifier, the first source by name
// wins.
std::optional<CalendarInfo> CalendarStore::calendarWithIdentifier(const QString &identifier) const
{
    for (const CalendarInfo &c : allCalendars()) {
        if (c.identifier == identifier)
            return c;
    }
    return std::nullopt;
}

// Checks nothing itself: the parts must come from a listing or from saveCalendar(), which has
// tested the source name.
QString CalendarStore::calendarPath(const CalendarInfo &calendar) const
{
    return m_folder + QLatin1Char('/') + calendar.sourceIdentifier + QLatin1Char('/') + calendar.identifier +
           QStringLiteral(".ics");
}

std::optional<CalendarInfo> CalendarStore::saveCalendar(const QString &title, const QString &sourceIdentifier,
                                                        QString *errorText)
{
    // The source folder must already exist; saving a calendar does not create one.
    if (!m_usable || !isPlainName(sourceIdentifier) ||
        !QFileInfo(m_folder + QLatin1Char('/') + sourceIdentifier).isDir()) {
        if (errorText)
            *errorText = QStringLiteral("no such calendar source");
        return std::nullopt;
    }
    const CalendarInfo info{fresh(), title, sourceIdentifier};
    Component root(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(root.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(root.get(), icalproperty_new_prodid("-//Tonequill//Reminders//EN"));
    icalproperty *name = icalproperty_new_x(title.toUtf8().constData());
    icalproperty_set_x_name(name, CalendarNameProperty);
    icalcomponent_add_property(root.get(), name);
    if (!writeCalendarFile(calendarPath(info), root.get(), errorText))
        return std::nullopt;
    return info;
}

std::optional<CalendarEvent> CalendarStore::eventWithIdentifier(const QString &identifier) const
{
    if (identifier.isEmpty())
        return std::nullopt;
    const QByteArray uid = identifier.toUtf8();
    for (const CalendarInfo &cal : allCalendars()) {
        // The listing keeps no trees, so the file is parsed a second time; one that vanished or
        // broke in between is passed over.
        Component root = readCalendarFile(calendarPath(cal), nullptr);
        if (!root)
            continue;
        if (icalcomponent *c = findEvent(root.get(), uid))
            return eventFrom(c, cal.identifier);
    }
    return std::nullopt;
}

QList<CalendarEvent> CalendarStore::allEvents() const
{
    QList<CalendarEvent> result;
    for (const CalendarInfo &cal : allCalendars()) {
        Component root = readCalendarFile(calendarPath(cal), nullptr);
        if (!root)
            continue;
        for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
            // An event without a UID could not be looked up or removed by identifier, so it is not
            // listed.
            if (icalcomponent_get_uid(c))
                result.append(eventFrom(c, cal.identifier));
        }
    }
    return result;
}

QString CalendarStore::saveEvent(const CalendarEvent &event, QString *errorText)
{
    const std::optional<CalendarInfo> target = calendarWithIdentifier(event.calendarIdentifier);
    if (!target) {
        if (errorText)
            *errorText = QStringLiteral("the event has no calendar");
        return {};
    }
    // The caller's event stays unchanged; a newly made identifier reaches it through the return
    // value.
    CalendarEvent saved = event;
    if (saved.identifier.isEmpty())
        saved.identifier = fresh();
    const QByteArray uid = saved.identifier.toUtf8();

    // Into its calendar first, then out of every other one: a calendar that refuses the event
    // (it is full) leaves it where it was rather than in none.
    Component root = readCalendarFile(calendarPath(*target), errorText);
    if (!root)
        return {};
    // The whole component is replaced, so properties that CalendarEvent has no field for do not
    // carry over from the old one.
    if (icalcomponent *old = findEvent(root.get(), uid)) {
        // Removing only detaches the component from the tree, after which it has to be freed
        // separately.
        icalcomponent_remove_component(root.get(), old);
        icalcomponent_free(old);
    }
    icalcomponent_add_component(root.get(), newEventComponent(saved));
    if (!writeCalendarFile(calendarPath(*target), root.get(), errorText))
        return {};

    for (const CalendarInfo &cal : allCalendars()) {
        if (cal.identifier == target->identifier)
            continue;
        Component other = readCalendarFile(calendarPath(cal), nullptr);
        if (!other)
            continue;
        if (icalcomponent *old = findEvent(other.get(), uid)) {
            icalcomponent_remove_component(other.get(), old);
            icalcomponent_free(old);
            // When this write fails the answer is empty, though the target calendar already holds
            // the event.
            if (!writeCalendarFile(calendarPath(cal), other.get(), errorText))
                return {};
        }
    }
    return saved.identifier;
}

bool CalendarStore::removeEvent(const QString &identifier, QString *errorText)
{
    const QByteArray uid = identifier.toUtf8();
    // An empty identifier skips the search and ends in the not-found error below.
    if (!uid.isEmpty()) {
        for (const CalendarInfo &cal : allCalendars()) {
            Component root = readCalendarFile(calendarPath(cal), nullptr);
            if (!root)
                continue;
            if (icalcomponent *old = findEvent(root.get(), uid)) {
                icalcomponent_remove_component(root.get(), old);
                icalcomponent_free(old);
                // The search ends at the first calendar holding the event. A failed write reports
                // its own reason, not the one below.
                return writeCalendarFile(calendarPath(cal), root.get(), errorText);
            }
        }
    }
    if (errorText)
        *errorText = QStringLiteral("no event with identifier %1").arg(identifier);
    return false;
}
