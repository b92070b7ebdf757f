#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// A calendar account. Sources are the folders directly inside the store's folder; the folder name
// is both identifier and title. A store that finds no source makes "On My Computer".
struct CalendarSource
{
    QString identifier;
    QString title;
};

// One calendar: an iCalendar file "<identifier>.ics" inside its source's folder, titled by its
// X-WR-CALNAME property (the title never becomes part of a path).
struct CalendarInfo
{
    QString identifier;
    QString title;
    QString sourceIdentifier;
};

// One event. Times are seconds since 1 January 2001 UTC; alarms are absolute times in the same
// unit. An empty identifier marks an event that was never saved.
struct CalendarEvent
{
    QString identifier;
    QString calendarIdentifier;
    QString title;
    double startDate = 0;
    double endDate = 0;
    QList<double> alarms;
};

// The user's calendars, events and alarms as iCalendar files in the per-user folder
// ("Calendars" inside UserFolders::supportFolder()), read and written with libical. Each
// operation reads the files afresh and writes atomically, so two stores over one folder see each
// other's changes; nothing is cached. A file over either cap below is not read by any operation
// (one log line names it) and is never written, so it stays on disk as it is. Main thread; not
// shared between threads.
class CalendarStore
{
public:
    // Far above what one calendar of reminders holds (each reminder is one event with one alarm,
    // some 400 bytes): a file past either cap was not made by this program, and reading it would
    // keep the caller busy for long. Saving an event never makes a file past them.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;
    static constexpr int MaxAlarmsPerFile = 1000;

    // folder empty: the per-user folder.
    explicit CalendarStore(const QString &folder = {});

    QString folder() const { return m_folder; }
    // False when the folder could not be made or read; every other operation then fails.
    bool isUsable() const { return m_usable; }

    QList<CalendarSource> sources() const;
    QList<CalendarInfo> calendarsForSource(const QString &sourceIdentifier) const;
    std::optional<CalendarInfo> calendarWithIdentifier(const QString &identifier) const;
    // A new, empty calendar of that title in the source; nullopt (with the reason) on failure.
    std::optional<CalendarInfo> saveCalendar(const QString &title, const QString &sourceIdentifier,
                                             QString *errorText = nullptr);

    std::optional<CalendarEvent> eventWithIdentifier(const QString &identifier) const;
    // Every event of every calendar, calendar by calendar; unreadable files are skipped.
    QList<CalendarEvent> allEvents() const;
    // Writes the event into its calendar (moving it out of any other calendar that holds it),
    // one zero-or-more-length VEVENT with one absolute VALARM per alarm. A new identifier is made
    // for an event without one. Answers the identifier, empty on failure (reason in errorText),
    // also when the event would take its calendar past a cap.
    QString saveEvent(const CalendarEvent &event, QString *errorText = nullptr);
    bool removeEvent(const QString &identifier, QString *errorText = nullptr);

    // Seconds between the Unix epoch and 1 January 2001 UTC.
    static constexpr double ReferenceDateOffset = 978307200.0;

private:
    QString calendarPath(const CalendarInfo &calendar) const;
    QList<CalendarInfo> allCalendars() const;

    QString m_folder;
    bool m_usable = false;
    // path -> why it was last skipped, so a file read at every look is reported once per change.
    mutable QHash<QString, QString> m_skipped;
};
