#pragma once
// A note's recordings played one after another as one time line: file i starts at the sum of the
// durations of files 0..i-1. Holds the note's own list of paths (not owned; the note keeps it) and
// one sound per path. Owned by the note's transport; main thread only.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One file of the timeline as the timeline drives it: an MSound in the program, a fake in tests.
class TimelineSound
{
public:
    virtual ~TimelineSound() = default;
    virtual float duration() const = 0; // seconds
    virtual bool isPlaying() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual float currentTime() const = 0; // seconds into this file
    virtual void setCurrentTime(float seconds) = 0;
    virtual void disposeOfPlayer() = 0;
    virtual void setPlaybackSpeed(float speed) = 0;
    virtual void setAmp(bool on) = 0;
    virtual void setNoiseReduction(bool on) = 0;
};

// What one sound tells its timeline, on the main thread: it reached its end, or its player failed
// (the file opened but cannot be decoded or sent out), with the player's reason. A failure may come
// at any time after the sound was made, also while it plays.
struct TimelineSoundEvents
{
    std::function<void()> finished;
    std::function<void(const QString &reason)> failed;
};

class AudioTimeline
{
public:
    // Makes the sound of one path, or null when the file cannot be played.
    using SoundFactory =
        std::function<std::unique_ptr<TimelineSound>(const QString &path, TimelineSoundEvents events)>;

    // A recording whose player failed after it was opened; it keeps its length on the timeline.
    struct PlaybackFailure
    {
        QString path;
        QString reason; // the player's words
        bool operator==(const PlaybackFailure &) const = default;
    };

    // Sounds made with MSound.
    static SoundFactory msoundFactory();

    explicit AudioTimeline(SoundFactory factory = msoundFactory());
    ~AudioTimeline();

    // Called after every change of position, file or paused state (the bar redraws).
    void setChangedCallback(std::function<void()> changed) { m_changed = std::move(changed); }

    // Keeps `paths` (the note's list) and rebuilds every sound from it.
    void loadAudioFiles(QStringList *paths);
    // Makes sounds for the paths beyond those already made. A path that cannot be played stays in
    // the list (it is the note's recording) and is marked unplayable with no length.
    void updateAudioFiles();
    QStringList *paths() const { return m_paths; }

    float totalDuration() const { return m_totalDuration; }
    float currentTime() const;
    // Clamped to [0, totalDuration - 0.5] (0 below 0.5 s). While paused the position moves
    // silently: nothing is started.
    void setCurrentTime(float t);
    bool paused() const { return m_paused; }
    bool playing() const;
    bool hasPlayer() const { return current() != nullptr; }
    int playerIndex() const { return m_playerIndex; }
    float durationOffset() const { return m_durationOffset; }
    int playerCount() const { return int(m_players.size()); }
    bool isUnplayable(int index) const;
    // The paths that cannot be played, in timeline order: the first `most` of them (all when
    // negative), and how many there are.
    QStringList unplayablePaths(qsizetype most = -1) const;
    qsizetype unplayableCount() const { return m_unplayable; }
    // Recordings whose player failed, in timeline order; a failed recording is never started.
    QList<PlaybackFailure> playbackFailures() const;
    // Counts every failure reported and every start refused because of one, so that a view can
    // say it again when the user asks for playback once more.
    int failureReports() const { return m_failureReports; }

    // Play/pause toggle; pause() only pauses.
    void play();
    void pause();
    // Jumps of +14, -16, +3 and -3 seconds.
    void ffwd() { setCurrentTime(currentTime() + 14.0f); }
    void rwd() { setCurrentTime(currentTime() - 16.0f); }
    void ffwd3() { setCurrentTime(currentTime() + 3.0f); }
    void rwd3() { setCurrentTime(currentTime() - 3.0f); }

    // Stops the current sound and drops every sound; cleanForReuse also zeroes the total.
    void stop();
    void cleanForReuse();

    float rate() const { return m_speed; }
    void setRate(float rate);
    bool amplifying() const { return m_amp; }
    void setAmplifying(bool on);
    bool reducingNoise() const { return m_noise; }
    void setReducingNoise(bool on);

    // The end of file `sound`; the next file continues without a pause, the last returns to 0.
    void soundDidFinishPlaying(TimelineSound *sound);
    // The player of `sound` failed: playback stops there, paused, and the file is not started again.
    void soundDidFail(TimelineSound *sound, const QString &reason);

private:
    TimelineSound *current() const;
    void changed();
    void dropPlayers();
    bool hasFailed(int index) const;
    // True when the current sound has failed: it is paused, the timeline too, and the refusal
    // counted. Asked before every start.
    bool refuseFailedStart();

    SoundFactory m_factory;
    QStringList *m_paths = nullptr;
    std::vector<std::unique_ptr<TimelineSound>> m_players; // null = unplayable path
    qsizetype m_unplayable = 0;                            // null players
    std::vector<QString> m_failures;                       // by player; empty = no failure
    int m_playerIndex = -1;                                // -1 = no current sound
    int m_failureReports = 0;
    float m_durationOffset = 0.0f;
    float m_totalDuration = 0.0f;
    bool m_paused = true;
    float m_speed = 1.0f;
    bool m_amp = true;
    bool m_noise = false;
    std::function<void()> m_changed;
};
