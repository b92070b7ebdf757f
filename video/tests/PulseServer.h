#pragma once
// A private PulseAudio server for the microphone tests: a null sink "tqnull" whose monitor
// "tqnull.monitor" serves as the microphone, so what a test plays into the sink is what it hears.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PulseServer
{
public:
    // False with *why when the server cannot run here.
    bool start(QString *why);
    ~PulseServer();

    // For PULSE_SERVER.
    QString address() const { return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native")); }
    // Plays `seconds` of a 440 Hz tone into the null sink, without waiting for it to end.
    bool playTone(double seconds);

private:
    bool pactl(const QStringList &arguments);

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_player;
};
