// The note's recording, playback and audio-file commands: the swap of its two bars, takes, the
// transport and speed commands, importing, exporting and trimming its recordings. Each works on
// its note's state directly (a friend of MyDocument); the note keeps what its own saves, loads and
// closing read too (the bars, the recordings, the running take). Main thread.
#include "NoteAudio.h"

#include "AudioDurationProbe.h"
#include "CharacterStamps.h"
#include "DocumentController.h"
#include "FileConverter.h"
#include "FileKinds.h"
#include "MyDocument.h"
#include "NoteAudioBars.h"
#include "NoteAudioFiles.h"
#include "NoteImportNames.h"
#include "NoteLog.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "NoteWorkingFolder.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <utility>

#include <cstdio>

namespace {

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Puts `temporary` in place of `target` in one step (rename over it), so an existing target
// stays whole until the new file is complete.
bool replaceFile(const QString &temporary, const QString &target, QString *errorText)
{
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        if (errorText)
            *errorText = QObject::tr("The file could not be written to \"%1\".").arg(target);
        return false;
    }
    return true;
}

QString temporaryBeside(const QString &target)
{
    const QFileInfo info(target);
    return info.absoluteDir().filePath(QStringLiteral(".%1.%2.part").arg(info.fileName(), freshUuid()));
}

} // namespace

NoteAudioBars *NoteAudio::audioBars() const
{
    return m_note.m_audioBars;
}

QStringList &NoteAudio::audioFullPaths()
{
    return m_note.m_audioFullPaths;
}

bool NoteAudio::recordingsLoading() const
{
    return m_note.recordingsLoading();
}

bool NoteAudio::holdUntilRecordingsOut(std::function<void()> action)
{
    return m_note.holdUntilRecordingsOut(std::move(action));
}

bool NoteAudio::recordMode()
{
    // The take starts after the recordings it follows; a note closing by then starts none.
    if (holdUntilRecordingsOut([this] { recordMode(); }))
        return true;
    if (!m_note.m_audioBars)
        return false;
    // A locked or read-only note file is refused before anything is recorded.
    if (!m_note.m_savePath.isEmpty()) {
        const QFileInfo saved(m_note.m_savePath);
        // The lock is the file's write permission (checked by its bits: access() grants root anything).
        if (saved.exists() && !(saved.permissions() & QFileDevice::WriteOwner)) {
            qCWarning(lcNote) << "not recording into a locked note" << m_note.m_savePath;
            m_note.undoLists()->addUndo(m_note.undoLists()->undoNothing());
            m_note.m_audioBars->showTakeNotice(
                MyDocument::tr("This note is locked, so it cannot record. Unlock the file and try again."),
                true);
            return false;
        }
    }
    m_note.transport()->pause();
    if (!m_note.m_audioBars->recordToggle())
        return false;
    m_note.m_audioBars->showRecordingBar();
    m_note.m_unAutosavedChanges = true;
    // The note keeps its tool: a take started while typing goes on taking the keys.
    m_note.m_hasEdited = true;
    m_note.undoLists()->addUndo(m_note.undoLists()->undoNothing());
    m_note.m_audioBars->relayout();
    return true;
}

void NoteAudio::playMode()
{
    MyDocument &n = m_note;
    if (!n.m_runningTake.isEmpty()) {
        n.m_runningTake.clear();
        if (m_takeSaveTimer)
            m_takeSaveTimer->stop();
        // A list that marks the take gets its final state (and loses the mark) soon, outside any
        // save that ended the take.
        if (std::exchange(m_takeProgressWritten, false))
            QTimer::singleShot(0, &n, [this] {
                if (!m_note.m_closed && !m_note.m_closing && !m_note.m_printing)
                    m_note.saveWithoutExitingNote(MyDocument::AutosaveDuringTake);
            });
    }
    // The take (or what a failed start left) joins the timeline.
    n.transport()->updateAudioFiles();
    if (!n.m_audioBars)
        return;
    n.m_audioBars->showPlaybackBar();
    UserDefaults &defaults = UserDefaults::standard();
    // A take ended by closing the note or quitting explains nothing: the hint would hold up the
    // close or the quit until someone answers it.
    const bool leaving = n.m_closingDocument || n.m_closing || AppTerminating;
    if (n.transport()->totalDuration() > 0 && !leaving && !defaults.contains("SelectionDialog")) {
        defaults.setIntegerForKey(1, "SelectionDialog");
        // The user may be typing on after Stop: the hint neither switches the tool nor takes the
        // keys.
        n.m_audioBars->showTakeNotice(
            MyDocument::tr(
                "Click text or drawings with the Touch tool to jump the player to when they were made."),
            false);
    }
    n.m_audioBars->relayout();
}

