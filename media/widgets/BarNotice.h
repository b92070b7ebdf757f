#pragma once
#include <QFrame>
#include <QPointer>

class BarNoticeArea;
class QLabel;
class QScrollArea;
class QToolButton;

// A message beside an audio bar, in the bar's window: plain text and an "OK" that puts it away.
// Nothing in it takes the keyboard. In a note window it shows in the window's notice band
// (BarNoticeArea) between the bars and the page, which makes room for it; elsewhere it lies next
// to the bar, never over it: below a bar at the top of its window, above one lower down, clear of
// the page's scroll bar at the window's right edge; inside the bar only when the bar is a window
// of its own. A text longer than the room it is given scrolls. Owned by the bar (Qt parent until
// first shown, then the band or the bar's window; the bar deletes it). Main thread.
class BarNotice : public QFrame
{
    Q_OBJECT
public:
    // name: the notice's object name; its button is named "dismiss" + name with a capital.
    BarNotice(const QString &name, QWidget *bar, BarNoticeArea *area = nullptr);
    ~BarNotice() override;

    void showText(const QString &text);
    QString text() const;
    QToolButton *dismissButton() const { return m_dismiss; }
    // Shows it in the given band from now on (null: beside the bar).
    void setArea(BarNoticeArea *area);
    // Lays it out again next to the bar (after the bar moved in its window).
    void place();

    bool hasHeightForWidth() const override { return true; }
    // The height that shows the whole text at `width`.
    int heightForWidth(int width) const override;
    // The least height a band gives it: its first line and its button.
    int minimumBandHeight() const;

signals:
    // The user put it away with its button.
    void dismissed();
    // It was shown, hidden or given a new text.
    void shownChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeSoon();
    int textWidthFor(int width) const;

    QPointer<QWidget> m_bar;
    QPointer<BarNoticeArea> m_area;
    QPointer<QWidget> m_watchedWindow;
    QScrollArea *m_scroll;
    QLabel *m_text;
    QToolButton *m_dismiss;
    bool m_placeQueued = false;
};
