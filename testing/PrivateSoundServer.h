#pragma once
// A sound server of the test's own, on a private runtime folder: either PulseAudio itself or
// PipeWire's PulseAudio server (pipewire + wireplumber + pipewire-pulse on a private session bus),
// which is what current desktops run. Either way clients speak the PulseAudio protocol at
// address(), and the server has a null sink "tqnull" (the default sink) whose monitor, remapped
// as the source "tqmic" (the default source; Qt lists no monitors as inputs), serves as the
// microphone: what a test plays into the sink is what a recorder hears.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class PrivateSoundServer
{
public:
    enum class Kind
    {
        PulseAudio,
        PipeWire
    };

    // The null sink's format, which is also what play() takes.
    PrivateSoundServer(Kind kind, int sampleRate, int channels);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    static const char *name(Kind kind) { return kind == Kind::PulseAudio ? "PulseAudio" : "PipeWire"; }

    // False with *why when the server cannot run here (a program missing, or it does not come up).
    bool start(QString *why);

    // For PULSE_SERVER.
    QString address() const;
    // The environment of a client of this server (and of no other).
    QProcessEnvironment clientEnvironment() const;
    bool pactl(const QStringList &arguments) const;
    // The server's runtime folder (its sockets), and for PipeWire the session bus it runs on
    // (empty for PulseAudio): a desktop made around the server shares both.
    QString runtimeDirectory() const { return m_dir.path(); }
    QString busAddress() const { return m_busAddress; }

    // Plays interleaved 16-bit samples in the sink's format into the null sink, without waiting;
    // waitUntilPlayed() waits for the player to end.
    bool play(const std::vector<int16_t> &samples);
    // Starts the player ahead of play(), so that the sound follows play() without the player's
    // own start.
    bool preparePlayer();
    bool waitUntilPlayed(int timeoutMs);

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments, QString *why);

    Kind m_kind;
    int m_sampleRate;
    int m_channels;
    QTemporaryDir m_dir;
    QString m_busAddress;
    // Started in this order, stopped in the reverse one.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess m_player;
};
