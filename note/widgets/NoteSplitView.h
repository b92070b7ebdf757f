#pragma once
#include <functional>

#include "MSplitView.h"

// A note window's split view (pane and page) whose divider drags are answered by a rule of the
// window: the handle asks constrainer(proposed position) before it moves the divider. Owned by
// the note window; main thread.
class NoteSplitView : public MSplitView
{
public:
    explicit NoteSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);

    // proposed divider position (pixels from the left or top) -> the position to use.
    using Constrainer = std::function<int(int)>;
    void setConstrainer(Constrainer constrainer) { m_constrainer = std::move(constrainer); }

    // A drag of the first divider to `proposed`, as the handle does it; for tests and keyboard use.
    void dragDividerTo(int proposed);
    // The first divider's position; 0 when there is no divider.
    int dividerPosition() const;

protected:
    QSplitterHandle *createHandle() override;

private:
    Constrainer m_constrainer;
};
