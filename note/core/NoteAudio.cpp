// The note's recording, playback and audio-file commands: takes and the note's record and play
// modes, the transport and speed commands, importing, exporting and trimming its recordings. The
// recordings list, the running take and the speed are kept here; the note's saves, loads and
// closing read them through the note's audio(). Main thread.
#include "NoteAudio.h"

#include "AudioDurationProbe.h"
#include "CharacterStamps.h"
#include "FileConverter.h"
#include "FileKinds.h"
#include "MyDocument.h"
#include "NoteAudioBars.h"
#include "NoteAudioFiles.h"
#include "NoteImportNames.h"
#include "NoteLog.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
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

NoteAudio::NoteAudio(MyDocument &note, NoteHooks hooks) : m_note(note), m_hooks(std::move(hooks)) {}

bool NoteAudio::recordingsLoading() const
{
    return m_note.recordingsLoading();
}

bool NoteAudio::holdUntilRecordingsOut(std::function<void()> action)
{
    return m_note.holdUntilRecordingsOut(std::move(action));
}

bool NoteAudio::startTake(QString *errorText)
{
    const auto refuse = [errorText](const QString &reason) {
        if (errorText)
            *errorText = reason;
        return false;
    };
    if (isRecording())
        return refuse({});
    // A note too long to be saved takes no take: nothing of it could be kept (its notice says so).
    if (m_note.isTooLongToSave())
        return refuse({});
    // A locked or read-only note file is refused before anything is recorded.
    const QString savePath = m_note.storage().savePath();
    if (!savePath.isEmpty()) {
        const QFileInfo saved(savePath);
        // The lock is the file's write permission (checked by its bits: access() grants root anything).
        if (saved.exists() && !(saved.permissions() & QFileDevice::WriteOwner)) {
            qCWarning(lcNote) << "not recording into a locked note" << savePath;
            m_note.undoLists()->addUndo(m_note.undoLists()->undoNothing());
            return refuse(
                MyDocument::tr("This note is locked, so it cannot record. Unlock the file and try again."));
        }
    }
    NoteTransport *const transport = m_note.transport();
    transport->pause();
    // Microphone access needs no permission on Linux. Whether there is a microphone, and whether
    // it opens, the input finds out on its own thread while the take already runs: the user types
    // on meanwhile, and a take whose input fails ends as it began (takeDidNotStart).
    m_note.undoLists()->addBlankUndo();
    QObject::connect(transport, &NoteTransport::takeFailed, this, &NoteAudio::takeStoppedItself,
                     Qt::UniqueConnection);
    QObject::connect(transport, &NoteTransport::takeNotStarted, this, &NoteAudio::takeDidNotStart,
                     Qt::UniqueConnection);
    const QString path = newAudioFileName();
    if (!transport->startTake(path)) {
        qCWarning(lcNote) << "Record failed" << path;
        return refuse(failedToStartText());
    }
    m_audioFullPaths.append(path);
    // A crash or a kill during the take must find it listed, with the text typed up to a few
    // seconds before: the property list (no archive) is written now and then every few seconds.
    m_runningTake = path;
    m_hooks.markUnautosavedChanges();
    if (!m_takeSaveTimer) {
        m_takeSaveTimer = new QTimer(this);
        m_takeSaveTimer->setInterval(MyDocument::TakeSaveSeconds * 1000);
        QObject::connect(m_takeSaveTimer, &QTimer::timeout, this, [this] { writeTakeProgress(); });
    }
    m_takeSaveTimer->start();
    // Not from inside the caller, which may go on setting up around the take.
    QTimer::singleShot(0, this, [this] { writeTakeProgress(); });
    if (!std::exchange(m_recordMode, true))
        emit modeChanged(true);
    // The note keeps its tool: a take started while typing goes on taking the keys.
    m_note.setHasEdited(true);
    m_note.undoLists()->addUndo(m_note.undoLists()->undoNothing());
    emit takeStarted(path);
    return true;
}

bool NoteAudio::endTake()
{
    if (!isRecording())
        return false;
    m_note.undoLists()->addBlankUndo();
    // False: the recorder had stopped on its own, and takeStoppedItself returns to play mode.
    const bool ended = m_note.transport()->endTake();
    if (ended)
        playMode();
    return true;
}

