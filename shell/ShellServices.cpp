#include "ShellServices.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

ShellServices ShellServices::standard()
{
    ShellServices services;
    services.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    services.runAlert = [](const QString &message, const QStringList &buttons) {
        QMessageBox box;
        box.setWindowModality(Qt::ApplicationModal);
        box.setTextFormat(Qt::PlainText); // notice texts may come from the network
        box.setText(message);
        QList<QAbstractButton *> made;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QPushButton *button =
                box.addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
            if (i == 0)
                box.setDefaultButton(button);
            made << button;
        }
        box.exec();
        return int(made.indexOf(box.clickedButton()));
    };
    return services;
}
