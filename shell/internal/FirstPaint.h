#pragma once
#include <QObject>
#include <functional>
#include <vector>

// Holds launch work that the first window need not wait for (the subject list, the spare PDF
// helper, the reminders' bus) until the launch's first window has been painted, then runs it on
// the event loop in the order it was given. If no window paints within a few seconds (nothing to
// show, or a platform that never paints) the work runs then.
// Owned by the application object; main thread.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QObject *parent = nullptr);
    ~FirstPaint() override;

    // Runs `work` after the first paint: at once (on the event loop) if that has passed.
    void runAfter(std::function<void()> work);
    bool hasPassed() const { return m_passed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pass();

    std::vector<std::function<void()>> m_waiting;
    bool m_passed = false;
};
