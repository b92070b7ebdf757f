/*
 * Drives playback and recording on one timeline of seconds: commands go to the AudioTimeline or
 * the AQRecorder, and the outcome is sent out as a state snapshot by reportPlayback or
 * reportRecording. Recordings may first be unpacked on a worker thread; until finishUnpack has
 * loaded them, seeks, play, pause and jumps wait in m_held, while loads, offset changes and new
 * takes block in awaitRecordings. The worker hands its outcome over in an UnpackResult, under that
 * result's own lock. A take runs from startTake to endTake, inputFailed or recordingFailed, which
 * settle m_recordDuration, the place where the next take begins.
 */
#include "NoteTransport.h"

#include <QFile>
#include <QThread>

#include "AudioDurationProbe.h"
#include "LaunchTrace.h"
#include "NoteLog.h"

namespace {

std::function<void()> &unpackGate()
{
    static std::function<void()> gate;
    return gate;
}

} // namespace

// Takes effect from the next unpack: loadAudioFilesOnceUnpacked copies the gate into the worker's
// lambda, so a worker already running keeps the one it was given.
void NoteTransport::setUnpackGate(std::function<void()> gate)
{
    unpackGate() = std::move(gate);
}

NoteTransport::NoteTransport(AudioTimeline::SoundFactory factory, QObject *parent)
    : QObject(parent), m_timeline(std::move(factory))
{
    // The timers are only set up here: reportPlayback starts and stops the first, startTake starts
    // the second.
    m_playbackReports.setInterval(kPlaybackReportMs);
    connect(&m_playbackReports, &QTimer::timeout, this, &NoteTransport::reportPlayback);
    m_recordingReports.setInterval(kRecordingReportMs);
    connect(&m_recordingReports, &QTimer::timeout, this, &NoteTransport::reportRecording);
    m_timeline.setChangedCallback([this] { reportPlayback(); });
}

NoteTransport::~NoteTransport()
{
    // The worker writes into the note's folder, which may go with the note.
    if (m_unpack)
        m_unpack->wait();
    // A take still running is ended in the recorder alone: unlike in endTake, no length is counted
    // and no signal is emitted.
    if (m_recorder && m_recorder->IsRunning())
        m_recorder->StopRecord();
}

NoteTransport::PlaybackState NoteTransport::playbackState() const
{
    PlaybackState s;
    s.currentTime = m_timeline.currentTime();
    s.totalDuration = m_timeline.totalDuration();
    s.hasPlayer = m_timeline.hasPlayer();
    s.playing = m_timeline.playing();
    s.paused = m_timeline.paused();
    s.amplifying = m_timeline.amplifying();
    s.reducingNoise = m_timeline.reducingNoise();
    s.unplayablePaths = m_timeline.unplayablePaths(kNamedUnplayable);
    s.unplayableCount = m_timeline.unplayableCount();
    s.playbackFailures = m_timeline.playbackFailures();
    s.failureReports = m_timeline.failureReports();
    // True until finishUnpack moves m_unpack out, so the report sent from there already says
    // false.
    s.recordingsLoading = m_unpack != nullptr;
    return s;
}

NoteTransport::RecordingState NoteTransport::recordingState() const
{
    RecordingState s;
    s.recording = m_recording;
    // With the offset at 60 s and 2.5 s recorded, a running take gives 62.5; between takes this is
    // the offset itself.
    s.time = m_recording ? recordTime() : m_recordDuration;
    if (m_recording && m_recorder) {
        s.level = m_recorder->GetLevel();
        s.zeroBuffers = m_recorder->allZeroBufferCount();
        s.soundBuffers = m_recorder->nonZeroBufferCount();
    }
    return s;
}

// Every change of playback ends here: the views redraw, and the position is reported on while
// something plays.
void NoteTransport::reportPlayback()
{
    const PlaybackState state = playbackState();
    if (state.hasPlayer && state.playing && !state.paused) {
        // Starting an active QTimer begins its interval anew, so frequent reports from commands
        // would keep pushing the next tick back.
        if (!m_playbackReports.isActive())
            m_playbackReports.start();
    } else {
        m_playbackReports.stop();
    }
    emit playbackChanged(state);
}

void NoteTransport::reportRecording()
{
    if (!m_recording)
        m_recordingReports.stop();
    emit recordingProgress(recordingState());
}

