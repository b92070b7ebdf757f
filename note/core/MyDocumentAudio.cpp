// The note's recording, playback and audio-file commands: the swap of its two bars, the transport
// and speed commands, importing, exporting and trimming its recordings. Main thread.
#include "MyDocument.h"

#include "AudioDurationProbe.h"
#include "CharacterStamps.h"
#include "DocumentController.h"
#include "FileConverter.h"
#include "FileKinds.h"
#include "NoteAudioBars.h"
#include "NoteAudioFiles.h"
#include "NoteImportNames.h"
#include "NoteLog.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "NoteWorkingFolder.h"
#include "UserDefaults.h"
#include "recordingUndoCatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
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

bool MyDocument::recordMode()
{
    // The take starts after the recordings it follows; a note closing by then starts none.
    if (holdUntilRecordingsOut([this] { recordMode(); }))
        return true;
    if (!m_audioBars)
        return false;
    // A locked or read-only note file is refused before anything is recorded.
    if (!m_savePath.isEmpty()) {
        const QFileInfo saved(m_savePath);
        // The lock is the file's write permission (checked by its bits: access() grants root anything).
        if (saved.exists() && !(saved.permissions() & QFileDevice::WriteOwner)) {
            qCWarning(lcNote) << "not recording into a locked note" << m_savePath;
            undoLists()->addUndo(undoLists()->undoNothing());
            m_audioBars->showAlert(
                tr("This note is locked, so it cannot record. Unlock the file and try again."));
            return false;
        }
    }
    transport()->pause();
    if (!m_audioBars->recordToggle())
        return false;
    m_audioBars->showRecordingBar();
    m_unAutosavedChanges = true;
    // The note keeps its tool: a take started while typing goes on taking the keys.
    m_hasEdited = true;
    undoLists()->addUndo(undoLists()->undoNothing());
    m_audioBars->relayout();
    return true;
}

void MyDocument::playMode()
{
    if (!m_runningTake.isEmpty()) {
        m_runningTake.clear();
        if (m_takeSaveTimer)
            m_takeSaveTimer->stop();
        // A list that marks the take gets its final state (and loses the mark) soon, outside any
        // save that ended the take.
        if (std::exchange(m_takeProgressWritten, false))
            QTimer::singleShot(0, this, [this] {
                if (!m_closed && !m_closing && !m_printing)
                    saveWithoutExitingNote(AutosaveDuringTake);
            });
    }
    // The take (or what a failed start left) joins the timeline.
    transport()->updateAudioFiles();
    if (!m_audioBars)
        return;
    m_audioBars->showPlaybackBar();
    UserDefaults &defaults = UserDefaults::standard();
    // A take ended by closing the note or quitting explains nothing: the hint would hold up the
    // close or the quit until someone answers it.
    const bool leaving = m_closingDocument || m_closing || AppTerminating;
    if (transport()->totalDuration() > 0 && !m_restartRecording && !leaving &&
        !defaults.contains("SelectionDialog")) {
        defaults.setIntegerForKey(1, "SelectionDialog");
        m_audioBars->selectTouchTool();
        m_audioBars->showAlert(
            tr("Click text or drawings with the Touch tool to jump the player to when they were made."));
    }
    m_audioBars->relayout();
}

void MyDocument::addAudioFile(const QString &path)
{
    m_audioFullPaths.append(path);
    // A crash or a kill during the take must find it listed, with the text typed up to a few
    // seconds before: the property list (no archive) is written now and then every few seconds.
    m_runningTake = path;
    m_unAutosavedChanges = true;
    if (!m_takeSaveTimer) {
        m_takeSaveTimer = new QTimer(this);
        m_takeSaveTimer->setInterval(TakeSaveSeconds * 1000);
        connect(m_takeSaveTimer, &QTimer::timeout, this, &MyDocument::writeTakeProgress);
    }
    m_takeSaveTimer->start();
    // Not from inside the caller: a full save restarts its take from here, while it runs.
    QTimer::singleShot(0, this, [this] { writeTakeProgress(); });
}

