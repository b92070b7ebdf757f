#include "EventView.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <cmath>

#include "OrganizerLog.h"
#include "ReminderOffsets.h"

namespace {

QLabel *rightLabel(const QString &text, QWidget *parent, int y)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(5, parent->height() - y - 16, 90, 16);
    return label;
}

QComboBox *popUp(QWidget *parent, int y)
{
    auto *box = new QComboBox(parent);
    box->setGeometry(95, parent->height() - y - 22, 190, 22);
    return box;
}

} // namespace

EventView::EventView(const QRect &frame, const QString &className, QWidget *parent)
    : QWidget(parent), m_className(className)
{
    setGeometry(frame);
}

EventView *EventView::initWithFrameClassNameEventID(const QRect &frame, const QString &className,
                                                    const QString &eventID, QWidget *parent)
{
    auto *view = new EventView(frame, className, parent);
    if (view->build(eventID))
        return view;
    delete view;
    return nullptr;
}

bool EventView::build(const QString &eventID)
{
    m_needClassCalendar = true;
    m_sourceLabel = rightLabel(tr("Scope:"), this, 59);
    m_source = popUp(this, 59);
    CalendarStore store;
    const QList<CalendarSource> sources = store.sources();
    if (!store.isUsable() || sources.isEmpty()) {
        qCWarning(lcOrganizer) << "calendar store unusable" << store.folder();
        // The explanation is the message: not every desktop shows an alert's title.
        QMessageBox box(
            QMessageBox::Warning, QString(),
            tr("Tonequill was unable to access the calendar to create a reminder. To enable reminders "
               "in Tonequill:\n1. Make sure your calendar folder %1 exists and can be written.\n2. "
               "Restart Tonequill.")
                .arg(store.folder()),
            QMessageBox::Ok, parentWidget());
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return false;
    }
    int preferred = 0;
    for (int i = 0; i < sources.size(); ++i) {
        const QString title = sources[i].title;
        if (title == QLatin1String("iCloud"))
            preferred = i;
        QString candidate = title;
        for (int n = 1; m_source->findText(candidate, Qt::MatchExactly) >= 0; ++n)
            candidate = title + QStringLiteral("-%1").arg(n);
        m_source->addItem(candidate);
    }
    m_source->setCurrentIndex(preferred);
    connect(m_source, &QComboBox::activated, this, &EventView::sourceChanged);

    m_calendarLabel = rightLabel(tr("Calendar:"), this, 32);
    m_calendar = popUp(this, 32);
    connect(m_calendar, &QComboBox::activated, this, &EventView::calendarChanged);
    sourceChanged();

    m_reminderLabel = rightLabel(tr("Reminder:"), this, 5);
    m_reminder = popUp(this, 5);
    for (const ReminderOffset &r : ReminderOffsets)
        m_reminder->addItem(tr(r.title));
    m_reminder->setCurrentIndex(2);
    connect(m_reminder, &QComboBox::activated, this, &EventView::reminderChanged);

    auto *explanation = new QLabel(tr("This reminder will be added to the system calendar"), this);
    explanation->setAlignment(Qt::AlignCenter);
    // The line above the choices holds the whole sentence: a smaller font where the pane's font
    // is too wide for it.
    const int explanationWidth = std::max(0, width() - 10);
    QFont font = explanation->font();
    while (font.pointSizeF() > 7 &&
           QFontMetrics(font).horizontalAdvance(explanation->text()) > explanationWidth)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    explanation->setFont(font);
    const int explanationHeight = std::max(16, QFontMetrics(font).height());
    explanation->setGeometry(5, std::max(0, height() - 85 - explanationHeight), explanationWidth,
                             explanationHeight);

    if (!eventID.isEmpty() && !loadEventID(eventID))
        return false;
    return true;
}

void EventView::sourceChanged()
{
    CalendarStore store;
    const QList<CalendarSource> sources = store.sources();
    const int position = m_source->currentIndex();
    if (position < 0 || position >= sources.size()) {
        qCWarning(lcOrganizer) << "No source found";
        return;
    }
    m_calendar->clear();
    int chosen = -1;
    for (const CalendarInfo &cal : store.calendarsForSource(sources[position].identifier)) {
        if (m_needClassCalendar && cal.title == m_className) {
            m_needClassCalendar = false;
            chosen = m_calendar->count();
        }
        if (m_calendar->findText(cal.title, Qt::MatchExactly) < 0)
            m_calendar->addItem(cal.title);
    }
    if (m_needClassCalendar) {
        chosen = m_calendar->count();
        m_calendar->addItem(creationEntry());
        m_calendar->setItemData(chosen, m_className + tr(" (will be created)"), Qt::ToolTipRole);
    }
    if (chosen > 0)
        m_calendar->setCurrentIndex(chosen);
}