void NoteTransport::loadAudioFilesOnceUnpacked(QStringList *paths, std::function<bool()> unpack,
                                               std::function<void(bool)> done)
{
    // Finishes an earlier unpack first, so its paths and its done callback are used before the
    // next lines replace them.
    awaitRecordings();
    m_unpackPaths = paths;
    m_unpackDone = std::move(done);
    {
        const QMutexLocker locked(&m_unpackLock);
        // Each unpack gets a new result: a thread still waiting on the previous one holds its own
        // shared pointer and gets that one's answer. The lock guards the pointer itself, which
        // other threads copy in awaitRecordings.
        m_unpackResult = std::make_shared<UnpackResult>();
    }
    m_unpack.reset(
        QThread::create([unpack = std::move(unpack), result = m_unpackResult, gate = unpackGate()] {
            if (gate)
                gate();
            const bool ok = unpack();
            const std::lock_guard locked(result->lock);
            result->ok = ok;
            // Waiters test this flag under the same lock, so one that arrives after notify_all
            // returns at once instead of sleeping.
            result->done = true;
            result->finished.notify_all();
        }));
    m_unpack->setObjectName(QStringLiteral("recording unpack"));
    // Queued to this thread, where awaitRecordings may have finished this unpack already; the
    // wait here is only for the thread's last steps after the signal.
    QThread *thread = m_unpack.get();
    connect(thread, &QThread::finished, this, [this, thread] {
        if (m_unpack.get() == thread)
            awaitRecordings();
    });
    m_unpack->start();
}

bool NoteTransport::awaitRecordings()
{
    // Another thread waits on the condition variable only and leaves m_unpack and the timeline
    // alone. The result is kept after the unpack, so a later call gets its outcome without
    // waiting.
    if (QThread::currentThread() != thread()) {
        std::shared_ptr<UnpackResult> result;
        {
            const QMutexLocker locked(&m_unpackLock);
            result = m_unpackResult;
        }
        // Without a result no unpack was ever started, so there is nothing to wait for.
        if (!result)
            return true;
        std::unique_lock locked(result->lock);
        result->finished.wait(locked, [&result] { return result->done; });
        return result->ok;
    }
    if (m_unpack) {
        m_unpack->wait();
        finishUnpack();
    }
    return !m_unpackFailed;
}

bool NoteTransport::holdUntilRecordingsLoaded(QObject *context, std::function<void()> action)
{
    // The transport's commands pass a call to themselves as the action. When finishUnpack runs it,
    // m_unpack is empty, this returns false and the command goes through; if a new unpack has
    // begun by then, it is held again.
    if (!m_unpack)
        return false;
    m_held.append({context, std::move(action)});
    return true;
}

void NoteTransport::dropHeldCommands(const QObject *context)
{
    // A command whose context is already gone holds a null pointer and does not match a live
    // context; finishUnpack skips it.
    m_held.removeIf([context](const HeldCommand &command) { return command.context.data() == context; });
}

void NoteTransport::finishUnpack()
{
    // Moved out first, because setRecordOffset below calls awaitRecordings, which would enter here
    // again if m_unpack were still set. The local keeps the finished thread object alive until
    // this method ends.
    const std::unique_ptr<QThread> finished = std::move(m_unpack);
    bool ok;
    {
        const std::lock_guard locked(m_unpackResult->lock);
        ok = m_unpackResult->ok;
    }
    m_unpackFailed = !ok;
    QStringList *paths = std::exchange(m_unpackPaths, nullptr);
    LaunchTrace::mark("recordings unpacked");
    m_timeline.loadAudioFiles(paths);
    reportPlayback();
    // Must follow the load, which gives the total length: the next take starts after the last
    // recording.
    setRecordOffset(m_timeline.totalDuration());
    // Taken out before the call, so a callback that starts another unpack can store its own
    // without destroying the one being run.
    if (const auto done = std::exchange(m_unpackDone, {}))
        done(ok);
    // A held command may hold more (a revert unpacks anew): those wait for that unpack.
    const QList<HeldCommand> held = std::exchange(m_held, {});
    for (const HeldCommand &command : held)
        if (command.context)
            command.action();
}

void NoteTransport::loadAudioFiles(QStringList *paths)
{
    awaitRecordings();
    m_timeline.loadAudioFiles(paths);
    reportPlayback();
}

void NoteTransport::updateAudioFiles()
{
    awaitRecordings();
    m_timeline.updateAudioFiles();
    qCDebug(lcNote) << "Total duration is" << m_timeline.totalDuration();
    reportPlayback();
}

void NoteTransport::setCurrentTime(double seconds)
{
    if (holdUntilRecordingsLoaded(this, [this, seconds] { setCurrentTime(seconds); }))
        return;
    m_timeline.setCurrentTime(float(seconds));
    reportPlayback();
    // Emitted when the seek is carried out, so a held seek signals only after the load.
    emit seeked();
}

void NoteTransport::play()
{
    if (holdUntilRecordingsLoaded(this, [this] { play(); }))
        return;
    m_timeline.play();
    reportPlayback();
}

void NoteTransport::pause()
{
    if (holdUntilRecordingsLoaded(this, [this] { pause(); }))
        return;
    m_timeline.pause();
    reportPlayback();
}

void NoteTransport::ffwd()
{
    if (holdUntilRecordingsLoaded(this, [this] { ffwd(); }))
        return;
    qCDebug(lcNote) << "FFWD called";
    m_timeline.ffwd();
    reportPlayback();
}

void NoteTransport::rwd()
{
    if (holdUntilRecordingsLoaded(this, [this] { rwd(); }))
        return;
    qCDebug(lcNote) << "rwd called";
    m_timeline.rwd();
    reportPlayback();
}