void MyDocument::writeTakeProgress()
{
    // A closed note's working folder may be gone; a printing copy writes nothing.
    if (m_closed || m_closing || m_printing)
        return;
    // Only while the transport records the take (a file added otherwise is no running take).
    if (m_runningTake.isEmpty() || !isRecording()) {
        if (m_takeSaveTimer)
            m_takeSaveTimer->stop();
        return;
    }
    m_takeProgressWritten = true;
    saveWithoutExitingNote(AutosaveDuringTake);
}

QString MyDocument::takeInterruptedRecording()
{
    const QString name = dict().value(RecordingInProgressKey).toString();
    if (name.isEmpty() || !m_runningTake.isEmpty())
        return {};
    mutableDict().remove(RecordingInProgressKey);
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
    mutableDict()["recordDuration"] = length;
    // The note now holds audio its file lacks; the list stops marking the take as running.
    m_hasEdited = true;
    m_unAutosavedChanges = true;
    saveWithoutExitingNote(AutosaveDuringTake);
    return found;
}

void MyDocument::recordMenuItem()
{
    if (!m_audioBars)
        return;
    m_unAutosavedChanges = true;
    if (m_audioBars->recordingBarShown())
        m_audioBars->recordToggle();
    else
        recordMode();
    m_audioBars->relayout();
}

void MyDocument::playMenuItem()
{
    if (!m_audioBars)
        return;
    if (holdUntilRecordingsOut([this] { playMenuItem(); }))
        return;
    if (m_audioBars->recordingBarShown())
        m_audioBars->recordToggle();
    else if (transport()->totalDuration() > 0)
        transport()->play();
    m_audioBars->relayout();
}

bool MyDocument::isRecording() const
{
    return m_transport && m_transport->recording();
}

float MyDocument::totalDuration() const
{
    // Read from the note's own transport: a note without a window has its recordings too.
    if (!m_transport)
        return 0.0f;
    if (m_transport->recording())
        return float(m_transport->recordTime());
    return float(m_transport->totalDuration());
}

void MyDocument::play()
{
    transport()->play();
}

bool MyDocument::canSkip() const
{
    return totalDuration() > 0 && !isRecording();
}

// Skips act only on a timeline that has audio and while no take runs.
void MyDocument::ffwdPressed()
{
    if (holdUntilRecordingsOut([this] { ffwdPressed(); }))
        return;
    if (canSkip())
        transport()->ffwd();
}

void MyDocument::rwdPressed()
{
    if (holdUntilRecordingsOut([this] { rwdPressed(); }))
        return;
    if (canSkip())
        transport()->rwd();
}

void MyDocument::ffwd3Pressed()
{
    if (holdUntilRecordingsOut([this] { ffwd3Pressed(); }))
        return;
    if (canSkip())
        transport()->ffwd3();
}

void MyDocument::rwd3Pressed()
{
    if (holdUntilRecordingsOut([this] { rwd3Pressed(); }))
        return;
    if (canSkip())
        transport()->rwd3();
}

void MyDocument::hideVolume()
{
    if (m_audioBars)
        m_audioBars->hideVolume();
}

void MyDocument::setPlaybackSpeed(const QString &title)
{
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)"));
    const auto match = leadingNumber.match(title);
    if (!match.hasMatch()) {
        qCWarning(lcNote) << "no speed in menu title" << title;
        return;
    }
    const float speed = QLocale::c().toFloat(match.captured(1)) / 100.0f;
    if (!(speed > 0.0f))
        return;
    m_playbackSpeed = speed;
    transport()->setRate(speed);
}

void MyDocument::automaticallyAmplify()
{
    transport()->setAmplifying(!transport()->amplifying());
}

