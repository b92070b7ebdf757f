#include "NoteKindKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QRectF>
#include <QSizeF>
#include <QThread>
#include <QUrl>
#include <QVariantMap>
#include <cmath>

#include "CharacterStamps.h"
#include "DocumentController.h"
#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NoteAudio.h"
#include "NoteBookPane.h"
#include "NoteCommandValidation.h"
#include "NoteKind.h"
#include "NoteKindFlags.h"
#include "NoteLog.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteVideoPane.h"
#include "NoteWorkingFolder.h"
#include "PropertyList.h"
#include "RectText.h"
#include "UniversalTimecode.h"

namespace {

// The roles of the note's panes: null for no pane, or a pane without the role.
NoteBookPane *book(NotePane *pane)
{
    return paneRole<NoteBookPane>(pane);
}
NoteVideoPane *video(NotePane *pane)
{
    return paneRole<NoteVideoPane>(pane);
}

// Stored frames smaller than this in either direction are not put back.
constexpr double kSmallestRestoredSide = 400;

} // namespace

NoteKindKeys::NoteKindKeys(KVQNote &note, std::function<void()> paneSetChanged)
    : m_note(note), m_paneSetChanged(std::move(paneSetChanged))
{
}

// ---------------------------------------------------------------------------------------------
// Loading

void NoteKindKeys::convertOldWebTimecodes()
{
    // Old web notes kept each character's pane position as one number: the integer part is the
    // index into the pane's list, the fraction the position in that page.
    CharacterStamps &s = m_note.stamps();
    s.universalTCs.clear();
    const QVariantList old = m_note.dict().value("charTimecodes").toList();
    for (const QVariant &v : old) {
        const double n = v.toDouble();
        const int index = int(n);
        UniversalTimecode tc = MakeEmptyUniversalTimecode();
        tc.setUrlIndex(index);
        tc.setTimecode(double(float(n - double(index))));
        tc.setAudiotimecode(double(-1.0f));
        s.universalTCs.append(tc);
    }
    s.repairToLength(m_note.plainText().size(), PropertyList::nowSinceReferenceDate());
    m_note.kind().setNeedsInkUniversalConversion();
    qCInfo(lcNote) << "converted" << old.size() << "old web positions";
}

void NoteKindKeys::loadVideoPlayList(const QVariantList &list)
{
    // The takes live in the working folder, wherever that is now.
    QVariantList rebased;
    for (const QVariant &v : list) {
        const QUrl entry(v.toString());
        const QString name = entry.isLocalFile() ? QFileInfo(entry.toLocalFile()).fileName() : QString();
        if (NoteWorkingFolder::isPlainFileName(name)) {
            rebased.append(QUrl::fromLocalFile(m_note.autoSavePath() + '/' + name).toString());
        } else {
            rebased.append(v);
        }
    }
    qCInfo(lcNote) << "Is a video playlist:" << rebased;
    if (NoteVideoPane *v = video(m_note.panes().svv))
        v->loadPlayList(rebased);
}

void NoteKindKeys::recoverVideoTake(const QString &stored)
{
    // Only a take of this note's own working folder is looked at.
    const QUrl entry(stored);
    const QString name = entry.isLocalFile() ? QFileInfo(entry.toLocalFile()).fileName() : QString();
    if (!NoteWorkingFolder::isPlainFileName(name))
        return;
    qCInfo(lcNote) << "a take was being recorded when the note was last saved:" << name;
    if (NoteVideoPane *v = video(m_note.panes().svv))
        v->recoverTake(QUrl::fromLocalFile(m_note.autoSavePath() + '/' + name).toString());
}

void NoteKindKeys::finishLoad()
{
    const QVariantMap d = m_note.dict();
    const bool paneMade = loadKindAndPane(d);
    loadSettingsOfEveryKind(d);
    // The kind's pane could not be made: its position stays as stored ("lastTimecode").
    m_note.kind().setPaneMissing(!paneMade && (d.contains("PDFBookFile") || d.contains("videoPlayList") ||
                                               d.contains("videoFile") || d.contains("webView") ||
                                               d.contains("universalView")));
    m_paneSetChanged();
    if (paneMade && m_note.noteWindow())
        m_note.noteWindow()->paneChanged();
}

bool NoteKindKeys::loadKindAndPane(const QVariantMap &d)
{
    if (d.contains("PDFBookFile"))
        return loadBook(d);
    if (d.contains("videoPlayList"))
        return loadVideoTakes(d);
    if (d.contains("videoFile"))
        return loadVideoFile(d);
    if (d.contains("webView"))
        return loadWebPages(d);
    if (d.contains("universalView"))
        return loadUniversalPane(d);
    m_note.kind().setAudioMode(true);
    return false;
}