QString EventView::creationEntry() const
{
    const QString suffix = tr(" (will be created)");
    QStyleOptionComboBox option;
    option.initFrom(m_calendar);
    const int room =
        m_calendar->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, m_calendar)
            .width();
    const QFontMetrics metrics(m_calendar->font());
    const int forName = room - metrics.horizontalAdvance(suffix);
    return metrics.elidedText(m_className, Qt::ElideRight, std::max(forName, 0)) + suffix;
}

QString EventView::fillOutEventDateTitleEventStore(std::optional<CalendarEvent> event, double date,
                                                   const QString &title, CalendarStore &store)
{
    const QList<CalendarSource> sources = store.sources();
    const int position = m_source->currentIndex();
    std::optional<CalendarSource> source;
    if (position >= 0 && position < sources.size())
        source = sources[position];
    else
        qCWarning(lcOrganizer) << "What happened???";

    std::optional<CalendarInfo> calendar;
    if (m_needClassCalendar && m_calendar->currentIndex() == m_calendar->count() - 1) {
        QString error;
        calendar = source ? store.saveCalendar(m_className, source->identifier, &error) : std::nullopt;
        qCInfo(lcOrganizer) << "Created calendar" << (calendar ? calendar->identifier : QString()) << error;
        if (calendar) {
            // Made once: later saves find it by name.
            m_needClassCalendar = false;
            const int last = m_calendar->count() - 1;
            m_calendar->setItemText(last, m_className);
        }
    } else if (source) {
        for (const CalendarInfo &cal : store.calendarsForSource(source->identifier)) {
            if (cal.title == m_calendar->currentText()) {
                calendar = cal;
                break;
            }
        }
    }

    CalendarEvent e = event.value_or(CalendarEvent{});
    e.title = title;
    e.startDate = e.endDate = date;
    e.calendarIdentifier = calendar ? calendar->identifier : QString();
    const int index = m_reminder->currentIndex();
    const double offset = index >= 0 && index < static_cast<int>(ReminderOffsets.size())
                              ? ReminderOffsets[static_cast<size_t>(index)].offset
                              : 0;
    e.alarms = {date + offset};
    QString error;
    const QString identifier = store.saveEvent(e, &error);
    qCInfo(lcOrganizer) << "Saved event" << identifier << error;
    return identifier;
}

QString EventView::createEventTitle(double date, const QString &title)
{
    CalendarStore store;
    return fillOutEventDateTitleEventStore(std::nullopt, date, title, store);
}

QString EventView::modifyEventDateTitle(const QString &eventID, double date, const QString &title)
{
    CalendarStore store;
    return fillOutEventDateTitleEventStore(store.eventWithIdentifier(eventID), date, title, store);
}

void EventView::deleteEvent(const QString &eventID)
{
    DeleteCalendarEvent(eventID);
}

bool EventView::loadEventID(const QString &eventID)
{
    CalendarStore store;
    const std::optional<CalendarEvent> event = store.eventWithIdentifier(eventID);
    if (!event) {
        qCWarning(lcOrganizer) << "Event doesn't exist!";
        return false;
    }
    const std::optional<CalendarInfo> calendar = store.calendarWithIdentifier(event->calendarIdentifier);
    if (calendar) {
        const QList<CalendarSource> sources = store.sources();
        for (int i = 0; i < sources.size(); ++i) {
            if (sources[i].identifier == calendar->sourceIdentifier) {
                m_source->setCurrentIndex(i);
                sourceChanged();
                break;
            }
        }
        const int at = m_calendar->findText(calendar->title, Qt::MatchExactly);
        if (at >= 0)
            m_calendar->setCurrentIndex(at);
    }
    for (double alarm : event->alarms) {
        for (int i = 0; i < static_cast<int>(ReminderOffsets.size()); ++i) {
            // The offsets are exact in single precision; the times are not, so they stay double.
            const float offset = static_cast<float>(ReminderOffsets[static_cast<size_t>(i)].offset);
            if (std::fabs(alarm - (event->startDate + offset)) < 60)
                m_reminder->setCurrentIndex(i);
        }
    }
    return true;
}