void NoteAudio::addAudioFile(const QString &path)
{
    m_note.m_audioFullPaths.append(path);
    // A crash or a kill during the take must find it listed, with the text typed up to a few
    // seconds before: the property list (no archive) is written now and then every few seconds.
    m_note.m_runningTake = path;
    m_note.m_unAutosavedChanges = true;
    if (!m_takeSaveTimer) {
        m_takeSaveTimer = new QTimer(&m_note);
        m_takeSaveTimer->setInterval(MyDocument::TakeSaveSeconds * 1000);
        QObject::connect(m_takeSaveTimer, &QTimer::timeout, &m_note, [this] { writeTakeProgress(); });
    }
    m_takeSaveTimer->start();
    // Not from inside the caller, which starts the take.
    QTimer::singleShot(0, &m_note, [this] { writeTakeProgress(); });
}

void NoteAudio::writeTakeProgress()
{
    // A closed note's working folder may be gone; a printing copy writes nothing.
    if (m_note.m_closed || m_note.m_closing || m_note.m_printing)
        return;
    // Only while the transport records the take (a file added otherwise is no running take).
    if (m_note.m_runningTake.isEmpty() || !isRecording()) {
        if (m_takeSaveTimer)
            m_takeSaveTimer->stop();
        return;
    }
    m_takeProgressWritten = true;
    m_note.saveWithoutExitingNote(MyDocument::AutosaveDuringTake);
}

QString NoteAudio::takeInterruptedRecording()
{
    const QString name = m_note.dict().value(MyDocument::RecordingInProgressKey).toString();
    if (name.isEmpty() || !m_note.m_runningTake.isEmpty())
        return {};
    m_note.mutableDict().remove(MyDocument::RecordingInProgressKey);
    QString found;
    for (const QString &path : std::as_const(m_note.m_audioFullPaths))
        if (QFileInfo(path).fileName() == name && QFileInfo(path).isFile())
            found = path;
    if (found.isEmpty()) {
        qCWarning(lcNote) << "interrupted take not in the working folder" << name;
        return {};
    }
    qCInfo(lcNote) << "interrupted take recovered" << found;
    // The list was last written while the take ran, so the length it gives is from then (none
    // when the take ended before its first rewrite). The recordings' length is read from their
    // files instead: whole packets, a packet the kill cut short left out. The audio bars, when the
    // note has them, measure the same files and write their own total.
    double length = 0.0;
    for (const QString &path : std::as_const(m_note.m_audioFullPaths))
        if (const auto seconds = AudioDurationProbe::durationOfFile(path))
            length += *seconds;
    m_note.mutableDict()["recordDuration"] = length;
    // The note now holds audio its file lacks; the list stops marking the take as running.
    m_note.m_hasEdited = true;
    m_note.m_unAutosavedChanges = true;
    m_note.saveWithoutExitingNote(MyDocument::AutosaveDuringTake);
    return found;
}

void NoteAudio::recordMenuItem()
{
    if (!m_note.m_audioBars)
        return;
    m_note.m_unAutosavedChanges = true;
    if (m_note.m_audioBars->recordingBarShown())
        m_note.m_audioBars->recordToggle();
    else
        recordMode();
    m_note.m_audioBars->relayout();
}

void NoteAudio::playMenuItem()
{
    if (!m_note.m_audioBars)
        return;
    if (holdUntilRecordingsOut([this] { playMenuItem(); }))
        return;
    if (m_note.m_audioBars->recordingBarShown())
        m_note.m_audioBars->recordToggle();
    else if (m_note.transport()->totalDuration() > 0)
        m_note.transport()->play();
    m_note.m_audioBars->relayout();
}

bool NoteAudio::isRecording() const
{
    return m_note.m_transport && m_note.m_transport->recording();
}

