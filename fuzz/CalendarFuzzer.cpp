// Calendars: a store whose one calendar file is the input. Lists calendars, looks up the event the
// input names, and saves and removes an event in that calendar (a read, change and write).
#include "CalendarStore.h"
#include "FuzzSupport.h"

#include <QDir>
#include <QRegularExpression>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::scratch() + "/calendars";
    QDir().mkpath(folder + "/On My Computer");
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = QStringLiteral("calendars/On My Computer/fuzz.ics");
    fuzz::writeInput(data, size, name);

    CalendarStore store(folder);
    for (const CalendarSource &source : store.sources())
        (void)store.calendarsForSource(source.identifier);
    static const QRegularExpression uid(QStringLiteral("UID:([^\\r\\n]{1,80})"));
    const QRegularExpressionMatch match = uid.match(QString::fromUtf8(text));
    if (match.hasMatch())
        (void)store.eventWithIdentifier(match.captured(1));

    CalendarEvent event;
    event.calendarIdentifier = QStringLiteral("fuzz");
    event.title = QStringLiteral("Lecture");
    event.startDate = 800000000;
    event.endDate = 800003600;
    event.alarms = {799999000};
    const QString saved = store.saveEvent(event);
    if (!saved.isEmpty())
        (void)store.removeEvent(saved);
    QDir(folder).removeRecursively();
    return 0;
}
