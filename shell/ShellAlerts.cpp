#include "ShellAlerts.h"

#include "DocumentController.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "ShellLog.h"
#include "TakeAwareAlert.h"

#include <QApplication>

namespace {
ShellAlerts::Handler &handler()
{
    static ShellAlerts::Handler h;
    return h;
}
} // namespace

bool ShellAlerts::takeRuns()
{
    auto *controller = DocumentController::sharedDocumentController();
    if (!controller)
        return false;
    for (Document *document : controller->documents()) {
        if (auto *note = qobject_cast<MyDocument *>(document); note && note->audio().isRecording())
            return true;
    }
    return false;
}

void ShellAlerts::setHandler(Handler h)
{
    handler() = std::move(h);
}

void ShellAlerts::show(const QString &message, const QString &button)
{
    qCInfo(lcShell) << "alert:" << message;
    const QString label = button.isEmpty() ? QApplication::tr("OK") : button;
    if (handler()) {
        handler()(message, label);
        return;
    }
    TakeAwareAlert::show(QApplication::activeWindow(), QMessageBox::Warning, QApplication::applicationName(),
                         message, label, takeRuns());
}
