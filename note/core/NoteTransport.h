#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "AQRecorder.h"
#include "AudioControlsInterface.h"
#include "AudioTimeline.h"
#include "RecordingControlsInterface.h"

// A note's clock: owns the note's player (the recordings as one timeline) and its recorder, says
// what time it is on the recording timeline, takes seeks, starts and ends takes, and reports every
// change. The playback and recording bars are views of it. Owned by the note (Qt child); main
// thread. Times are seconds on the note's timeline, double.
class NoteTransport : public QObject,
                      public AudioControlsInterface,
                      public RecordingControlsInterface,
                      public AQRecorderOwner
{
    Q_OBJECT
public:
    explicit NoteTransport(AudioTimeline::SoundFactory factory = AudioTimeline::msoundFactory(),
                           QObject *parent = nullptr);
    ~NoteTransport() override;

    // Playback. The timeline keeps the note's own list of recording paths.
    AudioTimeline &timeline() { return m_timeline; }
    const AudioTimeline &timeline() const { return m_timeline; }
    double currentTime() const override { return m_timeline.currentTime(); }
    // A seek: clamped by the timeline; a paused player stays paused.
    void setCurrentTime(double seconds) override;
    double totalDuration() const { return m_timeline.totalDuration(); }
    bool playing() const { return m_timeline.playing(); }

    // Recording. A take runs from startTake until endTake, or until the recorder fails.
    bool recording() const override { return m_recording; }
    // Seconds on the timeline while a take runs (frames written / sample rate), else 0.
    double recordTime() const override;
    // Where the next take starts on the timeline.
    double recordOffset() const { return m_recordDuration; }
    void setRecordOffset(double seconds) { m_recordDuration = seconds; }
    // Starts recording into path (the caller hands the file to the note); false, with the file
    // removed, when the input would not start.
    bool startTake(const QString &path);
    // Ends the running take and moves the record offset past what it holds; nothing between takes.
    // True when the recorder was still running (false: it had stopped on its own).
    bool endTake();
    QString takeFileName() const { return m_fileName; }
    // The recorder, for the level meter; null before the first take.
    AQRecorder *recorder() const { return m_recorder.get(); }

    // The recorder ended the take itself (its file could not be written).
    void recordingFailed() override;

signals:
    // The position, the current file or the paused state changed.
    void playbackChanged();
    // A seek moved the position; every view redraws at once.
    void seeked();
    // A take started or ended (on purpose or because the recorder failed).
    void recordingChanged(bool recording);
    // The recorder ended the take itself; what it wrote is kept and counted.
    void takeFailed();

private:
    void freshRecorder();
    double measure(const QString &path, double fallback) const;

    AudioTimeline m_timeline;
    std::unique_ptr<AQRecorder> m_recorder;
    bool m_recording = false;
    double m_recordDuration = 0.0;     // where the next take starts on the timeline
    double m_realRecordDuration = 0.0; // the offset when the running take started
    QString m_fileName;
};
