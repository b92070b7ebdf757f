#include "SharedGraphicsContext.h"

#include "LaunchTrace.h"
#include "ShellLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// The toolkit's own setter of the shared context (exported, not in its public headers); the
// public QOpenGLContext::globalShareContext() reads it.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

QOpenGLContext *held = nullptr;
bool made = false;

void dropHeld()
{
    if (QOpenGLContext::globalShareContext() == held)
        qt_gl_set_global_share_context(nullptr);
    delete held;
    held = nullptr;
    made = false;
}

} // namespace

void SharedGraphicsContext::holdUntilNeeded()
{
    if (QCoreApplication::instance() || QOpenGLContext::globalShareContext())
        return;
    held = new QOpenGLContext;
    qt_gl_set_global_share_context(held);
    // Widgets that draw with OpenGL share with it, as the web engine would have asked.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Run when the application object goes, with the other shared-context cleanups.
    qAddPostRoutine(dropHeld);
}

void SharedGraphicsContext::make()
{
    if (!held || made || QOpenGLContext::globalShareContext() != held)
        return;
    made = true;
    LaunchTrace::mark("making the shared graphics context");
    held->setScreen(QGuiApplication::primaryScreen());
    held->setFormat(QSurfaceFormat::defaultFormat());
    if (!held->create())
        qCInfo(lcShell) << "no shared OpenGL context: web views draw in software";
    LaunchTrace::mark("shared graphics context made");
}
