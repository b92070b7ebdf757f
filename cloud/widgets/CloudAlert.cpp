/*
 * Puts a question to the user in a modal box and answers the index of the chosen button, or passes
 * it to an installed handler without opening a window.
 */
#include "CloudAlert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Built on first use, so setHandler does not depend on static initialisation order.
CloudAlert::Handler &handler()
{
    static CloudAlert::Handler h;
    return h;
}
} // namespace

int CloudAlert::ask(QWidget *parent, const QString &message, const QStringList &buttons, int defaultButton)
{
    if (handler())
        return handler()(message, buttons);
    QMessageBox box(parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    QList<QAbstractButton *> made;
    for (const QString &title : buttons)
        made << box.addButton(title, QMessageBox::AcceptRole);
    if (defaultButton >= 0 && defaultButton < made.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(made.at(defaultButton)));
    box.exec();
    // Buttons were added in list order, so this index also fits buttons.
    return int(made.indexOf(box.clickedButton()));
}

void CloudAlert::tell(QWidget *parent, const QString &message)
{
    ask(parent, message, {QObject::tr("OK")});
}

void CloudAlert::setHandler(Handler h)
{
    handler() = std::move(h);
}
