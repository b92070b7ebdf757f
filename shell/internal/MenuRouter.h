#pragma once
#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// Sends menu commands along a chain of receivers, front first: the front note's window, its
// document, the application delegate, the menu itself. A command is named as the action it sends
// ("ffwdPressed:"); a receiver takes it when it has a slot or Q_INVOKABLE of that name without the
// colon, taking either a QAction * (the menu item) or nothing. The receiver that takes a command
// also validates it when it has `bool validateMenuItem(QAction *)`, which may set the check mark;
// a command nobody takes is disabled. A receiver that is a MenuCommandTable answers the commands
// of its table itself (the front note window's commands reach the parts of the window that way).
// The command name is kept in the action's objectName.
// Owned by MainMenu; main thread.
class MenuRouter : public QObject
{
    Q_OBJECT
public:
    explicit MenuRouter(QObject *parent = nullptr);

    // The front receivers (window, then document); either may be null. Cleared automatically when
    // they are destroyed.
    void setFrontResponders(QObject *window, QObject *document);
    // Receivers tried after the front ones, in order (the delegate, then the menu).
    void setAppResponders(const QList<QObject *> &responders);
    QList<QObject *> chain() const;

    // "ffwdPressed:" -> "ffwdPressed".
    static QString slotNameFor(const QString &command);
    // The first receiver of the chain that takes the command; null when none does.
    QObject *targetFor(const QString &command) const;

    // Enables the action by the answer of its receiver; false when nobody takes it.
    bool validate(QAction *action) const;
    // Validates, then calls the receiver. False when nobody takes it or it is disabled.
    bool trigger(QAction *action) const;

    // Calls a method by name on the first receiver that has it with this form (messages to the
    // front document: "windowDidBecomeMain" with no argument, "openWebURL" with an address).
    bool sendToFirstResponder(const char *method) const;
    bool sendToFirstResponder(const char *method, const QString &argument) const;

private:
    QPointer<QObject> m_frontWindow;
    QPointer<QObject> m_frontDocument;
    QList<QPointer<QObject>> m_appResponders;
};
