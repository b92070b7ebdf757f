#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Application-modal questions and messages of the container windows. Answers the index of the
// chosen button (-1 when the alert was dismissed). Tests install a handler that answers instead.
// Main thread.
class CloudAlert
{
public:
    using Handler = std::function<int(const QString &message, const QStringList &buttons)>;

    static int ask(QWidget *parent, const QString &message, const QStringList &buttons,
                   int defaultButton = 0);
    static void tell(QWidget *parent, const QString &message);
    static void setHandler(Handler handler);
};
