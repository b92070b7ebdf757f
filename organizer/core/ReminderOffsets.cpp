#include "ReminderOffsets.h"

#include "CalendarStore.h"
#include "OrganizerLog.h"

void DeleteCalendarEvent(const QString &identifier)
{
    if (identifier.isEmpty()) {
        qCInfo(lcOrganizer) << "No event identifier";
        return;
    }
    CalendarStore store;
    QString error;
    store.removeEvent(identifier, &error);
    qCInfo(lcOrganizer) << "Tried to delete event. Error was" << error;
}
