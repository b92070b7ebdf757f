#pragma once
#include <QString>
#include <QWidget>
#include <optional>

#include "CalendarStore.h"

class QComboBox;
class QLabel;

// The reminder panel of the item popovers: the calendar account ("Scope"), the calendar and the
// alarm offset of an item's reminder, and the creation, change and removal of its calendar event
// (CalendarStore). Offers to create a calendar named after the subject when the chosen account
// has none. Each operation opens its own store. Owned by the popover that shows it; main thread.
class EventView : public QWidget
{
    Q_OBJECT
public:
    // initWithFrame:className:eventID: — null when the calendars cannot be reached (after an
    // alert) or when eventID names an event that no longer exists.
    static EventView *initWithFrameClassNameEventID(const QRect &frame, const QString &className,
                                                    const QString &eventID, QWidget *parent = nullptr);

    // Dates are seconds since 1 January 2001. Each answers the event's identifier, empty when
    // the event could not be saved.
    QString createEventTitle(double date, const QString &title);
    QString modifyEventDateTitle(const QString &eventID, double date, const QString &title);
    void deleteEvent(const QString &eventID);
    QString fillOutEventDateTitleEventStore(std::optional<CalendarEvent> event, double date,
                                            const QString &title, CalendarStore &store);
    bool loadEventID(const QString &eventID);

    void sourceChanged();
    void calendarChanged() {}
    void reminderChanged() {}

    QComboBox *source() const { return m_source; }
    QComboBox *calendar() const { return m_calendar; }
    QComboBox *reminder() const { return m_reminder; }
    bool needClassCalendar() const { return m_needClassCalendar; }

private:
    EventView(const QRect &frame, const QString &className, QWidget *parent);
    bool build(const QString &eventID);
    // The Calendar menu's entry that offers the subject's calendar: the subject's name, shortened
    // where the menu is too narrow for it, followed by " (will be created)".
    QString creationEntry() const;

    QLabel *m_sourceLabel = nullptr;
    QComboBox *m_source = nullptr;
    QLabel *m_calendarLabel = nullptr;
    QComboBox *m_calendar = nullptr;
    QLabel *m_reminderLabel = nullptr;
    QComboBox *m_reminder = nullptr;
    QString m_className;
    bool m_needClassCalendar = true;
};
