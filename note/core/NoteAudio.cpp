// The note's audio face: each operation is the note's own work (MyDocumentAudio.cpp), which keeps
// the state it needs (the running take, the bars, the recordings) private to the note.
#include "NoteAudio.h"

#include "MyDocument.h"

void NoteAudio::setAudioBars(NoteAudioBars *bars)
{
    m_note.setAudioBars(bars);
}

NoteAudioBars *NoteAudio::audioBars() const
{
    return m_note.m_audioBars;
}

QStringList &NoteAudio::audioFullPaths()
{
    return m_note.m_audioFullPaths;
}

bool NoteAudio::isRecording() const
{
    return m_note.isRecording();
}

bool NoteAudio::recordMode()
{
    return m_note.recordMode();
}

void NoteAudio::playMode()
{
    m_note.playMode();
}

void NoteAudio::addAudioFile(const QString &path)
{
    m_note.addAudioFile(path);
}

QString NoteAudio::takeInterruptedRecording()
{
    return m_note.takeInterruptedRecording();
}

void NoteAudio::recordMenuItem()
{
    m_note.recordMenuItem();
}

void NoteAudio::playMenuItem()
{
    m_note.playMenuItem();
}

float NoteAudio::totalDuration() const
{
    return m_note.totalDuration();
}

void NoteAudio::play()
{
    m_note.play();
}

void NoteAudio::ffwdPressed()
{
    m_note.ffwdPressed();
}

void NoteAudio::rwdPressed()
{
    m_note.rwdPressed();
}

void NoteAudio::ffwd3Pressed()
{
    m_note.ffwd3Pressed();
}

void NoteAudio::rwd3Pressed()
{
    m_note.rwd3Pressed();
}

void NoteAudio::hideVolume()
{
    m_note.hideVolume();
}

void NoteAudio::setPlaybackSpeed(const QString &title)
{
    m_note.setPlaybackSpeed(title);
}

float NoteAudio::playbackSpeed() const
{
    return m_note.m_playbackSpeed;
}

void NoteAudio::automaticallyAmplify()
{
    m_note.automaticallyAmplify();
}

void NoteAudio::updateNoiseReduction()
{
    m_note.updateNoiseReduction();
}

QString NoteAudio::newAudioFileName() const
{
    return m_note.newAudioFileName();
}

bool NoteAudio::importAudioFile(const QString &path, QString *errorText)
{
    return m_note.importAudioFile(path, errorText);
}

QStringList NoteAudio::addAudioFromFiles(const QStringList &paths)
{
    return m_note.addAudioFromFiles(paths);
}

bool NoteAudio::exportAudioToPath(const QString &outputPath, bool wav, QString *errorText)
{
    return m_note.exportAudioToPath(outputPath, wav, errorText);
}

bool NoteAudio::exportImportedAudioToPath(const QString &outputPath, QString *errorText)
{
    return m_note.exportImportedAudioToPath(outputPath, errorText);
}

bool NoteAudio::isAudioEditable() const
{
    return m_note.isAudioEditable();
}

bool NoteAudio::prepareAudioEditing(QString *errorText)
{
    return m_note.prepareAudioEditing(errorText);
}

bool NoteAudio::shortenToStartEnd(float s, float e, QString *errorText)
{
    return m_note.shortenToStartEnd(s, e, errorText);
}