bool NoteAudio::recordMode()
{
    // The take starts after the recordings it follows; a note closing by then starts none.
    if (holdUntilRecordingsOut([this] { recordMode(); }))
        return true;
    if (!m_audioBars)
        return false;
    QString reason;
    if (!startTake(&reason)) {
        if (!reason.isEmpty())
            m_audioBars->showTakeNotice(reason, true);
        return false;
    }
    m_audioBars->relayout();
    return true;
}

QString NoteAudio::failedToStartText()
{
    return MyDocument::tr("The recording failed to start. Check that you have a microphone enabled and "
                          "selected in your desktop's Sound settings.");
}

void NoteAudio::playMode(bool explain)
{
    const QString ended = std::exchange(m_runningTake, {});
    if (!ended.isEmpty()) {
        if (m_takeSaveTimer)
            m_takeSaveTimer->stop();
        // A list that marks the take gets its final state (and loses the mark) soon, outside any
        // save that ended the take.
        if (std::exchange(m_takeProgressWritten, false))
            QTimer::singleShot(0, this, [this] {
                if (!m_hooks.writesNothing())
                    m_note.storage().saveWithoutExitingNote(MyDocument::AutosaveDuringTake);
            });
    }
    // The take (or what a failed start left) joins the timeline.
    m_note.transport()->updateAudioFiles();
    if (std::exchange(m_recordMode, false))
        emit modeChanged(false);
    if (!ended.isEmpty())
        emit takeEnded(ended);
    if (!m_audioBars)
        return;
    UserDefaults &defaults = UserDefaults::standard();
    // A take ended by closing the note or quitting explains nothing: the hint would hold up the
    // close or the quit until someone answers it.
    if (explain && m_note.transport()->totalDuration() > 0 && !m_hooks.leaving() &&
        !defaults.contains("SelectionDialog")) {
        defaults.setIntegerForKey(1, "SelectionDialog");
        // The user may be typing on after Stop: the hint neither switches the tool nor takes the
        // keys.
        m_audioBars->showTakeNotice(
            MyDocument::tr(
                "Click text or drawings with the Touch tool to jump the player to when they were made."),
            false);
    }
    m_audioBars->relayout();
}

// The transport's recorder ended the take itself (its file could not be written); the transport
// kept and counted what was written. The note goes back to play mode and the user is told once.
void NoteAudio::takeStoppedItself()
{
    if (m_audioBars)
        m_audioBars->showTakeNotice(
            MyDocument::tr("The recording stopped unexpectedly. Check that there is free disk space and that "
                           "a microphone is enabled and selected in your desktop's Sound settings."),
            true);
    playMode();
}

// The take's input could not be opened: the take ended holding nothing (its empty file stays, a
// whole take of no length, and what was typed meanwhile is stamped where it began). The bar shows
// plainly that nothing records, with the reason beside it, until the user acts.
void NoteAudio::takeDidNotStart(bool noInput)
{
    qCWarning(lcNote) << "the take's input did not open" << m_runningTake << (noInput ? "(no input)" : "");
    playMode(false);
    if (m_audioBars)
        m_audioBars->showTakeNotice(noInput
                                        ? MyDocument::tr("No microphone was found. Connect a microphone or "
                                                         "choose one in the sound settings, then try again.")
                                        : failedToStartText(),
                                    true);
}

void NoteAudio::writeTakeProgress()
{
    // A closed note's working folder may be gone; a printing copy writes nothing.
    if (m_hooks.writesNothing())
        return;
    // Only while the transport records the take (a file added otherwise is no running take).
    if (m_runningTake.isEmpty() || !isRecording()) {
        if (m_takeSaveTimer)
            m_takeSaveTimer->stop();
        return;
    }
    m_takeProgressWritten = true;
    m_note.storage().saveWithoutExitingNote(MyDocument::AutosaveDuringTake);
}

QString NoteAudio::takeInterruptedRecording()
{
    const QString name = m_note.dict().value(MyDocument::RecordingInProgressKey).toString();
    if (name.isEmpty() || !m_runningTake.isEmpty())
        return {};
    m_note.mutableDict().remove(MyDocument::RecordingInProgressKey);
    QString found;
    for (const QString &path : std::as_const(m_audioFullPaths))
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
    for (const QString &path : std::as_const(m_audioFullPaths))
        if (const auto seconds = AudioDurationProbe::durationOfFile(path))
            length += *seconds;
    m_note.mutableDict()["recordDuration"] = length;
    // The note now holds audio its file lacks; the list stops marking the take as running.
    m_note.setHasEdited(true);
    m_hooks.markUnautosavedChanges();
    m_note.storage().saveWithoutExitingNote(MyDocument::AutosaveDuringTake);
    return found;
}

