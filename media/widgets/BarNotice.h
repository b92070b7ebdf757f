#pragma once
#include <QFrame>
#include <QPointer>

class QLabel;
class QToolButton;

// A message beside an audio bar, in the bar's window: plain text and an "OK" that puts it away.
// Nothing in it takes the keyboard, and it lies next to the bar, never over it: below a bar at
// the top of its window, above one lower down, clear of the page's scroll bar at the window's
// right edge; inside the bar only when the bar is a window of its own. It follows the bar while
// shown. Owned by the bar (Qt parent until first shown, then the bar's window; the bar deletes
// it). Main thread.
class BarNotice : public QFrame
{
    Q_OBJECT
public:
    // name: the notice's object name; its button is named "dismiss" + name with a capital.
    BarNotice(const QString &name, QWidget *bar);
    ~BarNotice() override;

    void showText(const QString &text);
    QString text() const;
    QToolButton *dismissButton() const { return m_dismiss; }
    // Lays it out again next to the bar (after the bar moved in its window).
    void place();

signals:
    // The user put it away with its button.
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeSoon();

    QPointer<QWidget> m_bar;
    QPointer<QWidget> m_watchedWindow;
    QLabel *m_text;
    QToolButton *m_dismiss;
    bool m_placeQueued = false;
};
