// The note's own side of its recordings: waiting for and holding commands until the recordings of
// a note just opened are out of its file, and the two Audio menu commands the kinds answer in
// their own way. The other recording, playback and audio-file commands are NoteAudio's. Main
// thread.
#include "MyDocument.h"

#include "NoteAudio.h"
#include "NoteAudioBars.h"
#include "NoteLog.h"
#include "NoteTransport.h"

#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <utility>

bool MyDocument::awaitRecordings()
{
    return !m_transport || m_transport->awaitRecordings();
}

bool MyDocument::recordingsLoading() const
{
    return m_transport && m_transport->recordingsPending();
}

bool MyDocument::holdUntilRecordingsOut(std::function<void()> action, bool keptOnClose)
{
    if (!recordingsLoading() || QThread::currentThread() != thread())
        return false;
    return m_transport->holdUntilRecordingsLoaded(this, [this, keptOnClose, action = std::move(action)] {
        if (keptOnClose || (!m_closing && !m_closed))
            action();
    });
}

void MyDocument::hideVolume()
{
    if (NoteAudioBars *bars = m_audio->audioBars())
        bars->hideVolume();
}

float MyDocument::setPlaybackSpeed(const QString &title)
{
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)"));
    const auto match = leadingNumber.match(title);
    if (!match.hasMatch()) {
        qCWarning(lcNote) << "no speed in menu title" << title;
        return 0.0f;
    }
    const float speed = QLocale::c().toFloat(match.captured(1)) / 100.0f;
    if (!(speed > 0.0f))
        return 0.0f;
    transport()->setRate(speed);
    return speed;
}
