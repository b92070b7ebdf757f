#pragma once
// Plays one audio file of a note's timeline: CAF files through an AQPlayer (noise reduction,
// amplifier, speed change), other files through QMediaPlayer. Keeps the position by the wall clock
// for its own engine. Main thread only; owned by the playback bar. Its recursive lock is the one
// the engine's callbacks and seeks take.
#include "AQPlayer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMediaPlayer;
class QAudioOutput;
class MSound;

class MSoundDelegate
{
public:
    virtual ~MSoundDelegate() = default;
    // finished is false for the end of a CAF file, true for a file of the media player. Called
    // from inside the sound's own notice: release the sound later (deleteLater), not here.
    virtual void soundDidFinishPlaying(MSound *sound, bool finished) = 0;
    // The media player of a file that is not CAF failed after the file was opened (it cannot be
    // decoded, or the output refused it); `reason` is the player's. Once for each error the player
    // reports; the sound stays stopped from then on.
    virtual void soundDidFail(MSound *sound, const QString &reason)
    {
        Q_UNUSED(sound);
        Q_UNUSED(reason);
    }
};

class MSound : public QObject, public AQPlayerOwner
{
    Q_OBJECT
public:
    explicit MSound(QObject *parent = nullptr);
    ~MSound() override;

    // False when the file cannot be played (no duration, no media player).
    bool initWithContentsOfFileByReference(const QString &path, bool byReference);

    void fastDisposeOfPlayer();
    void disposeOfPlayer();
    void createPlayer();
    float playbackSpeed() const { return m_playbackSpeed; }
    void setPlaybackSpeed(float speed);
    void resume();
    void pause();
    void setNoiseReduction(bool on);
    void setAmp(bool on);
    void play();
    void stop();
    bool isPlaying() const;
    float duration() const { return float(m_duration); }
    float currentTime() const;
    void setCurrentTime(float seconds);
    MSoundDelegate *delegate() const { return m_delegate; }
    void setDelegate(MSoundDelegate *delegate) { m_delegate = delegate; }
    void soundDidFinishPlaying(MSound *sound, bool finished);
    void movieStopped();
    void itemDidFinishPlaying();

    bool usesEnginePlayer() const { return !m_altPlayer; }
    AQPlayer *player() const { return m_player.get(); }
    QString file() const { return m_file; }
    // The media player's first error; empty while it has none.
    QString playbackError() const { return m_playbackError; }

    // Monotonic seconds used as the wall clock; tests replace it.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // AQPlayerOwner
    QRecursiveMutex &playerLock() override { return m_lock; }
    void finishedPlaying() override;

private:
    double now() const { return m_clock(); }
    void mediaPlayerFailed(const QString &reason);

    std::unique_ptr<AQPlayer> m_player;
    MSoundDelegate *m_delegate = nullptr;
    double m_time = 0.0;                 // seconds at the last seek, pause or stop
    std::optional<double> m_started;     // clock reading when playback last (re)started
    QMediaPlayer *m_altPlayer = nullptr; // child; other files only
    QAudioOutput *m_altOutput = nullptr;
    float m_playbackSpeed = 1.0f;
    double m_duration = 0.0;
    bool m_applyAmp = true;
    bool m_applyNoiseReduction = false;
    QString m_file;
    QString m_playbackError;
    QRecursiveMutex m_lock;
    std::function<double()> m_clock;
};
