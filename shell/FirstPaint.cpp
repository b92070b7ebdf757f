#include "FirstPaint.h"

#include "LaunchTrace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {
// How long the held work waits for a first paint at most, milliseconds.
constexpr int kLongestWaitMs = 4000;
} // namespace

FirstPaint::FirstPaint(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
    QTimer::singleShot(kLongestWaitMs, this, [this] { pass(); });
}

FirstPaint::~FirstPaint()
{
    // As a child of the application object this goes after the application has stopped being
    // the instance: then there is no filter left to remove.
    if (!m_passed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void FirstPaint::runAfter(std::function<void()> work)
{
    if (!work)
        return;
    if (m_passed)
        QTimer::singleShot(0, this, std::move(work));
    else
        m_waiting.push_back(std::move(work));
}

bool FirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    // A top-level window's update request paints its widgets and sends the picture to the screen;
    // what is queued now runs once that has returned.
    if (!m_passed && event->type() == QEvent::UpdateRequest && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget->isVisible())
            QTimer::singleShot(0, this, [this] { pass(); });
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaint::pass()
{
    if (m_passed)
        return;
    m_passed = true;
    qApp->removeEventFilter(this);
    LaunchTrace::mark("first window painted");
    // One event-loop turn each, so that input and repaints get in between.
    for (std::function<void()> &work : std::exchange(m_waiting, {}))
        QTimer::singleShot(0, this, std::move(work));
}
