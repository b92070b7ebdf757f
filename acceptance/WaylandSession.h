#pragma once
// A private Wayland desktop for the tests: a wlroots compositor with one output of a given size and
// a session bus of its own. Headless, its seat has no pointer or keyboard; nested in a private X
// server, the seat has both, and the pointer is moved and clicked through the compositor's own
// commands (SWAYSOCK in the client's environment names its socket). Started by a test, ended when
// it goes.
#include "PrivateSessionBus.h"

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class XvfbServer;

class WaylandSession
{
public:
    enum class Seat
    {
        Empty,
        PointerAndKeyboard
    };
    explicit WaylandSession(QSize outputSize = QSize(1280, 800), Seat seat = Seat::Empty);
    ~WaylandSession();
    WaylandSession(const WaylandSession &) = delete;
    WaylandSession &operator=(const WaylandSession &) = delete;

    // Starts the compositor and the session bus and waits for the compositor's socket. False with
    // error() naming the component that could not start on this machine.
    bool start();
    QString error() const { return m_error; }

    QSize outputSize() const { return m_outputSize; }
    // The compositor's socket as an absolute path, which a client finds whatever its runtime folder.
    QString waylandDisplay() const { return m_waylandDisplay; }
    QString busAddress() const { return m_busAddress; }
    // The compositor's command socket; empty before start().
    QString ipcSocket() const { return m_ipcSocket; }
    // "NAME=value" entries that put a program in this session on the Wayland platform.
    QStringList clientEnvironment() const;

private:
    QProcess *startComponent(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment);
    bool fail(const QString &reason);

    QSize m_outputSize;
    Seat m_seat;
    std::unique_ptr<XvfbServer> m_x; // outlives the compositor drawn on it
    PrivateSessionBus m_bus;
    QTemporaryDir m_folder;
    QString m_runtime;
    QString m_waylandDisplay;
    QString m_busAddress;
    QString m_ipcSocket;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_components; // ended in reverse order
};
