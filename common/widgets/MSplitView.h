#pragma once
#include <QSplitter>

// The splitter between a note and its side pane. Moving a divider lays the panes out at once,
// without waiting for the event loop. Main thread.
class MSplitView : public QSplitter
{
public:
    explicit MSplitView(QWidget *parent = nullptr) : QSplitter(parent) {}
    explicit MSplitView(Qt::Orientation orientation, QWidget *parent = nullptr)
        : QSplitter(orientation, parent)
    {
    }

    // Divider index counts from 0 between the first and second pane; position in pixels from the
    // left (or top) edge, bounded by the panes' minimum sizes.
    void setPositionOfDividerAtIndex(int position, int index);
    // The smallest position the divider can take.
    int minPossiblePositionOfDividerAtIndex(int index) const;
};