bool NoteKindKeys::loadBook(const QVariantMap &d)
{
    bool paneMade = false;
    NoteKindFlags &kind = m_note.kind();
    kind.setKind(NoteKind::Folianne);
    // A book without recordings hides its bars.
    kind.setHideAudioControls(m_note.audio().audioFullPaths().isEmpty());
    // Only the file name counts: the book is in the working folder.
    const QString name = QFileInfo(d.value("PDFBookFile").toString()).fileName();
    const QString path = m_note.autoSavePath() + '/' + name;
    qCInfo(lcNote) << "Loading PDF file. Path=" << d.value("PDFBookFile").toString() << "to" << path;
    // A note that reads another working folder (a restored session) shows it in the pane it
    // has, which takes the new folder's book, highlights, ink and page.
    if (NotePane *bookPane = m_note.setUpBookPane()) {
        NoteBookPane *b = book(bookPane);
        if (!b)
            qCWarning(lcNote) << "book pane cannot show books";
        else if (NoteWorkingFolder::isPlainFileName(name))
            b->openFile(path);
        else
            qCWarning(lcNote) << "book file name refused" << d.value("PDFBookFile").toString();
        bookPane->setNoteMode(m_note.currentMode());
        if (b && d.contains("BookHighlights"))
            b->setHighlights(d.value("BookHighlights").toList());
        paneMade = true;
    }
    kind.setBookMode();
    return paneMade;
}

bool NoteKindKeys::loadVideoTakes(const QVariantMap &d)
{
    m_note.kind().setKind(NoteKind::Reelquist);
    m_note.kind().setAudioMode(false);
    // A note that reads another working folder shows its takes in the pane it has.
    const bool reused = m_note.panes().svv != nullptr;
    if (NoteVideoPane *v = video(m_note.setUpVideoPane())) {
        if (d.contains("fixedVideoQuality"))
            v->setFixedQuality(d.value("fixedVideoQuality").toInt());
        if (d.contains("screenRecording") || reused)
            v->setScreenRecording(d.value("screenRecording").toInt() != 0);
        // A folder that records no takes leaves the pane's record mode before its list is
        // read, so that one stored movie plays on its own.
        if (reused && v->recordMode() && !d.contains("videoRecordMode"))
            v->setRecordModePath(false, m_note.autoSavePath());
        loadVideoPlayList(d.value("videoPlayList").toList());
        if (d.contains("videoRecordMode"))
            v->setRecordModePath(true, m_note.autoSavePath());
        recoverVideoTake(d.value("videoTakeInProgress").toString());
    }
    return m_note.panes().svv != nullptr;
}

bool NoteKindKeys::loadVideoFile(const QVariantMap &d)
{
    m_note.kind().setKind(NoteKind::Reelquist);
    m_note.kind().setAudioMode(false);
    const QString stored = d.value("videoFile").toString();
    qCInfo(lcNote) << "video file =" << stored;
    if (NoteVideoPane *v = video(m_note.setUpVideoPane())) {
        v->loadPlayList({}); // a pane kept from another folder lets go of what it showed
        const QUrl url = stored.startsWith(QLatin1String("http"), Qt::CaseInsensitive)
                             ? QUrl(stored)
                             : QUrl::fromLocalFile(stored);
        if (url.isLocalFile()) {
            const QString path = m_note.autoSavePath() + '/' + QFileInfo(url.toLocalFile()).fileName();
            qCInfo(lcNote) << "Loading video file. Path=" << stored << "to" << path;
            v->openVideo(QUrl::fromLocalFile(path).toString());
        } else {
            v->openVideo(url.toString());
        }
    }
    return m_note.panes().svv != nullptr;
}

bool NoteKindKeys::loadWebPages(const QVariantMap &d)
{
    // Notes written before the universal records keep pane positions in "charTimecodes". A
    // note that already carries "universalTCs" has them and is never converted again.
    const double version = menuTitleNumber(d.value("app_version").toString());
    if (version < 2.0 && !d.contains("universalTCs"))
        convertOldWebTimecodes();
    m_note.kind().setUniversalKind(true);
    m_note.kind().setKind(NoteKind::Linkery);
    m_note.kind().setAudioMode(false);
    // A note that reads another working folder shows its tabs in the pane it has, arranged
    // as it is.
    if (!m_note.panes().swv)
        m_note.setUpWebBrowsing();
    if (!m_note.panes().swv)
        return false;
    m_note.panes().swv->loadRepresentation(d.value("webView").toMap());
    return true;
}

