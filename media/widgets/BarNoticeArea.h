#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

class BarNotice;

// The band of a note window where the notices of its audio bars show, one under another. The
// window lays the band out between its bars and its page, which it makes that much shorter, so a
// notice never lies over the bars' controls or the text. Owned by the window (Qt parent); holds
// the notices it is given as children. Main thread.
class BarNoticeArea : public QWidget
{
    Q_OBJECT
public:
    explicit BarNoticeArea(QWidget *parent = nullptr);
    ~BarNoticeArea() override;

    // Takes the notice into the band (it becomes a child of the band).
    void add(BarNotice *notice);
    // The band's height at `width` for the notices shown now, at most `maxHeight` (a notice longer
    // than its share scrolls); 0 when none is shown.
    int heightFor(int width, int maxHeight) const;

signals:
    // A notice came, went or says something new: the window lays the band out again.
    void noticesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<BarNotice *> shown() const;
    // The height each shown notice takes when the band is `maxHeight` high at most.
    QList<int> heightsFor(int width, int maxHeight) const;
    void layOut();
    void changedSoon();

    QList<QPointer<BarNotice>> m_notices; // in the order they came
    bool m_changeQueued = false;
};
