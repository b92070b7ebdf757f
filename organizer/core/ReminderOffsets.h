#pragma once
#include <QString>
#include <array>

// The choices of a reminder's alarm: menu title and the offset added to the event's start.
struct ReminderOffset
{
    const char *title;
    double offset; // seconds, negative: before the event
};

inline constexpr std::array<ReminderOffset, 5> ReminderOffsets{{
    {"5 minutes before", -300},
    {"1 hour before", -3600},
    {"1 day before", -86400},
    {"3 days before", -259200},
    {"7 days before", -604800},
}};

// Removes the calendar event of the identifier from the user's calendars; logs and does nothing
// when the identifier is empty. Failures are only logged. Main thread.
void DeleteCalendarEvent(const QString &identifier);
