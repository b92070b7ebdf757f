#pragma once
#include <QAction>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class AppDelegate;
class KVQNote;
class MenuRouter;

// The File menu's commands that need the shell as well as the front note: Open (the file is
// routed like any other opened file), Save (the subject sheet for a note made for a subject),
// Save As, Revert to Saved and Move to Subject. The front note is read from the menu router's
// chain at the time of the command. An application responder after the delegate; main thread.
class NoteMenuCommands : public QObject
{
    Q_OBJECT
public:
    // router and delegate are not owned; delegate may be null (Open then does nothing).
    NoteMenuCommands(MenuRouter *router, AppDelegate *delegate, QObject *parent = nullptr);

    // Asks for the file to open; replaceable for tests. An empty answer is a cancel.
    void setFileChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }
    // Asks whether to throw the changes away before a revert; replaceable for tests.
    void setRevertConfirmation(std::function<bool(const QString &question)> confirm)
    {
        m_confirmRevert = std::move(confirm);
    }

    // The note at the front of the chain; null when none (the subject list is in front).
    KVQNote *frontNote() const;

    Q_INVOKABLE void openDocument();
    Q_INVOKABLE void saveDocument();
    Q_INVOKABLE void saveDocumentAs();
    Q_INVOKABLE void revertDocumentToSaved();
    Q_INVOKABLE void moveToSubject();
    // The note commands need a note in front; Revert also a saved file (the note's own rules).
    Q_INVOKABLE bool validateMenuItem(QAction *item);

private:
    QPointer<MenuRouter> m_router;
    QPointer<AppDelegate> m_delegate;
    std::function<QString()> m_chooser;
    std::function<bool(const QString &)> m_confirmRevert;
};
