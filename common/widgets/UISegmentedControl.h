#pragma once
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QToolButton;

// A row of exclusive, checkable image segments, each with its own tool tip: the tool-mode controls
// of the note window, the audio bars and the pane toolbars. Main thread.
class UISegmentedControl : public QWidget
{
    Q_OBJECT
public:
    // One segment per image, in order; the control starts 100 x 50 at 0, 0 with nothing selected.
    explicit UISegmentedControl(const QList<QIcon> &items, QWidget *parent = nullptr);
    // As above, then tool tip i on segment i; surplus tool tips are ignored.
    UISegmentedControl(const QList<QIcon> &items, const QStringList &toolTips, QWidget *parent = nullptr);

    int segmentCount() const { return int(m_segments.size()); }

    QIcon imageForSegment(int segment) const;
    void setImageForSegment(const QIcon &image, int segment);
    QString toolTipForSegment(int segment) const;
    void setToolTipForSegment(const QString &toolTip, int segment);

    // -1 when no segment is selected. Setting it does not emit selectedSegmentChanged.
    int selectedSegment() const;
    void setSelectedSegment(int segment);

signals:
    // The user picked a segment.
    void selectedSegmentChanged(int segment);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *segmentAt(int segment) const;
    void fitIcons();

    QButtonGroup *m_group = nullptr;
    QList<QToolButton *> m_segments; // children, in order
};
