#include "PrivateSoundServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <functional>

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

PrivateSoundServer::PrivateSoundServer(Kind kind, int sampleRate, int channels)
    : m_kind(kind), m_sampleRate(sampleRate), m_channels(channels)
{
}

PrivateSoundServer::~PrivateSoundServer()
{
    if (m_player.state() != QProcess::NotRunning) {
        m_player.kill();
        m_player.waitForFinished(5000);
    }
    while (!m_processes.empty()) {
        QProcess &process = *m_processes.back();
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
        m_processes.pop_back();
    }
}

QString PrivateSoundServer::address() const
{
    return QStringLiteral("unix:") +
           m_dir.filePath(m_kind == Kind::PulseAudio ? QStringLiteral("native") : QStringLiteral("pulse/native"));
}

QProcessEnvironment PrivateSoundServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    return env;
}

bool PrivateSoundServer::startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                                      QString *why)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    for (const char *name : {"PULSE_SERVER", "PIPEWIRE_REMOTE", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(m_dir.filePath(program + QStringLiteral(".log")));
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *why = program + QStringLiteral(" did not start");
        return false;
    }
    return true;
}

bool PrivateSoundServer::start(QString *why)
{
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList programs =
        m_kind == Kind::PulseAudio
            ? QStringList{QStringLiteral("pulseaudio"), QStringLiteral("pactl"), QStringLiteral("pacat")}
            : QStringList{QStringLiteral("dbus-daemon"), QStringLiteral("pipewire"), QStringLiteral("wireplumber"),
                          QStringLiteral("pipewire-pulse"), QStringLiteral("pactl"), QStringLiteral("pacat")};
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            *why = program + QStringLiteral(" is not installed");
            return false;
        }
    }
    const auto process = [this] { return m_processes.emplace_back(std::make_unique<QProcess>()).get(); };

    if (m_kind == Kind::PulseAudio) {
        if (!startProcess(*process(), QStringLiteral("pulseaudio"),
                          {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                           QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                           QStringLiteral("--disallow-exit"), QStringLiteral("-L"),
                           QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1")
                               .arg(m_dir.filePath(QStringLiteral("native"))),
                           QStringLiteral("--log-target=stderr")},
                          why))
            return false;
    } else {
        // A bus of its own, without service folders, for the session manager.
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>") < 0) {
            *why = QStringLiteral("the bus configuration could not be written");
            return false;
        }
        config.close();
        QProcess *bus = process();
        bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus->waitForStarted(5000) || !bus->waitForReadyRead(5000)) {
            *why = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        m_busAddress = QString::fromUtf8(bus->readLine()).trimmed();
        if (!startProcess(*process(), QStringLiteral("pipewire"), {}, why))
            return false;
        const QString socket = m_dir.filePath(QStringLiteral("pipewire-0"));
        if (!waitFor([&] { return QFile::exists(socket); }, 10000)) {
            *why = QStringLiteral("pipewire did not open its socket");
            return false;
        }
        if (!startProcess(*process(), QStringLiteral("wireplumber"), {}, why) ||
            !startProcess(*process(), QStringLiteral("pipewire-pulse"), {}, why))
            return false;
    }
    if (!waitFor([&] { return pactl({QStringLiteral("info")}); }, 15000)) {
        QFile log(m_dir.filePath(m_kind == Kind::PulseAudio ? QStringLiteral("pulseaudio.log")
                                                            : QStringLiteral("pipewire-pulse.log")));
        *why = QString::fromLatin1(name(m_kind)) + QStringLiteral(" did not come up: ") +
               QString::fromLocal8Bit(log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray());
        return false;
    }
    const bool ready =
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=tqnull"),
               QStringLiteral("rate=%1").arg(m_sampleRate), QStringLiteral("channels=%1").arg(m_channels)}) &&
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("master=tqnull.monitor"), QStringLiteral("source_name=tqmic")}) &&
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("tqnull")}) &&
        pactl({QStringLiteral("set-default-source"), QStringLiteral("tqmic")});
    if (!ready)
        *why = QStringLiteral("the null sink and its source could not be made");
    return ready;
}

bool PrivateSoundServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(QStringLiteral("pactl"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool PrivateSoundServer::preparePlayer()
{
    if (m_player.state() != QProcess::NotRunning)
        return true;
    m_player.setProcessEnvironment(clientEnvironment());
    m_player.start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("-d"), QStringLiteral("tqnull"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(m_sampleRate),
                    QStringLiteral("--channels=%1").arg(m_channels), QStringLiteral("--latency-msec=20")});
    return m_player.waitForStarted();
}

bool PrivateSoundServer::play(const std::vector<int16_t> &samples)
{
    if (!preparePlayer())
        return false;
    m_player.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(int16_t)));
    m_player.closeWriteChannel();
    return true;
}

bool PrivateSoundServer::waitUntilPlayed(int timeoutMs)
{
    return m_player.waitForFinished(timeoutMs) && m_player.exitStatus() == QProcess::NormalExit &&
           m_player.exitCode() == 0;
}
