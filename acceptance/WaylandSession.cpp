#include "WaylandSession.h"

#include "XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

// The compositor refuses to run as root; as root it runs as this unprivileged user instead.
constexpr uid_t kUnprivileged = 65534;

} // namespace

// Under the system's folder rather than a test's private one: a socket's path must stay short.
WaylandSession::WaylandSession(QSize outputSize, Seat seat)
    : m_outputSize(outputSize), m_seat(seat), m_folder(QStringLiteral("/tmp/tq-wayland-XXXXXX"))
{
}

WaylandSession::~WaylandSession()
{
    while (!m_components.empty()) {
        QProcess &component = *m_components.back();
        if (component.state() != QProcess::NotRunning) {
            component.terminate();
            if (!component.waitForFinished(3000)) {
                component.kill();
                component.waitForFinished(3000);
            }
        }
        m_components.pop_back();
    }
}

bool WaylandSession::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

QProcess *WaylandSession::startComponent(const QString &program, const QStringList &arguments,
                                         const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(m_folder.filePath(QFileInfo(program).fileName() + QStringLiteral(".out")));
    process->setStandardErrorFile(m_folder.filePath(QFileInfo(program).fileName() + QStringLiteral(".log")));
    process->start(program, arguments);
    if (!process->waitForStarted(10000))
        return nullptr;
    m_components.push_back(std::move(process));
    return m_components.back().get();
}

bool WaylandSession::start()
{
    if (!m_folder.isValid())
        return fail(QStringLiteral("no temporary folder for the session"));
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty())
        return fail(QStringLiteral("the compositor (sway) is not installed"));

    m_runtime = m_folder.filePath(QStringLiteral("run"));
    QDir().mkpath(m_runtime);
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A seat with a pointer and a keyboard: the compositor runs in a window of a private X server,
    // whose devices it takes for its own.
    const bool nested = m_seat == Seat::PointerAndKeyboard;
    if (nested) {
        m_x = std::make_unique<XvfbServer>(m_outputSize);
        if (!m_x->isRunning())
            return fail(QStringLiteral("no X server for the compositor's seat: ") + m_x->error());
    }

    // One output of the given size; no X11 compatibility server, no borders, so a window filling
    // the output shows nothing else.
    const QString config = m_folder.filePath(QStringLiteral("sway.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("the compositor's configuration cannot be written"));
    file.write(QStringLiteral("xwayland disable\n"
                              "output %3 resolution %1x%2 position 0 0\n"
                              "default_border none\n"
                              "default_floating_border none\n"
                              "focus_follows_mouse no\n")
                   .arg(m_outputSize.width())
                   .arg(m_outputSize.height())
                   .arg(nested ? QStringLiteral("X11-1") : QStringLiteral("HEADLESS-1"))
                   .toUtf8());
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    if (nested) {
        environment.insert(QStringLiteral("DISPLAY"), m_x->display());
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("WLR_X11_OUTPUTS"), QStringLiteral("1"));
    } else {
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    }
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));

    QStringList arguments{QStringLiteral("-c"), config};
    QString program = sway;
    if (geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            return fail(
                QStringLiteral("the compositor (sway) refuses root, and setpriv is missing to run it as "
                               "another user"));
        for (const QString &path : {m_folder.path(), m_runtime, config})
            if (chown(QFile::encodeName(path).constData(), kUnprivileged, kUnprivileged) != 0)
                return fail(
                    QStringLiteral("the compositor's folder cannot be handed to an unprivileged user"));
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(kUnprivileged),
                                QStringLiteral("--regid=%1").arg(kUnprivileged),
                                QStringLiteral("--clear-groups"), sway} +
                    arguments;
        program = setpriv;
    }
    QProcess *compositor = startComponent(program, arguments, environment);
    if (!compositor)
        return fail(QStringLiteral("the compositor (sway) did not start"));
    const bool listening = QTest::qWaitFor(
        [&] {
            if (compositor->state() == QProcess::NotRunning)
                return true;
            const QStringList sockets = QDir(m_runtime).entryList(
                {QStringLiteral("wayland-*"), QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            for (const QString &name : sockets) {
                if (name.startsWith(QLatin1String("sway-ipc.")))
                    m_ipcSocket = QDir(m_runtime).filePath(name);
                else if (!name.endsWith(QLatin1String(".lock")))
                    m_waylandDisplay = QDir(m_runtime).filePath(name);
            }
            return !m_waylandDisplay.isEmpty() && !m_ipcSocket.isEmpty();
        },
        20000);
    if (!listening || m_waylandDisplay.isEmpty() || m_ipcSocket.isEmpty()) {
        QFile log(m_folder.filePath(QFileInfo(program).fileName() + QStringLiteral(".log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("the compositor (sway) did not open its sockets on its output: ") +
                    QString::fromLocal8Bit(log.readAll().right(600)));
    }

    // The session's bus has no service folders: no portal or other service installed on the machine
    // starts on it, so the session is the same whatever desktop packages are there.
    QString why;
    if (!m_bus.start(&why))
        return fail(QStringLiteral("the session bus: ") + why);
    m_busAddress = m_bus.address();
    return true;
}

QStringList WaylandSession::clientEnvironment() const
{
    return {QStringLiteral("QT_QPA_PLATFORM=wayland"),
            QStringLiteral("WAYLAND_DISPLAY=") + m_waylandDisplay,
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_busAddress,
            QStringLiteral("XDG_SESSION_TYPE=wayland"),
            QStringLiteral("XDG_CURRENT_DESKTOP=sway"),
            QStringLiteral("SWAYSOCK=") + m_ipcSocket};
}
