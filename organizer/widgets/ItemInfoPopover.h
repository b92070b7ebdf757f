#pragma once
#include <QDateTime>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include "EventView.h"
class QDateTimeEdit;
class QScreen;
class QPushButton;

// What an item popover asks of the timeline that loaded the item.
class ItemDialogOwner
{
public:
    virtual ~ItemDialogOwner() = default;
    // The subject's name: the reminder's calendar is named after it.
    virtual QString className() const = 0;
    virtual void reload() = 0;
};

// The window of an item popover: frameless, beside its anchor, closed by a click anywhere else in
// the application, by Escape or by its owner. Every close is reported once by `closed`. A child
// window of its anchor's window; on Wayland a pop-up of it, which the compositor places.
class PopoverWindow : public QFrame
{
    Q_OBJECT
public:
    PopoverWindow();
    ~PopoverWindow() override;
    // Frameless; a tool window, or on Wayland a pop-up.
    static Qt::WindowFlags windowFlags();
    // Shows the window on the right of `anchor` (in `source`'s coordinates), inside the screen.
    void showRelativeTo(QWidget *source, const QRect &anchor);
    void performClose();

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Hidden along with the window it belongs to: that is a close too.
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // `at` moved so that the window lies inside the free area of its anchor's screen.
    QPoint insideScreen(QPoint at) const;

    bool m_open = false;
    QPointer<QScreen> m_screen; // the anchor's screen, from the last showRelativeTo
};

// The frame the five item popovers share: a 300-point-wide content view laid out from its
// bottom-left corner, the date picker, the type control and the reminder pane (EventView) it
// shows, the OK button, and the save on every close. Owned by the TimelineView that made it;
// main thread.
class ItemInfoPopover : public QObject
{
    Q_OBJECT
public:
    ~ItemInfoPopover() override;

    ItemDialogOwner *owner() const { return m_owner; }
    void setOwner(ItemDialogOwner *owner) { m_owner = owner; }
    QWidget *background() const { return m_background; }
    PopoverWindow *popover() const { return m_popover; }
    QDateTimeEdit *date() const { return m_date; }
    EventView *ev() const { return m_ev; }
    QPushButton *submit() const { return m_submit; }
    bool isShown() const;

    // Closes at once; the close saves like any other.
    void quickHide();
    // OK and Return: close, which saves.
    void done();
    // Closes without saving.
    void cancel();
    // Shows or removes the reminder pane after the type control changed.
    void typeChange();

    // The date shown, seconds since 1 January 2001: exactly the loaded value while the picker was
    // not changed.
    double shownDate() const;
    void setShownDate(double date);

signals:
    // After each save has been written (or skipped).
    void saved();

protected:
    ItemInfoPopover(int width, int height, QObject *parent);

    // Places a control by a rectangle with its origin at the bottom left of the content.
    void place(QWidget *control, int x, int y, int w, int h);
    void show(QWidget *source, const QRect &anchor);
    // Drops the reminder pane of a previous item, so the next typeChange builds the pane for this
    // item's event.
    void forgetReminderPane();
    // The reminder step of a save: creates, changes or deletes the event; answers the identifier
    // to store (empty: none).
    QString reminderStep(const QString &eventID, const QString &title);

    virtual bool reminderRequested() const = 0;
    virtual void fallBackFromReminder() = 0;
    virtual void layout(bool withReminder) = 0;
    virtual QSize contentSize(bool withReminder) const = 0;
    virtual int paneHeight() const = 0;
    virtual QString storedEventID() const = 0;
    virtual void focusFirst() = 0;
    virtual void save() = 0;

    ItemDialogOwner *m_owner = nullptr;
    QWidget *m_background = nullptr; // child of the popover window
    QDateTimeEdit *m_date = nullptr;
    QPushButton *m_submit = nullptr;
    QPointer<EventView> m_ev;
    bool m_layoutWithReminder = false;

private:
    void closedByWindow();

    QPointer<PopoverWindow> m_popover; // owned; re-parented to the anchor's window while shown
    double m_loadedDate = 0;
    QDateTime m_loadedShown;
    bool m_cancelling = false;
};