bool NoteKindKeys::loadUniversalPane(const QVariantMap &d)
{
    m_note.kind().setUniversalKind(false);
    m_note.kind().setKind(NoteKind::Omfld);
    m_note.kind().setAudioMode(true);
    m_note.setUpUniversalBrowsing();
    if (!m_note.panes().suv)
        return false;
    m_note.panes().suv->loadRepresentation(d.value("universalView").toMap());
    return true;
}

void NoteKindKeys::loadSettingsOfEveryKind(const QVariantMap &d)
{
    if (NoteBookPane *b = book(m_note.panes().spv))
        b->loadDrawingsRepresentation(d.value("BookDrawings").toList());
    // A web or universal note's last time is a pane position, not a recording time.
    const bool browsing = m_note.panes().swv || m_note.panes().suv || m_note.kind().isWebKind() ||
                          m_note.fileExtension() == NoteKind::Omfld;
    if (d.contains("lastTimecode") && !browsing) {
        qCInfo(lcNote) << "Saw last timecode of" << d.value("lastTimecode").toDouble();
        m_paneSetChanged();
        m_note.seeking()->setTimecode(d.value("lastTimecode").toDouble());
    }
    NoteKindFlags &kind = m_note.kind();
    if (d.contains("textOnlyNote"))
        kind.setHideAudioControls(true);
    if (d.value("showSystemTime").toBool())
        kind.setShowSystemTime(true);
    if (d.value("showPageCounter").toBool()) {
        kind.setKind(NoteKind::Folianne);
        kind.setShowPageCounter(true);
        kind.setBookMode();
        m_note.setMode(NoteMode::Text);
        if (d.contains("offlineBookTitle"))
            kind.setOfflineBookTitle(d.value("offlineBookTitle").toString());
    }
}

bool NoteKindKeys::restoreWindowPosition()
{
    NoteKindFlags &kind = m_note.kind();
    KVQNoteWindowInterface *window = m_note.noteWindow();
    kind.setRestoring(false);
    const QVariantMap &d = m_note.dict();
    bool applied = false;
    if (d.contains("windowPosition")) {
        qCInfo(lcNote) << "Loading windowPosition of" << d.value("windowPosition").toString();
        const QRectF stored = RectFromText(d.value("windowPosition").toString());
        if (stored.width() > kSmallestRestoredSide && stored.height() > kSmallestRestoredSide) {
            if (!window) {
                qCInfo(lcNote) << "No Window to set";
                return false;
            }
            const QSizeF screen = window->screenSize();
            const QRectF screenRect(QPointF(0, 0), screen);
            if (screenRect.contains(stored)) {
                window->setWindowFrame(stored);
            } else {
                // The stored place is off this screen: keep where the window is, take the size.
                QRectF frame = window->windowFrame();
                frame.setSize(stored.size());
                window->setWindowFrame(frame);
            }
            qCInfo(lcNote) << "Result is" << TextFromRect(window->windowFrame());
            applied = true;
        }
    } else if (d.contains("nativeWidth") && window) {
        QRectF frame = window->windowFrame();
        frame.setWidth(d.value("nativeWidth").toDouble());
        window->setWindowFrame(frame);
    }
    if (!applied)
        return false;

    qCInfo(lcNote) << "Restoring window!";
    kind.setRestoring(true);
    if (d.contains("horizontalSplit") && m_note.panes().first()) {
        NotePane *first = m_note.panes().swv   ? m_note.panes().swv
                          : m_note.panes().spv ? m_note.panes().spv
                          : m_note.panes().svv ? m_note.panes().svv
                                               : m_note.panes().suv;
        if (d.value("horizontalSplit").toInt() != 0) {
            qCInfo(lcNote) << "Set ourselves to vertical";
            first->vertical();
            window->vertical();
        } else {
            qCInfo(lcNote) << "Set ourselves to horizontal";
            first->horizontal();
            window->horizontal();
        }
    }
    if (d.contains("dividerPercent")) {
        bool isNumber = false;
        const double p = d.value("dividerPercent").toDouble(&isNumber);
        const auto arrangement = window->paneArrangement();
        if (isNumber && std::isfinite(p) &&
            (arrangement == KVQNoteWindowInterface::SideBySide ||
             arrangement == KVQNoteWindowInterface::Stacked)) {
            qCInfo(lcNote) << "Actually setting dividerPercentage to" << p;
            window->setDividerFraction(p);
        }
    }
    window->layOutAfterRestore();
    kind.setRestoring(false);
    return true;
}

