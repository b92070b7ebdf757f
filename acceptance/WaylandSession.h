#pragma once
// A private, headless Wayland desktop for the tests: a wlroots compositor with one output of a given
// size and no input devices, with a session bus of its own. Started by a test, ended when it goes.
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class WaylandSession
{
public:
    explicit WaylandSession(QSize outputSize = QSize(1280, 800));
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
    // "NAME=value" entries that put a program in this session on the Wayland platform.
    QStringList clientEnvironment() const;

private:
    QProcess *startComponent(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment);
    bool fail(const QString &reason);

    QSize m_outputSize;
    QTemporaryDir m_folder;
    QString m_runtime;
    QString m_waylandDisplay;
    QString m_busAddress;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_components; // ended in reverse order
};
