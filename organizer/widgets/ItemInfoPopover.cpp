#include "ItemInfoPopover.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTime>
#include <QVBoxLayout>
#include <cmath>

#include "EventView.h"
#include "OrganizerLog.h"
#include "PropertyList.h"
#include "ReminderOffsets.h"

namespace {

// A Wayland client cannot place a window of its own: there the popover is a pop-up of the window
// it opens from, which the compositor places at the same offset from that window.
bool placedByParent()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

Qt::WindowFlags PopoverWindow::windowFlags()
{
    return (placedByParent() ? Qt::Popup : Qt::Tool) | Qt::FramelessWindowHint;
}

PopoverWindow::PopoverWindow() : QFrame(nullptr, windowFlags())
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
}

PopoverWindow::~PopoverWindow()
{
    qApp->removeEventFilter(this);
}

void PopoverWindow::showRelativeTo(QWidget *source, const QRect &anchor)
{
    QWidget *top = source ? source->window() : nullptr;
    if (top && parentWidget() != top)
        setParent(top, windowFlags());
    adjustSize();
    QPoint at = source ? source->mapToGlobal(QPoint(anchor.right() + 1, anchor.center().y() - height() / 2))
                       : QPoint(100, 100);
    m_screen = source ? source->screen() : QGuiApplication::primaryScreen();
    // On the right of the anchor when it fits, else on its left.
    if (source && m_screen && at.x() + width() > m_screen->availableGeometry().right())
        at.setX(source->mapToGlobal(anchor.topLeft()).x() - width());
    move(insideScreen(at));
    if (top) {
        top->activateWindow();
        top->raise();
    }
    QFrame::show();
    raise();
    activateWindow();
    m_open = true;
    qApp->installEventFilter(this);
}

QPoint PopoverWindow::insideScreen(QPoint at) const
{
    if (!m_screen)
        return at;
    const QRect area = m_screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
    return at;
}

void PopoverWindow::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // A popover that grows while open (the reminder pane coming in) moves up rather than reach
    // past the screen's edge, where its OK button could not be clicked.
    if (isVisible() && !placedByParent()) {
        const QPoint at = insideScreen(pos());
        if (at != pos())
            move(at);
    }
}

void PopoverWindow::performClose()
{
    if (!m_open) {
        hide();
        return;
    }
    m_open = false;
    qApp->removeEventFilter(this);
    hide();
    emit closed();
}

void PopoverWindow::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (m_open && !event->spontaneous())
        performClose();
}

bool PopoverWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Semi-transient: a press anywhere else in the application closes the popover, except in the
    // pop-up lists and calendars of its own controls and in a modal alert it raised.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && m_open) {
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *w = widget->window();
        const bool inside = w == this || isAncestorOf(widget);
        const bool popup = w->windowType() == Qt::Popup || QApplication::activePopupWidget();
        if (!inside && !popup && !QApplication::activeModalWidget())
            performClose();
    }
    return QFrame::eventFilter(watched, event);
}

void PopoverWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        performClose();
        return;
    }
    QFrame::keyPressEvent(event);
}

ItemInfoPopover::ItemInfoPopover(int width, int height, QObject *parent) : QObject(parent)
{
    m_popover = new PopoverWindow;
    m_background = new QWidget(m_popover);
    m_background->setFixedSize(width, height);
    m_popover->layout()->addWidget(m_background);
    connect(m_popover, &PopoverWindow::closed, this, &ItemInfoPopover::closedByWindow);

    m_date = new QDateTimeEdit(QDateTime::currentDateTime(), m_background);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_date->setCalendarPopup(false);
    m_submit = new QPushButton(tr("OK"), m_background);
    m_submit->setDefault(true);
    connect(m_submit, &QPushButton::clicked, this, &ItemInfoPopover::done);
    // A fresh item starts at this minute, as the picker shows it.
    setShownDate(std::floor(PropertyList::nowSinceReferenceDate() / 60.0) * 60.0);
}

ItemInfoPopover::~ItemInfoPopover()
{
    if (m_popover) {
        m_popover->disconnect(this);
        delete m_popover.data();
    }
}

bool ItemInfoPopover::isShown() const
{
    return m_popover && m_popover->isVisible();
}

void ItemInfoPopover::place(QWidget *control, int x, int y, int w, int h)
{
    control->setGeometry(x, m_background->height() - y - h, w, h);
}

void ItemInfoPopover::show(QWidget *source, const QRect &anchor)
{
    if (!m_popover)
        return;
    const QRect rect = anchor.isValid() ? anchor : (source ? source->rect() : QRect());
    m_popover->showRelativeTo(source, rect);
    focusFirst();
}

void ItemInfoPopover::quickHide()
{
    if (m_popover)
        m_popover->performClose();
}

void ItemInfoPopover::done()
{
    quickHide();
}

void ItemInfoPopover::cancel()
{
    m_cancelling = true;
    quickHide();
    m_cancelling = false;
}

void ItemInfoPopover::closedByWindow()
{
    if (!m_cancelling)
        save();
    emit saved();
}

double ItemInfoPopover::shownDate() const
{
    if (m_date->dateTime() == m_loadedShown)
        return m_loadedDate;
    // What the picker shows is what is kept: whole minutes, not the seconds of the moment the
    // picker was filled.
    QDateTime shown = m_date->dateTime();
    shown.setTime(QTime(shown.time().hour(), shown.time().minute()));
    return PropertyList::secondsSinceReferenceDate(shown);
}

void ItemInfoPopover::setShownDate(double date)
{
    m_loadedDate = date;
    m_date->setDateTime(PropertyList::dateFromSecondsSinceReferenceDate(date).toLocalTime());
    // The picker shows whole minutes; what it holds now stands for the stored value.
    m_loadedShown = m_date->dateTime();
}

void ItemInfoPopover::forgetReminderPane()
{
    if (m_ev) {
        delete m_ev.data();
        m_ev = nullptr;
    }
    if (m_layoutWithReminder) {
        m_layoutWithReminder = false;
        layout(false);
        m_background->setFixedSize(contentSize(false));
        if (m_popover)
            m_popover->adjustSize();
    }
}

void ItemInfoPopover::typeChange()
{
    const bool want = reminderRequested();
    const bool shown = m_ev && m_ev->parentWidget() == m_background;
    if (want == shown)
        return;
    if (want) {
        const int p = paneHeight();
        EventView *pane = EventView::initWithFrameClassNameEventID(
            QRect(0, 0, 300, p), m_owner ? m_owner->className() : QString(), storedEventID(), m_background);
        if (!pane) {
            fallBackFromReminder();
            typeChange();
            return;
        }
        if (m_ev)
            delete m_ev.data();
        m_ev = pane;
        m_layoutWithReminder = true;
        m_background->setFixedSize(contentSize(true));
        place(pane, 0, 40, 300, p);
        pane->show();
    } else {
        delete m_ev.data();
        m_ev = nullptr;
        m_layoutWithReminder = false;
        m_background->setFixedSize(contentSize(false));
    }
    layout(m_layoutWithReminder);
    if (m_ev)
        place(m_ev, 0, 40, 300, paneHeight());
    if (m_popover)
        m_popover->adjustSize();
}

QString ItemInfoPopover::reminderStep(const QString &eventID, const QString &title)
{
    const double when = shownDate();
    const bool pane = m_ev && m_ev->parentWidget() == m_background;
    if (pane)
        return eventID.isEmpty() ? m_ev->createEventTitle(when, title)
                                 : m_ev->modifyEventDateTitle(eventID, when, title);
    if (!eventID.isEmpty())
        DeleteCalendarEvent(eventID);
    return {};
}