float NoteAudio::totalDuration() const
{
    // Read from the note's own transport: a note without a window has its recordings too.
    NoteTransport *const transport = m_note.m_transport;
    if (!transport)
        return 0.0f;
    if (transport->recording())
        return float(transport->recordTime());
    return float(transport->totalDuration());
}

void NoteAudio::play()
{
    m_note.transport()->play();
}

bool NoteAudio::canSkip() const
{
    return totalDuration() > 0 && !isRecording();
}

// Skips act only on a timeline that has audio and while no take runs.
void NoteAudio::ffwdPressed()
{
    if (holdUntilRecordingsOut([this] { ffwdPressed(); }))
        return;
    if (canSkip())
        m_note.transport()->ffwd();
}

void NoteAudio::rwdPressed()
{
    if (holdUntilRecordingsOut([this] { rwdPressed(); }))
        return;
    if (canSkip())
        m_note.transport()->rwd();
}

void NoteAudio::ffwd3Pressed()
{
    if (holdUntilRecordingsOut([this] { ffwd3Pressed(); }))
        return;
    if (canSkip())
        m_note.transport()->ffwd3();
}

void NoteAudio::rwd3Pressed()
{
    if (holdUntilRecordingsOut([this] { rwd3Pressed(); }))
        return;
    if (canSkip())
        m_note.transport()->rwd3();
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
    NoteTransport *const transport = m_note.transport();
    transport->setAmplifying(!transport->amplifying());
}

void NoteAudio::updateNoiseReduction()
{
    m_note.transport()->setReducingNoise(UserDefaults::standard().boolForKey("NoiseReductionPreference"));
}

void NoteAudio::setAudioBars(NoteAudioBars *bars)
{
    m_note.m_audioBars = bars;
    if (!m_note.m_audioBars)
        return;
    for (const QString &path : std::exchange(m_note.m_pendingAudioImports, {})) {
        QString error;
        if (!importAudioFile(path, &error) && !error.isEmpty())
            m_note.m_audioBars->showAlert(error);
    }
}

QString NoteAudio::newAudioFileName() const
{
    const QString folder = m_note.autoSavePath();
    QDir().mkpath(folder);
    return QDir(folder).filePath(freshUuid() + QStringLiteral(".caf"));
}

bool NoteAudio::importAudioFile(const QString &path, QString *errorText)
{
    const QString failed = QStringLiteral("The file \"%1\" could not be imported").arg(path);
    const auto duration = AudioDurationProbe::durationOfFile(path);
    if (!duration || !(*duration > 0.0)) {
        qCWarning(lcNote) << "Zero duration!" << path;
        if (errorText)
            *errorText = failed;
        return false;
    }
    const QString name = NoteAudioFiles::shortenedImportName(QFileInfo(path).fileName());
    // Capped so that the note archive can always name the copy.
    const QString destination =
        QDir(m_note.m_workingFolder.path()).filePath(NoteImportNames::capToBytes(freshUuid() + name));
    QDir().mkpath(m_note.m_workingFolder.path());
    bool added = false;
    if (QFile::copy(path, destination)) {
        m_note.m_audioFullPaths.append(destination);
        added = true;
    } else {
        qCWarning(lcNote) << "Copy failed!" << path << destination;
        if (errorText)
            *errorText = failed;
    }
    m_note.transport()->loadAudioFiles(&m_note.m_audioFullPaths);
    m_note.transport()->setRecordOffset(m_note.transport()->totalDuration());
    return added;
}

QStringList NoteAudio::addAudioFromFiles(const QStringList &paths)
{
    QStringList refused;
    for (const QString &path : paths) {
        if (!IsAudioOrCafFile(QFileInfo(path).suffix()))
            continue;
        const QFileInfo newTake(newAudioFileName());
        const QString destination =
            newTake.absoluteDir().filePath(newTake.completeBaseName() + '.' + QFileInfo(path).suffix());
        if (!QFile::copy(path, destination))
            qCWarning(lcNote) << "copy of added audio failed" << path << destination;
        const auto duration = AudioDurationProbe::durationOfFile(destination);
        if (duration && *duration > 0.0) {
            m_note.m_audioFullPaths.append(destination);
        } else {
            // A copy that is not audio is not kept either.
            QFile::remove(destination);
            refused << QStringLiteral("The file \"%1\" could not be imported").arg(path);
        }
    }
    m_note.transport()->loadAudioFiles(&m_note.m_audioFullPaths);
    m_note.transport()->setRecordOffset(m_note.transport()->totalDuration());
    return refused;
}