void NoteAudio::recordMenuItem()
{
    if (!m_audioBars)
        return;
    m_hooks.markUnautosavedChanges();
    if (isRecording())
        endTake();
    else
        recordMode();
    m_audioBars->relayout();
}

void NoteAudio::playMenuItem()
{
    if (!m_audioBars)
        return;
    if (holdUntilRecordingsOut([this] { playMenuItem(); }))
        return;
    if (isRecording())
        endTake();
    else if (m_note.transport()->totalDuration() > 0)
        m_note.transport()->play();
    m_audioBars->relayout();
}

bool NoteAudio::isRecording() const
{
    const NoteTransport *const transport = m_hooks.madeTransport();
    return transport && transport->recording();
}

float NoteAudio::totalDuration() const
{
    // Read from the note's own transport: a note without a window has its recordings too.
    const NoteTransport *const transport = m_hooks.madeTransport();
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
    m_hooks.hideVolume();
}

void NoteAudio::setPlaybackSpeed(const QString &title)
{
    if (const float speed = m_hooks.setPlaybackSpeed(title); speed > 0.0f)
        m_playbackSpeed = speed;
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
    m_audioBars = bars;
    if (!m_audioBars)
        return;
    for (const QString &path : std::exchange(m_pendingAudioImports, {})) {
        QString error;
        if (!importAudioFile(path, &error) && !error.isEmpty())
            m_audioBars->showAlert(error);
    }
}

void NoteAudio::importOpenedAudioFile(const QString &path)
{
    if (!m_audioBars) {
        m_pendingAudioImports << path;
        return;
    }
    // A recording that cannot be read is reported by the bars; the note stays as it is.
    QString error;
    if (!importAudioFile(path, &error) && !error.isEmpty())
        m_audioBars->showAlert(error);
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
        QDir(m_note.autoSavePath()).filePath(NoteImportNames::capToBytes(freshUuid() + name));
    QDir().mkpath(m_note.autoSavePath());
    bool added = false;
    if (QFile::copy(path, destination)) {
        m_audioFullPaths.append(destination);
        added = true;
    } else {
        qCWarning(lcNote) << "Copy failed!" << path << destination;
        if (errorText)
            *errorText = failed;
    }
    m_note.transport()->loadAudioFiles(&m_audioFullPaths);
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
            m_audioFullPaths.append(destination);
        } else {
            // A copy that is not audio is not kept either.
            QFile::remove(destination);
            refused << QStringLiteral("The file \"%1\" could not be imported").arg(path);
        }
    }
    m_note.transport()->loadAudioFiles(&m_audioFullPaths);
    m_note.transport()->setRecordOffset(m_note.transport()->totalDuration());
    return refused;
}

bool NoteAudio::exportAudioToPath(const QString &outputPath, bool wav, QString *errorText)
{
    m_note.awaitRecordings();
    const QString temporary = temporaryBeside(outputPath);
    if (!ConvertToSingleFileWithDuration(m_audioFullPaths, temporary, wav, -1.0f) ||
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
    const QStringList &paths = m_audioFullPaths;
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
    return NoteAudioFiles::isAudioEditable(m_audioFullPaths);
}

bool NoteAudio::prepareAudioEditing(QString *errorText)
{
    m_note.awaitRecordings();
    if (isRecording()) {
        m_hooks.markUnautosavedChanges();
        endTake();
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
    const bool written = ConvertToSingleFileBetween(m_audioFullPaths, cut, false, s * total, e * total);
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
    for (const QString &old : std::as_const(m_audioFullPaths)) {
        if (old == cut)
            continue;
        QFile file(old);
        if (!file.remove())
            qCWarning(lcNote) << "Error from removing old audio" << old << file.errorString();
    }
    const double offset = double(oldTotal) * double(s);
    m_audioFullPaths = QStringList{cut};
    qCInfo(lcNote) << "New file is" << cut;
    n.transport()->updateAudioFiles();
    n.transport()->setRecordOffset(newLength);

    NoteAudioFiles::retimeStamps(n.stamps(), offset, newLength);
    emit n.recordingsTrimmed(float(offset), newLength);
    n.transport()->setCurrentTime(0.0);
    n.setHasEdited(true);
    n.undoLists()->addUndo(n.undoLists()->undoNothing());
    return true;
}
