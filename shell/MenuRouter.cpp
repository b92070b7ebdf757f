#include "MenuRouter.h"

#include "MenuCommandTable.h"
#include "ShellLog.h"

#include <QAction>
#include <QMetaMethod>

namespace {

enum class Form
{
    None,
    NoArgument,
    WithAction,
    WithObject
};

// How `target` takes a method of that name with no argument or with the menu item.
Form formOf(const QObject *target, const QByteArray &name, QMetaMethod *found)
{
    const QMetaObject *meta = target->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal || method.methodType() == QMetaMethod::Constructor)
            continue;
        if (method.name() != name)
            continue;
        Form form = Form::None;
        if (method.parameterCount() == 0)
            form = Form::NoArgument;
        else if (method.parameterCount() == 1 && method.parameterType(0) == qMetaTypeId<QAction *>())
            form = Form::WithAction;
        else if (method.parameterCount() == 1 && method.parameterType(0) == QMetaType::QObjectStar)
            form = Form::WithObject;
        if (form != Form::None) {
            *found = method;
            return form;
        }
    }
    return Form::None;
}

QMetaMethod methodWithOneArgument(const QObject *target, const QByteArray &name, int type)
{
    const QMetaObject *meta = target->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal && method.name() == name &&
            method.parameterCount() == 1 && method.parameterType(0) == type)
            return method;
    }
    return {};
}

QMetaMethod methodWithNoArgument(const QObject *target, const QByteArray &name)
{
    const QMetaObject *meta = target->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal && method.name() == name &&
            method.parameterCount() == 0)
            return method;
    }
    return {};
}

// The receiver as a command table when it is one and takes the command; null otherwise.
MenuCommandTable *tableTaking(QObject *receiver, const QString &command)
{
    auto *table = dynamic_cast<MenuCommandTable *>(receiver);
    return table && table->takesCommand(command) ? table : nullptr;
}

} // namespace

MenuRouter::MenuRouter(QObject *parent) : QObject(parent) {}

void MenuRouter::setFrontResponders(QObject *window, QObject *document)
{
    m_frontWindow = window;
    m_frontDocument = document;
}

void MenuRouter::setAppResponders(const QList<QObject *> &responders)
{
    m_appResponders.clear();
    for (QObject *responder : responders)
        m_appResponders << QPointer<QObject>(responder);
}

QList<QObject *> MenuRouter::chain() const
{
    QList<QObject *> result;
    auto add = [&result](QObject *object) {
        if (object && !result.contains(object))
            result << object;
    };
    add(m_frontWindow);
    add(m_frontDocument);
    for (const QPointer<QObject> &responder : m_appResponders)
        add(responder);
    return result;
}

QString MenuRouter::slotNameFor(const QString &command)
{
    QString name = command;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

QObject *MenuRouter::targetFor(const QString &command) const
{
    const QByteArray name = slotNameFor(command).toLatin1();
    if (name.isEmpty())
        return nullptr;
    for (QObject *receiver : chain()) {
        QMetaMethod method;
        if (tableTaking(receiver, command) || formOf(receiver, name, &method) != Form::None)
            return receiver;
    }
    return nullptr;
}

bool MenuRouter::validate(QAction *action) const
{
    QObject *target = targetFor(action->objectName());
    bool enabled = target != nullptr;
    if (MenuCommandTable *table = target ? tableTaking(target, action->objectName()) : nullptr) {
        enabled = table->validateCommand(action);
    } else if (target) {
        const QMetaMethod validator =
            methodWithOneArgument(target, QByteArrayLiteral("validateMenuItem"), qMetaTypeId<QAction *>());
        if (validator.isValid() && validator.returnType() == QMetaType::Bool)
            validator.invoke(target, Qt::DirectConnection, Q_RETURN_ARG(bool, enabled),
                             Q_ARG(QAction *, action));
    }
    action->setEnabled(enabled);
    return enabled;
}

bool MenuRouter::trigger(QAction *action) const
{
    const QString command = action->objectName();
    if (!validate(action)) {
        qCDebug(lcShell) << "menu command not taken" << command;
        return false;
    }
    QObject *target = targetFor(command);
    if (MenuCommandTable *table = tableTaking(target, command))
        return table->runCommand(action);
    QMetaMethod method;
    switch (formOf(target, slotNameFor(command).toLatin1(), &method)) {
    case Form::NoArgument:
        return method.invoke(target, Qt::DirectConnection);
    case Form::WithAction:
        return method.invoke(target, Qt::DirectConnection, Q_ARG(QAction *, action));
    case Form::WithObject:
        return method.invoke(target, Qt::DirectConnection, Q_ARG(QObject *, action));
    case Form::None:
        break;
    }
    return false;
}

bool MenuRouter::sendToFirstResponder(const char *method) const
{
    for (QObject *receiver : chain()) {
        const QMetaMethod found = methodWithNoArgument(receiver, method);
        if (found.isValid())
            return found.invoke(receiver, Qt::DirectConnection);
    }
    return false;
}

bool MenuRouter::sendToFirstResponder(const char *method, const QString &argument) const
{
    for (QObject *receiver : chain()) {
        const QMetaMethod found = methodWithOneArgument(receiver, method, QMetaType::QString);
        if (found.isValid())
            return found.invoke(receiver, Qt::DirectConnection, Q_ARG(QString, argument));
    }
    return false;
}
