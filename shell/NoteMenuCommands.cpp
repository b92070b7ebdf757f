/*
 * Carries out the open, save, save as, revert and move commands from the menus and answers whether
 * an item is enabled. Every command except open looks up the front note afresh through the
 * router's chain and does nothing when there is none. Open needs no note: the path goes from the
 * chooser straight to the app delegate.
 */
#include "NoteMenuCommands.h"

#include "AppDelegate.h"
#include "FilePanels.h"
#include "KVQNote.h"
#include "MenuRouter.h"
#include "NoteCommands.h"
#include "NoteStorage.h"
#include "NoteSubjectSaving.h"
#include "ShellAlerts.h"
#include "ShellLog.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>

NoteMenuCommands::NoteMenuCommands(MenuRouter *router, AppDelegate *delegate, QObject *parent)
    : QObject(parent), m_router(router), m_delegate(delegate)
{
    m_chooser = [] { return FilePanels::openFile(QApplication::activeWindow(), QApplication::tr("Open")); };
    // Cancel is the default button, so pressing Return or dismissing the box keeps the note's
    // changes.
    m_confirmRevert = [](const QString &question) {
        return QMessageBox::question(QApplication::activeWindow(), QString(), question,
                                     QMessageBox::Cancel | QMessageBox::Ok,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    };
}

KVQNote *NoteMenuCommands::frontNote() const
{
    if (!m_router)
        return nullptr;
    // Chain order decides: with a window, note A and note B in that order, A is returned.
    for (QObject *receiver : m_router->chain())
        if (auto *note = qobject_cast<KVQNote *>(receiver))
            return note;
    return nullptr;
}

void NoteMenuCommands::openDocument()
{
    if (!m_delegate || !m_chooser)
        return;
    const QString path = m_chooser();
    if (!path.isEmpty())
        m_delegate->applicationOpenFile(path); // a failure has been shown by the routing
}

void NoteMenuCommands::saveDocument()
{
    // forNote returns an object for any non-null note, so its result needs no check.
    if (KVQNote *note = frontNote())
        NoteSubjectSaving::forNote(note)->saveDocument();
}

void NoteMenuCommands::saveDocumentAs()
{
    if (KVQNote *note = frontNote())
        note->saveDocumentAs();
}

void NoteMenuCommands::revertDocumentToSaved()
{
    KVQNote *note = frontNote();
    // Without a saved file there is nothing to go back to, so the question is not asked.
    if (!note || note->storage().TARSaveFileURL().isEmpty())
        return;
    // Everything since the last save is thrown away: only after the user agreed.
    if (m_confirmRevert &&
        !m_confirmRevert(tr("Do you want to revert to the most recently saved version of \"%1\"? Your "
                            "current changes will be lost.")
                             .arg(note->displayName())))
        return;
    QString error;
    if (!note->storage().revertToContentsOfURLOfTypeError(note->storage().TARSaveFileURL(), note->fileType(), &error)) {
        qCWarning(lcShell) << "revert failed" << error;
        ShellAlerts::show(tr("The note could not be reverted.\n\n%1").arg(error));
    }
}

void NoteMenuCommands::moveToSubject()
{
    if (KVQNote *note = frontNote())
        NoteSubjectSaving::forNote(note)->moveToSubject();
}

bool NoteMenuCommands::validateMenuItem(QAction *item)
{
    if (!item)
        return false;
    const QString command = item->objectName();
    // Answered before the note lookup, which keeps Open enabled when no note is in front.
    if (command == QLatin1String("openDocument:"))
        return m_delegate != nullptr;
    KVQNote *note = frontNote();
    if (!note)
        return false;
    // Only the enabled part of the answer is used; a title or check mark in it is not applied
    // here.
    return note->commands().validateMenuItem(command, item->text(), note->commands().menuState()).enabled;
}
