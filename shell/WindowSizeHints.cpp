#include "WindowSizeHints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

const QSize kUnbounded(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

// A top-level window of the shell: pop-ups and tool tips are placed beside their parent and have
// no size limits of their own.
QWidget *shellWindow(QObject *watched)
{
    if (!watched->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow())
        return nullptr;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Popup || type == Qt::ToolTip ? nullptr : widget;
}

} // namespace

WindowSizeHints::WindowSizeHints(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

WindowSizeHints::~WindowSizeHints()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool WindowSizeHints::neededOn(const QString &platformName)
{
    return platformName.startsWith(QLatin1String("wayland"));
}

bool WindowSizeHints::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShowToParent:
        // Sent once the window is shown on the platform, before its first picture is committed:
        // what its own show handling fixed goes out unlimited with that picture.
        if (QWidget *window = shellWindow(watched))
            lift(window);
        break;
    case QEvent::LayoutRequest:
    case QEvent::Resize:
        // A window that fits its contents fixes its size again as it lays them out or takes its
        // new size, after the filter; lifted before its next picture. A window without a largest
        // size of its own (a note window being resized) has nothing to lift.
        if (QWidget *window = shellWindow(watched);
            window && window->isVisible() && window->maximumSize() != kUnbounded)
            QTimer::singleShot(0, window, [window] { lift(window); });
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowSizeHints::lift(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (handle && handle->maximumSize() != kUnbounded)
        handle->setMaximumSize(kUnbounded);
}
