#include "ShellAlerts.h"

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
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), message, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.addButton(label, QMessageBox::AcceptRole);
    box.exec();
}
