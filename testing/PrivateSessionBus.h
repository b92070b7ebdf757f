#pragma once
// A session bus of a test's own (its own dbus-daemon), without service folders, so that no
// service installed on the machine starts in place of a test's stand-in. Ended when it goes.
#include <QProcess>
#include <QString>
#include <QTemporaryFile>

class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Starts the daemon; false with *why when it cannot run here.
    bool start(QString *why = nullptr);
    // The bus's address; empty before start() succeeded.
    QString address() const { return m_address; }

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QString m_address;
};