void NoteKindKeys::saveVideoState(int op)
{
    QVariantMap &d = m_note.mutableDict();
    const bool closing = AppTerminating.load() || m_note.storage().isClosing();
    qCInfo(lcNote) << "Save operation is" << op << "terminating:" << AppTerminating.load()
                   << "closing:" << closing;
    // An autosave into the working folder keeps recording; a real save ends the take first;
    // the framework's autosaves do so only when the note or the application goes away.
    const bool stopTake =
        (op >= Document::Save && op <= Document::SaveTo) || (op >= Document::AutosaveElsewhere && closing);
    NoteVideoPane *videoPane = video(m_note.panes().svv);
    if (!videoPane)
        return; // keys stay as they were read
    if (stopTake && videoPane->isRecording()) {
        qCInfo(lcNote) << "Stopping the recording so we can save";
        videoPane->recordPauseToggle();
    }
    const QVariantList list = videoPane->playList();
    d["videoPlayList"] = list;
    for (const QVariant &v : list) {
        const QUrl entry(v.toString());
        if (!entry.isLocalFile())
            continue;
        const QString path = entry.toLocalFile();
        const QString expected = m_note.autoSavePath() + '/' + QFileInfo(path).fileName();
        if (path == expected) {
            qCInfo(lcNote) << "Video path verified successfully:" << path;
            continue;
        }
        qCInfo(lcNote) << "Mismatch in video saving:" << path << "vs" << expected;
        if (!QFileInfo::exists(expected) && QFileInfo(path).isFile()) {
            if (QFile::copy(path, expected))
                qCInfo(lcNote) << "Successful copy of missing video file";
            else
                qCWarning(lcNote) << "video take copy failed" << path << expected;
        }
    }
    const QString running = videoPane->takeInProgress();
    if (running.isEmpty())
        d.remove("videoTakeInProgress");
    else
        d["videoTakeInProgress"] = running;
    d["screenRecording"] = qint64(videoPane->screenRecording() ? 1 : 0);
    d["fixedVideoQuality"] = qint64(videoPane->fixedQuality());
    if (videoPane->recordMode())
        d["videoRecordMode"] = qint64(1);
    else
        d.remove("videoRecordMode");
    d.remove("videoFile");
}

void NoteKindKeys::writeKindKeys(int op)
{
    qCInfo(lcNote) << "Executesave op=" << op;
    QVariantMap &d = m_note.mutableDict();
    KVQNoteWindowInterface *window = m_note.noteWindow();
    // A save asked for off the main thread (a file presenter's queue) may not touch the panes or
    // the window: their keys keep what the last save on the main thread wrote.
    const bool onMainThread = QThread::currentThread() == m_note.thread();

    // Pane state. Without a pane its keys stay exactly as they were read.
    if (!onMainThread) {
        qCInfo(lcNote) << "saving off the main thread: pane and window keys kept";
    } else if (m_note.panes().suv) {
        d["universalView"] = m_note.panes().suv->representation();
    } else if (m_note.panes().swv) {
        d["webView"] = m_note.panes().swv->representation();
    } else if (book(m_note.panes().spv) && !book(m_note.panes().spv)->filePath().isEmpty()) {
        const NoteBookPane *b = book(m_note.panes().spv);
        d["PDFBookFile"] = b->filePath();
        d["BookHighlights"] = b->highlights();
        d["BookDrawings"] = b->drawingsRepresentation();
    } else if (m_note.panes().svv) {
        saveVideoState(op);
    }

    const NoteKindFlags &kind = m_note.kind();
    if (kind.hideAudioControls())
        d["textOnlyNote"] = true;
    else
        d.remove("textOnlyNote");
    d["showSystemTime"] = kind.showSystemTime();
    d["showPageCounter"] = kind.showPageCounter();
    if (kind.showPageCounter() && (onMainThread || !m_note.panes().fpv))
        d["offlineBookTitle"] = kind.offlineBookTitle();
    if (onMainThread && !(kind.paneMissing() && !m_note.panes().first())) {
        const double t = m_note.timecode();
        qCDebug(lcNote) << "saving last timecode of" << t;
        d["lastTimecode"] = t;
    }

    // Window and arrangement, when there is a window to ask; otherwise the stored values stay.
    if (onMainThread && window && !window->windowFrame().isEmpty()) {
        d["windowPosition"] = TextFromRect(window->windowFrame());
        if (m_note.panes().first()) {
            const auto arrangement = window->paneArrangement();
            d["horizontalSplit"] = qint64(arrangement == KVQNoteWindowInterface::Stacked ? 1 : 0);
            const double fraction = window->dividerFraction();
            if ((arrangement == KVQNoteWindowInterface::SideBySide ||
                 arrangement == KVQNoteWindowInterface::Stacked) &&
                fraction >= 0) {
                qCDebug(lcNote) << "Saving percentage" << fraction;
                d["dividerPercent"] = fraction;
            } else {
                d.remove("dividerPercent");
            }
        }
    }
}
