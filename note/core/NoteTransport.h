#pragma once
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "AQRecorder.h"
#include "AudioControlsInterface.h"
#include "AudioTimeline.h"
#include "RecordingControlsInterface.h"

class QThread;

// A note's clock: owns the note's player (the recordings as one timeline) and its recorder, says
// what time it is on the recording timeline, takes seeks and the other transport commands, starts
// and ends takes, and reports every change. The playback and recording bars are views of it: they
// draw what it reports and send it commands. Owned by the note (Qt child); main thread. Times are
// seconds on the note's timeline, double.
class NoteTransport : public QObject,
                      public AudioControlsInterface,
                      public RecordingControlsInterface,
                      public AQRecorderOwner
{
    Q_OBJECT
public:
    // While playing, the position is reported this often; while a take runs, its time and level.
    static constexpr int kPlaybackReportMs = 30;
    static constexpr int kRecordingReportMs = 50;
    static constexpr qsizetype kNamedUnplayable = 10;

    // What the playback bar shows.
    struct PlaybackState
    {
        double currentTime = 0.0;   // seconds on the timeline
        double totalDuration = 0.0; // seconds; 0 without recordings
        bool hasPlayer = false;     // a recording of the timeline is current
        bool playing = false;       // the current recording plays or is paused within it
        bool paused = true;
        bool amplifying = true;
        bool reducingNoise = false;
        // Recordings of the timeline that cannot be played: the first kNamedUnplayable of them,
        // and how many there are (a note may list them by the thousand).
        QStringList unplayablePaths;
        qsizetype unplayableCount = 0;
        // Recordings that opened but whose player failed, with its reason; and how many times a
        // failure was reported or a start refused for one (a view says it again when this grows).
        QList<AudioTimeline::PlaybackFailure> playbackFailures;
        int failureReports = 0;
        // The recordings are still coming out of the note file; commands wait for them.
        bool recordingsLoading = false;
    };
    // What the recording bar shows.
    struct RecordingState
    {
        bool recording = false;
        // Seconds on the timeline: the running take's time, else where the next take starts.
        double time = 0.0;
        // The input while a take runs: its level (0..1, may be NaN before the first buffer) and
        // how many buffers were all zero or held sound so far.
        float level = 0.0f;
        int zeroBuffers = 0;
        int soundBuffers = 0;
    };

    explicit NoteTransport(AudioTimeline::SoundFactory factory = AudioTimeline::msoundFactory(),
                           QObject *parent = nullptr);
    ~NoteTransport() override;

    PlaybackState playbackState() const;
    RecordingState recordingState() const;

    // Playback. The timeline keeps the note's own list of recording paths.
    void loadAudioFiles(QStringList *paths);
    // As loadAudioFiles followed by setRecordOffset(totalDuration()), but once `unpack` (run on a
    // worker thread: it writes the recordings into the note's folder) has returned. Until then
    // the transport reports no recordings (PlaybackState::recordingsLoading), and the playback
    // commands below are held and run in order once the recordings are loaded, so a seek or play
    // right after opening acts on the whole timeline without the main thread waiting. `done`
    // runs on this thread with unpack's outcome when the recordings are loaded, before the held
    // commands.
    void loadAudioFilesOnceUnpacked(QStringList *paths, std::function<bool()> unpack,
                                    std::function<void(bool)> done);
    // Holds `action` until the recordings being unpacked are loaded (it runs after the commands
    // held before it, and is dropped when `context` goes first); false, with nothing held, when no
    // recordings are being unpacked.
    bool holdUntilRecordingsLoaded(QObject *context, std::function<void()> action);
    // Forgets the held commands of that context.
    void dropHeldCommands(const QObject *context);
    // Blocks until recordings still being unpacked are out and loads them (the held commands
    // run before it returns); false when their unpack failed (the note's folder then lacks some
    // of them, and a save would lose them). Only for what cannot go on without them. From another
    // thread (a file presenter's save) it only waits for the worker; the load is this thread's.
    bool awaitRecordings();
    bool recordingsPending() const { return m_unpack != nullptr; }
    // Runs on the worker before each unpack of recordings starts: tests hold the unpack there to
    // act while it runs. Set on the main thread while no unpack runs; empty by default.
    static void setUnpackGate(std::function<void()> gate);
    // Takes in the paths added to the list since the last load.
    void updateAudioFiles();
    double currentTime() const override { return m_timeline.currentTime(); }
    // A seek: clamped by the timeline; a paused player stays paused.
    void setCurrentTime(double seconds) override;
    double totalDuration() const { return m_timeline.totalDuration(); }
    bool playing() const { return m_timeline.playing(); }
    bool paused() const { return m_timeline.paused(); }
    // Play/pause toggle; pause() only pauses.
    void play();
    void pause();
    // Jumps of +14, -16, +3 and -3 seconds.
    void ffwd();
    void rwd();
    void ffwd3();
    void rwd3();
    // Stops and drops the players; cleanForReuse also forgets the timeline's length.
    void stop();
    void cleanForReuse();
    void setRate(float rate);
    bool amplifying() const { return m_timeline.amplifying(); }
    void setAmplifying(bool on);
    void setReducingNoise(bool on);

    // Recording. A take runs from startTake until endTake, or until the recorder fails.
    bool recording() const override { return m_recording; }
    // Seconds on the timeline while a take runs (frames written / sample rate), else 0.
    double recordTime() const override;
    // Where the next take starts on the timeline.
    double recordOffset() const { return m_recordDuration; }
    void setRecordOffset(double seconds);
    // Starts recording into path (the caller hands the file to the note) and returns while the
    // input opens: the take runs, its time at 0 until samples come. False, with the file removed,
    // when the take's file could not be made; an input that then fails to open ends the take
    // (takeNotStarted).
    bool startTake(const QString &path);
    // Ends the running take and moves the record offset past what it holds; nothing between takes.
    // True when the recorder was still running (false: it had stopped on its own).
    bool endTake();
    QString takeFileName() const { return m_fileName; }

    // The recorder ended the take itself (its file could not be written).
    void recordingFailed() override;

signals:
    // The position, the current file, the paused state or a playback setting changed; reported
    // every kPlaybackReportMs while playing.
    void playbackChanged(const NoteTransport::PlaybackState &state);
    // A seek moved the position.
    void seeked();
    // A take started or ended (on purpose or because the recorder failed).
    void recordingChanged(bool recording);
    // The take's time and input level, every kRecordingReportMs while a take runs; and once when
    // the record offset changes between takes.
    void recordingProgress(const NoteTransport::RecordingState &state);
    // The recorder ended the take itself; what it wrote is kept and counted.
    void takeFailed();
    // The running take's input could not be opened (noInput: the desktop has none); the take
    // ended holding nothing, and its file stays a take of no length.
    void takeNotStarted(bool noInput);

private:
    void finishUnpack();
    void freshRecorder();
    void inputFailed(bool noInput);
    double measure(const QString &path, double fallback) const;
    void reportPlayback();
    void reportRecording();

    AudioTimeline m_timeline;
    std::unique_ptr<AQRecorder> m_recorder;
    bool m_recording = false;
    double m_recordDuration = 0.0;     // where the next take starts on the timeline
    double m_realRecordDuration = 0.0; // the offset when the running take started
    QString m_fileName;
    QTimer m_playbackReports;
    QTimer m_recordingReports;
    // The worker that unpacks the recordings, and what it answered: shared with the worker, and
    // with a save on a file presenter's thread that waits for it (under m_unpackLock).
    struct UnpackResult
    {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        bool ok = false;
    };
    std::unique_ptr<QThread> m_unpack;
    std::shared_ptr<UnpackResult> m_unpackResult;
    mutable QMutex m_unpackLock;
    QStringList *m_unpackPaths = nullptr;
    std::function<void(bool)> m_unpackDone;
    bool m_unpackFailed = false;
    // Commands asked for while the recordings were being unpacked, in order.
    struct HeldCommand
    {
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QList<HeldCommand> m_held;
};