bool NoteAudio::exportAudioToPath(const QString &outputPath, bool wav, QString *errorText)
{
    m_note.awaitRecordings();
    const QString temporary = temporaryBeside(outputPath);
    if (!ConvertToSingleFileWithDuration(m_note.m_audioFullPaths, temporary, wav, -1.0f) ||
        !QFileInfo::exists(temporary)) {
        QFile::remove(temporary);
        qCWarning(lcNote) << "audio export failed" << outputPath;
        if (errorText)
            *errorText = MyDocument::tr("The audio could not be exported to \"%1\".").arg(outputPath);
        return false;
    }
    return replaceFile(temporary, outputPath, errorText);
}

bool NoteAudio::exportImportedAudioToPath(const QString &outputPath, QString *errorText)
{
    m_note.awaitRecordings();
    const QStringList &paths = m_note.m_audioFullPaths;
    if (paths.size() != 1)
        return false;
    const QString temporary = temporaryBeside(outputPath);
    if (!QFile::copy(paths.first(), temporary)) {
        qCWarning(lcNote) << "copy of imported audio failed" << paths.first() << outputPath;
        if (errorText)
            *errorText = MyDocument::tr("The audio could not be exported to \"%1\".").arg(outputPath);
        return false;
    }
    return replaceFile(temporary, outputPath, errorText);
}

bool NoteAudio::isAudioEditable() const
{
    return NoteAudioFiles::isAudioEditable(m_note.m_audioFullPaths);
}

bool NoteAudio::prepareAudioEditing(QString *errorText)
{
    m_note.awaitRecordings();
    if (m_note.m_audioBars && isRecording()) {
        m_note.m_unAutosavedChanges = true;
        m_note.m_audioBars->recordToggle();
    }
    if (!isAudioEditable()) {
        if (errorText)
            *errorText = MyDocument::tr(
                "Only audio recorded in the Mac and iPad versions of Tonequill can be edited at this time.");
        return false;
    }
    return true;
}

bool NoteAudio::shortenToStartEnd(float s, float e, QString *errorText)
{
    MyDocument &n = m_note;
    n.awaitRecordings();
    qCInfo(lcNote) << "Shortening to" << s << e;
    const float total = totalDuration();
    const float oldTotal = float(n.transport()->totalDuration());
    const QString cut = newAudioFileName();
    const QString failed = MyDocument::tr("The recording could not be trimmed. It was left as it was.");
    const bool written = ConvertToSingleFileBetween(n.m_audioFullPaths, cut, false, s * total, e * total);
    const double expected = double(e - s) * double(oldTotal);
    const auto measured = written ? AudioDurationProbe::durationOfFile(cut) : std::nullopt;
    if (!measured || !NoteAudioFiles::acceptsCut(expected, *measured)) {
        qCWarning(lcNote) << "ERROR, durations =" << expected << "vs" << (measured ? *measured : -1.0);
        QFile::remove(cut); // the old recordings stay the note's audio
        if (errorText)
            *errorText = failed;
        return false;
    }
    const float newLength = float(*measured);
    qCInfo(lcNote) << "Durations are close enough" << expected << "vs" << newLength;

    // The new file is written and checked: only now do the old takes go.
    n.transport()->cleanForReuse();
    for (const QString &old : std::as_const(n.m_audioFullPaths)) {
        if (old == cut)
            continue;
        QFile file(old);
        if (!file.remove())
            qCWarning(lcNote) << "Error from removing old audio" << old << file.errorString();
    }
    const double offset = double(oldTotal) * double(s);
    n.m_audioFullPaths = QStringList{cut};
    qCInfo(lcNote) << "New file is" << cut;
    n.transport()->updateAudioFiles();
    n.transport()->setRecordOffset(newLength);

    NoteAudioFiles::retimeStamps(n.m_stamps, offset, newLength);
    emit n.recordingsTrimmed(float(offset), newLength);
    n.transport()->setCurrentTime(0.0);
    n.m_hasEdited = true;
    n.undoLists()->addUndo(n.undoLists()->undoNothing());
    return true;
}