void MyDocument::updateNoiseReduction()
{
    transport()->setReducingNoise(UserDefaults::standard().boolForKey("NoiseReductionPreference"));
}

void MyDocument::setAudioBars(NoteAudioBars *bars)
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

QString MyDocument::newAudioFileName() const
{
    const QString folder = autoSavePath();
    QDir().mkpath(folder);
    return QDir(folder).filePath(freshUuid() + QStringLiteral(".caf"));
}

bool MyDocument::importAudioFile(const QString &path, QString *errorText)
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
        QDir(m_workingFolder.path()).filePath(NoteImportNames::capToBytes(freshUuid() + name));
    QDir().mkpath(m_workingFolder.path());
    bool added = false;
    if (QFile::copy(path, destination)) {
        m_audioFullPaths.append(destination);
        added = true;
    } else {
        qCWarning(lcNote) << "Copy failed!" << path << destination;
        if (errorText)
            *errorText = failed;
    }
    transport()->loadAudioFiles(&m_audioFullPaths);
    transport()->setRecordOffset(transport()->totalDuration());
    return added;
}

QStringList MyDocument::addAudioFromFiles(const QStringList &paths)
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
    transport()->loadAudioFiles(&m_audioFullPaths);
    transport()->setRecordOffset(transport()->totalDuration());
    return refused;
}

bool MyDocument::exportAudioToPath(const QString &outputPath, bool wav, QString *errorText)
{
    awaitRecordings();
    const QString temporary = temporaryBeside(outputPath);
    if (!ConvertToSingleFileWithDuration(m_audioFullPaths, temporary, wav, -1.0f) ||
        !QFileInfo::exists(temporary)) {
        QFile::remove(temporary);
        qCWarning(lcNote) << "audio export failed" << outputPath;
        if (errorText)
            *errorText = tr("The audio could not be exported to \"%1\".").arg(outputPath);
        return false;
    }
    return replaceFile(temporary, outputPath, errorText);
}

bool MyDocument::exportImportedAudioToPath(const QString &outputPath, QString *errorText)
{
    awaitRecordings();
    if (m_audioFullPaths.size() != 1)
        return false;
    const QString temporary = temporaryBeside(outputPath);
    if (!QFile::copy(m_audioFullPaths.first(), temporary)) {
        qCWarning(lcNote) << "copy of imported audio failed" << m_audioFullPaths.first() << outputPath;
        if (errorText)
            *errorText = tr("The audio could not be exported to \"%1\".").arg(outputPath);
        return false;
    }
    return replaceFile(temporary, outputPath, errorText);
}

bool MyDocument::isAudioEditable() const
{
    return NoteAudioFiles::isAudioEditable(m_audioFullPaths);
}

bool MyDocument::prepareAudioEditing(QString *errorText)
{
    awaitRecordings();
    if (m_audioBars && isRecording()) {
        m_unAutosavedChanges = true;
        m_audioBars->recordToggle();
    }
    if (!isAudioEditable()) {
        if (errorText)
            *errorText = tr(
                "Only audio recorded in the Mac and iPad versions of Tonequill can be edited at this time.");
        return false;
    }
    return true;
}

bool MyDocument::shortenToStartEnd(float s, float e, QString *errorText)
{
    awaitRecordings();
    qCInfo(lcNote) << "Shortening to" << s << e;
    const float total = totalDuration();
    const float oldTotal = float(transport()->totalDuration());
    const QString cut = newAudioFileName();
    const QString failed = tr("The recording could not be trimmed. It was left as it was.");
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
    transport()->cleanForReuse();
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
    transport()->updateAudioFiles();
    transport()->setRecordOffset(newLength);

    NoteAudioFiles::retimeStamps(m_stamps, offset, newLength);
    emit recordingsTrimmed(float(offset), newLength);
    transport()->setCurrentTime(0.0);
    m_hasEdited = true;
    undoLists()->addUndo(undoLists()->undoNothing());
    return true;
}