void NoteTransport::ffwd3()
{
    if (holdUntilRecordingsLoaded(this, [this] { ffwd3(); }))
        return;
    m_timeline.ffwd3();
    reportPlayback();
}

void NoteTransport::rwd3()
{
    if (holdUntilRecordingsLoaded(this, [this] { rwd3(); }))
        return;
    m_timeline.rwd3();
    reportPlayback();
}

void NoteTransport::stop()
{
    m_timeline.stop();
    reportPlayback();
}

void NoteTransport::cleanForReuse()
{
    awaitRecordings();
    m_timeline.cleanForReuse();
    reportPlayback();
}

void NoteTransport::setRate(float rate)
{
    qCDebug(lcNote) << "We have" << m_timeline.playerCount() << "players in setRate:";
    m_timeline.setRate(rate);
    reportPlayback();
}

void NoteTransport::setAmplifying(bool on)
{
    m_timeline.setAmplifying(on);
    reportPlayback();
}

void NoteTransport::setReducingNoise(bool on)
{
    m_timeline.setReducingNoise(on);
    reportPlayback();
}

void NoteTransport::setRecordOffset(double seconds)
{
    awaitRecordings();
    m_recordDuration = seconds;
    // During a take the report timer is running and sends the next state by itself.
    if (!m_recording)
        reportRecording();
}

double NoteTransport::recordTime() const
{
    if (!m_recording || !m_recorder)
        return 0.0;
    return m_recordDuration + m_recorder->recordedSeconds();
}

void NoteTransport::freshRecorder()
{
    // Replacing m_recorder destroys the old one, so it is stopped first. The new one needs its
    // owner and its signal set again, or its failures would not reach this object.
    if (m_recorder && m_recorder->IsRunning())
        m_recorder->StopRecord();
    m_recorder = std::make_unique<AQRecorder>(false);
    m_recorder->setOwner(this);
    connect(m_recorder.get(), &AQRecorder::inputFailed, this, &NoteTransport::inputFailed);
}

double NoteTransport::measure(const QString &path, double fallback) const
{
    const auto seconds = AudioDurationProbe::durationOfFile(path);
    // When the probe finds no length, the caller's own count of seconds is used.
    return seconds ? *seconds : fallback;
}

bool NoteTransport::startTake(const QString &path)
{
    awaitRecordings();
    if (m_recording)
        return false;
    if (!m_recorder)
        freshRecorder();
    // The offset before the take: the end of the take adds the length to it, and inputFailed goes
    // back to it.
    m_realRecordDuration = m_recordDuration;
    m_fileName = path;
    qCDebug(lcNote) << "Going to try to record to" << path;
    if (!m_recorder->StartRecord(path)) {
        freshRecorder();
        QFile::remove(path); // never handed to the note
        qCWarning(lcNote) << "Record failed" << path;
        m_fileName.clear();
        return false;
    }
    // Set before the signal, so a slot that asks for recordingState sees the take running.
    m_recording = true;
    m_recordingReports.start();
    emit recordingChanged(true);
    return true;
}

bool NoteTransport::endTake()
{
    if (!m_recording)
        return false;
    m_recording = false;
    const bool running = m_recorder && m_recorder->IsRunning();
    if (running) {
        m_recorder->StopRecord();
        // Read before freshRecorder destroys this recorder; it is the fallback length if the file
        // cannot be measured.
        const double written = m_recorder->recordedSeconds();
        freshRecorder();
        const double d = measure(m_fileName, written);
        qCDebug(lcNote) << "Duration before was" << m_realRecordDuration << "+ elapsed:" << d;
        // An offset of 60 s and a file of 12.5 s give 72.5. If the recorder had already stopped,
        // the offset stays as it was.
        m_recordDuration = m_realRecordDuration + d;
    }
    m_recordingReports.stop();
    emit recordingChanged(false);
    reportRecording();
    return running;
}

// The running take's input did not open: the take ends where it began. The recorder, which is
// telling this, goes once it has told.
void NoteTransport::inputFailed(bool noInput)
{
    if (!m_recording)
        return;
    m_recording = false;
    m_recordDuration = m_realRecordDuration;
    // Released before freshRecorder, which would otherwise delete the recorder in the middle of
    // its own signal.
    m_recorder.release()->deleteLater();
    freshRecorder();
    m_recordingReports.stop();
    emit recordingChanged(false);
    reportRecording();
    emit takeNotStarted(noInput);
}

// The recorder ended the take itself (its file could not be written). What it wrote is kept and
// counted, so later stamps start after it.
void NoteTransport::recordingFailed()
{
    const double written = m_recorder ? m_recorder->recordedSeconds() : 0.0;
    if (m_recorder)
        m_recorder->StopRecord();
    freshRecorder();
    // A failure can also arrive between takes: then the offset stays and recordingChanged is not
    // emitted, but takeFailed still is.
    const bool was = m_recording;
    if (m_recording) {
        m_recording = false;
        m_recordDuration = m_realRecordDuration + measure(m_fileName, written);
    }
    m_recordingReports.stop();
    if (was)
        emit recordingChanged(false);
    reportRecording();
    emit takeFailed();
}
