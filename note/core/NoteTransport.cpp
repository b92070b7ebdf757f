#include "NoteTransport.h"

#include <QFile>

#include "AudioDurationProbe.h"
#include "NoteLog.h"

NoteTransport::NoteTransport(AudioTimeline::SoundFactory factory, QObject *parent)
    : QObject(parent), m_timeline(std::move(factory))
{
    m_timeline.setChangedCallback([this] { emit playbackChanged(); });
}

NoteTransport::~NoteTransport()
{
    if (m_recorder && m_recorder->IsRunning())
        m_recorder->StopRecord();
}

void NoteTransport::setCurrentTime(double seconds)
{
    m_timeline.setCurrentTime(float(seconds));
    emit seeked();
}

double NoteTransport::recordTime() const
{
    if (!m_recording || !m_recorder)
        return 0.0;
    return m_recordDuration + m_recorder->recordedSeconds();
}

void NoteTransport::freshRecorder()
{
    if (m_recorder && m_recorder->IsRunning())
        m_recorder->StopRecord();
    m_recorder = std::make_unique<AQRecorder>(false);
    m_recorder->setOwner(this);
}

double NoteTransport::measure(const QString &path, double fallback) const
{
    const auto seconds = AudioDurationProbe::durationOfFile(path);
    return seconds ? *seconds : fallback;
}

bool NoteTransport::startTake(const QString &path)
{
    if (m_recording)
        return false;
    if (!m_recorder)
        freshRecorder();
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
    m_recording = true;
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
        const double written = m_recorder->recordedSeconds();
        m_recorder->StopRecord();
        freshRecorder();
        const double d = measure(m_fileName, written);
        qCDebug(lcNote) << "Duration before was" << m_realRecordDuration << "+ elapsed:" << d;
        m_recordDuration = m_realRecordDuration + d;
    }
    emit recordingChanged(false);
    return running;
}

// The recorder ended the take itself (its file could not be written). What it wrote is kept and
// counted, so later stamps start after it.
void NoteTransport::recordingFailed()
{
    const double written = m_recorder ? m_recorder->recordedSeconds() : 0.0;
    if (m_recorder)
        m_recorder->StopRecord();
    freshRecorder();
    const bool was = m_recording;
    if (m_recording) {
        m_recording = false;
        m_recordDuration = m_realRecordDuration + measure(m_fileName, written);
    }
    if (was)
        emit recordingChanged(false);
    emit takeFailed();
}
