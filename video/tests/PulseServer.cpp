#include "PulseServer.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

QProcessEnvironment clientEnvironment(const QString &home, const QString &address)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PULSE_SERVER"), address);
    return env;
}

} // namespace

bool PulseServer::start(QString *why)
{
    for (const char *program : {"pulseaudio", "pactl", "pacat"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            *why = QString::fromLatin1(program) + QStringLiteral(" is not installed");
            return false;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-exit"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1")
             .arg(m_dir.filePath(QStringLiteral("native"))),
         QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=tqnull rate=44100 channels=2"),
         QStringLiteral("--log-target=stderr")});
    if (!m_server.waitForStarted()) {
        *why = QStringLiteral("pulseaudio did not start");
        return false;
    }
    if (!QTest::qWaitFor([&] { return pactl({QStringLiteral("info")}); }, 10000)) {
        *why = QStringLiteral("pulseaudio did not come up: ") + QString::fromLocal8Bit(m_server.readAll());
        return false;
    }
    return true;
}

PulseServer::~PulseServer()
{
    for (QProcess *process : {&m_player, &m_server}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished();
        }
    }
}

bool PulseServer::pactl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment(m_dir.path(), address()));
    process.start(QStringLiteral("pactl"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool PulseServer::playTone(double seconds)
{
    m_player.setProcessEnvironment(clientEnvironment(m_dir.path(), address()));
    m_player.start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("-d"), QStringLiteral("tqnull"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                    QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    if (!m_player.waitForStarted())
        return false;
    const int frames = int(seconds * 44100);
    std::vector<int16_t> samples(size_t(2 * frames));
    for (int i = 0; i < frames; ++i)
        samples[size_t(2 * i)] = samples[size_t(2 * i + 1)] =
            int16_t(10000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    m_player.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
    m_player.closeWriteChannel();
    return true;
}
