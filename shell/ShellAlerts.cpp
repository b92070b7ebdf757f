#include "ShellAlerts.h"

#include "DocumentController.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "ShellLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
ShellAlerts::Handler &handler()
{
    static ShellAlerts::Handler h;
    return h;
}

// Whether any open note is recording a take.
bool aTakeRuns()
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
} // namespace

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
    if (aTakeRuns()) {
        // The user is writing into a recording note: the alert waits beside the windows without
        // taking the keyboard or holding the other windows, so no keystroke meant for the note
        // lands in it (Return would dismiss it unread).
        auto *box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), message,
                                    QMessageBox::NoButton, QApplication::activeWindow());
        box->setTextFormat(Qt::PlainText);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->addButton(label, QMessageBox::AcceptRole);
        box->show();
        return;
    }
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), message, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.addButton(label, QMessageBox::AcceptRole);
    box.exec();
}
