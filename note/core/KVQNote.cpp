#include "KVQNote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include "DocumentController.h"
#include "FileKinds.h"
#include "KVQNoteWindowInterface.h"
#include "NoteAppServices.h"
#include "NoteAudio.h"
#include "NoteAudioBars.h"
#include "NoteBookmarks.h"
#include "NoteCommandValidation.h"
#include "NoteCommands.h"
#include "NoteKind.h"
#include "NoteKindFlags.h"
#include "NoteKindKeys.h"
#include "NoteLog.h"
#include "NoteMenuHost.h"
#include "NotePane.h"
#include "NotePaneRoles.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "NoteSubjectAutosave.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "NoteUniversalCopy.h"
#include "PropertyList.h"
#include "TextStamping.h"
#include "UserDefaults.h"

using namespace NotePaneRoles;

KVQNote::KVQNote(const KVQNoteRequest &request, QObject *parent)
    : MyDocument(parent), m_heldPanes(std::make_unique<NotePanes>()), m_panes(*m_heldPanes),
      m_importing(request.importing), m_assignedClass(request.assignedClass),
      m_kind(std::make_unique<NoteKindFlags>(*this)), m_bookmarks(std::make_unique<NoteBookmarks>(*this)),
      m_universalCopy(std::make_unique<NoteUniversalCopy>(*this)),
      m_commands(std::make_unique<NoteCommands>(*this))
{
    setKind(NoteKind::Tonequill);
    if (request.offlineBook) {
        // A paper book: the page counter replaces the bars; the kind may still change below.
        m_showPageCounter = true;
        m_bookMode = true;
        setKind(NoteKind::Folianne);
    }
    // The first flag that applies decides the kind.
    if (request.videoRecording) {
        setAudioMode(false);
        QDir().mkpath(autoSavePath());
        setKind(NoteKind::Reelquist);
        m_panes.svv = makePane(NotePaneKind::Video);
        if (NoteVideoPane *v = video(m_panes.svv)) {
            // Takes land in the working folder.
            v->setRecordModePath(true, autoSavePath());
            if (request.screenRecording)
                v->setScreenRecording(true);
        }
        mutableDict()["videoRecordMode"] = qint64(1);
        if (request.screenRecording)
            mutableDict()["screenRecording"] = qint64(1);
    } else if (request.universal) {
        setUniversalKind(false);
        setKind(NoteKind::Omfld);
        setAudioMode(true);
        setUpUniversalBrowsing();
    } else if (!request.web) {
        m_hideAudioControls = request.textOnly;
        setAudioMode(true);
    } else {
        setKind(NoteKind::Linkery);
        setUniversalKind(true);
        setAudioMode(false);
        setUpWebBrowsing();
    }
    syncSeekingPanes();
}

KVQNote::~KVQNote()
{
    // A book still converting stops without telling the note that is going.
    delete m_bookConversion.data();
}

// ---------------------------------------------------------------------------------------------
// Kinds

QString KVQNote::kindForExtension(const QString &extension)
{
    return NoteKind::kindForExtension(extension);
}

QString KVQNote::fileTypeForKind(const QString &kind)
{
    return NoteKind::fileTypeForKind(kind);
}

bool KVQNote::isWebKind() const
{
    return NoteKind::isWebKind(fileExtension());
}

void KVQNote::setKind(const QString &kind)
{
    setFileExtension(kind);
    const QString type = fileTypeForKind(kind);
    if (!type.isEmpty())
        setFileType(type);
}

void KVQNote::setUniversalKind(bool webMode)
{
    setUniversalMode(true);
    if (webMode)
        m_webMode = true;
    if (m_window) {
        m_window->setWebMode(m_webMode);
        m_window->setUniversalMode(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Panes

NotePane *KVQNote::makePane(NotePaneKind kind)
{
    return NotePanes::make(*this, kind);
}

void KVQNote::addArbitraryUndo()
{
    setHasEdited(true);
    undoLists()->addBlankUndo();
}

void KVQNote::setPageCounterPane(NotePane *counter)
{
    m_panes.fpv = counter;
    if (NoteBookPane *counterBook = book(m_panes.fpv); counterBook && !m_offlineBookTitle.isEmpty())
        counterBook->setTitle(m_offlineBookTitle);
    syncSeekingPanes();
}

void KVQNote::finishReleasing()
{
    m_panes.stopSidePanes();
    if (NoteAppServices *app = appServices())
        app->showClassListIfNoWindowIsLeft();
    MyDocument::finishReleasing();
}

void KVQNote::paneWillClose(NotePane *pane)
{
    if (!pane)
        return;
    m_panes.forgetSidePane(pane);
    if (m_panes.fpv == pane) {
        if (NoteBookPane *counterBook = book(m_panes.fpv))
            m_offlineBookTitle = counterBook->title();
        m_panes.fpv = nullptr;
    }
    syncSeekingPanes();
}

void KVQNote::syncSeekingPanes()
{
    emit paneSetChanged();
}

void KVQNote::seekingMade(NoteSeeking &seeking)
{
    seeking.setPartsSource([this] {
        NoteSeeking::Parts parts = m_panes.seekingParts(m_showPageCounter, m_audioMode);
        parts.page = page();
        return parts;
    });
}

void KVQNote::setUpUniversalBrowsing()
{
    if (!m_panes.suv)
        m_panes.suv = makePane(NotePaneKind::Universal);
    if (!m_panes.suv)
        return;
    qCInfo(lcNote) << "universal pane made for" << autoSavePath();
    m_panes.suv->setNoteMode(m_currentMode);
    syncSeekingPanes();
    if (m_window) {
        m_window->paneChanged();
        m_panes.suv->horizontal();
        m_window->horizontal();
    }
}

void KVQNote::setUpWebBrowsing()
{
    if (!m_panes.swv)
        m_panes.swv = makePane(NotePaneKind::Web);
    if (!m_panes.swv)
        return;
    qCInfo(lcNote) << "web pane made for" << autoSavePath();
    m_panes.swv->setNoteMode(m_currentMode);
    syncSeekingPanes();
    if (m_window) {
        m_window->paneChanged();
        m_window->horizontal();
    }
}

QString KVQNote::offlineBookTitle() const
{
    NoteBookPane *counterBook = book(m_panes.fpv);
    return counterBook ? counterBook->title() : m_offlineBookTitle;
}

void KVQNote::setOfflineBookTitle(const QString &title)
{
    m_offlineBookTitle = title;
    if (NoteBookPane *counterBook = book(m_panes.fpv))
        counterBook->setTitle(title);
    if (m_window)
        m_window->pageCounterTitleChanged();
}

// ---------------------------------------------------------------------------------------------
// Flags

void KVQNote::setAudioMode(bool on)
{
    m_audioMode = on;
    syncSeekingPanes();
    if (m_window)
        m_window->resizetmpv();
}

void KVQNote::setShowSystemTime(bool on)
{
    m_showSystemTime = on;
    if (m_window)
        m_window->setShowSystemTime(on);
}

void KVQNote::relayoutTwice()
{
    // The page container's height depends on the header band and the other way round.
    if (m_window) {
        m_window->resizetmpv();
        m_window->resizetmpv();
    }
}

QString KVQNote::classPath() const
{
    const QString path = savePath();
    if (path.isEmpty())
        return {};
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (folder.suffix().startsWith(QLatin1String("syllabind"), Qt::CaseInsensitive))
        return folder.absoluteFilePath();
    return {};
}

void KVQNote::openWebURL(const QString &url)
{
    for (NotePane *p : {m_panes.swv, m_panes.suv}) {
        if (NoteWebPane *w = web(p))
            w->openAddress(url);
    }
}

UserDefaults &KVQNote::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

// ---------------------------------------------------------------------------------------------
// Modes

void KVQNote::setMode(int mode)
{
    // What is typed after a switch of tools is a step of its own.
    textStamping()->endTypingGroup();
    m_state = mode;
    m_currentMode = mode;
    seeking()->setState(mode);
    m_panes.setNoteMode(mode);
    if (NoteAudioBars *bars = audio().audioBars())
        bars->showMode(mode);
    if (m_window)
        m_window->applyMode(mode);
}

// ---------------------------------------------------------------------------------------------
// Loading

bool KVQNote::readFromURLOfTypeError(const QUrl &urlIn, const QString &typeName, QString *errorText)
{
    QUrl url = urlIn;
    qCInfo(lcNote) << "relativeString =" << url.toString();
    if (url.toString().startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        url = QUrl(url.toString());

    // Panes of an earlier load are forgotten; their owner takes them down.
    const bool hadPane = m_panes.first() != nullptr;
    m_panes.forgetSidePanes();

    QString kind;
    QString suffix;
    if (url.isLocalFile()) {
        suffix = QFileInfo(url.toLocalFile()).suffix();
        kind = kindForExtension(suffix);
    }
    if (kind == NoteKind::Linkery) {
        setUniversalKind(true);
    } else if (kind == NoteKind::Omfld) {
        setUniversalKind(false);
        setAudioMode(true);
    }

    qCInfo(lcNote) << "Going to read from" << url;
    // The document reads a file as a note when its extension is the note's own; a kind word
    // inside a longer extension ("wharlow" for a web note) is read as a note all the same.
    if (!kind.isEmpty())
        setFileExtension(suffix);
    const bool ok = MyDocument::readFromURLOfTypeError(url, typeName, errorText);
    if (!kind.isEmpty())
        setKind(kind);
    if (!ok) {
        syncSeekingPanes();
        if (hadPane && m_window)
            m_window->paneChanged();
        return false;
    }
    if (!kind.isEmpty())
        finishKVQLoad();
    syncSeekingPanes();
    if (hadPane && !m_panes.first() && m_window)
        m_window->paneChanged();
    addOpeningUndo();
    return true;
}

void KVQNote::finishKVQLoad()
{
    NoteKindKeys(*this).finishLoad();
}

void KVQNote::folderContentsLoaded()
{
    if (printing())
        return;
    // Book, video and web panes take another folder's state in place; a universal pane would be
    // made a second time beside the one shown, so that note keeps its pane as it is.
    if (m_panes.suv) {
        qCInfo(lcNote) << "loaded folder's pane keys not applied: the note's pane stays";
        return;
    }
    finishKVQLoad();
    syncSeekingPanes();
}

bool KVQNote::restoreWindowPosition()
{
    return NoteKindKeys(*this).restoreWindowPosition();
}

// ---------------------------------------------------------------------------------------------
// Saving

bool KVQNote::isSubjectDraft() const
{
    return !m_subjectDraftPath.isEmpty() && fileURL().isLocalFile() &&
           fileURL().toLocalFile() == m_subjectDraftPath;
}

bool KVQNote::saveToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName,
                                                   int saveOperation, QString *errorText)
{
    const bool leavesDraft = saveOperation == SaveAs && isSubjectDraft() && url.isLocalFile() &&
                             url.toLocalFile() != m_subjectDraftPath;
    // The subject's own saves (its draft, an import) tell the subject list themselves.
    const bool forSubject = !m_assignedClass.isEmpty();
    if (!MyDocument::saveToURLOfTypeForSaveOperationError(url, typeName, saveOperation, errorText))
        return false;
    if (saveOperation != SaveAs || fileURL() != url)
        return true;
    if (leavesDraft) {
        // The note now lives under the name the user gave it: the draft it autosaved would stay
        // in the subject as a second, stale copy.
        const QFileInfo draft(m_subjectDraftPath);
        if (draft.isFile() && !draft.isSymLink()) {
            const bool removed = QFile::remove(m_subjectDraftPath);
            qCInfo(lcNote) << "subject draft replaced by" << url.toLocalFile() << m_subjectDraftPath
                           << removed;
        }
        m_subjectDraftPath.clear();
    }
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    if (!forSubject &&
        (leavesDraft ||
         QFileInfo(folder).suffix().contains(QLatin1String("syllabind"), Qt::CaseInsensitive)) &&
        m_subjectHook.draftSaved)
        m_subjectHook.draftSaved(url.toLocalFile());
    return true;
}

bool KVQNote::executeSave(int saveOperation)
{
    QMutexLocker lock(&noteLock());
    NoteKindKeys(*this).writeKindKeys(saveOperation);
    const bool ok = MyDocument::executeSave(saveOperation);
    // Saved where the user chose: the subject of the request no longer applies. A save that
    // failed leaves the note untitled, so it keeps its subject.
    if (ok && saveOperation >= 0)
        m_assignedClass.clear();
    // The timed autosave of an untitled subject note also brings it into its subject, once the
    // working folder holds the change; queued, so the save in progress has finished first.
    if (ok && saveOperation == AutosaveIntoWorkingFolder && !m_assignedClass.isEmpty() &&
        fileURL().isEmpty() && !m_subjectAutosaveQueued && QThread::currentThread() == thread()) {
        m_subjectAutosaveQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_subjectAutosaveQueued = false;
            if (isClosing() || AppTerminating || savesHeld())
                return;
            QString error;
            if (!NoteSubjectAutosave(*this).autosaveIntoAssignedClass(&error) && !error.isEmpty())
                presentError(error);
        });
    }
    if (m_menuHost && QThread::currentThread() == thread())
        m_menuHost->updateClassBookmarks(bookmarks().classBookmarks());
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Autosave into the subject

QString KVQNote::cleanDraftName(const QString &name)
{
    // Only the last component of whatever the name holds, and no extension of its own.
    QString stem = name.section(QLatin1Char('/'), -1);
    const int dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        stem.truncate(dot);
    QString clean;
    clean.reserve(stem.size());
    for (const QChar c : std::as_const(stem)) {
        if (c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            continue;
        clean += c;
    }
    while (clean.contains(QLatin1String("..")))
        clean.replace(QLatin1String(".."), QLatin1String("."));
    clean = clean.trimmed();
    while (clean.startsWith(QLatin1Char('.')))
        clean = clean.mid(1).trimmed();
    // Room for " <n>.<extension>" within the usual 255-byte limit of a file name.
    constexpr int kMaxStemBytes = 180;
    while (clean.toUtf8().size() > kMaxStemBytes) {
        clean.chop(1);
        if (!clean.isEmpty() && clean.back().isHighSurrogate())
            clean.chop(1);
    }
    clean = clean.trimmed();
    return clean.isEmpty() ? tr("Untitled") : clean;
}

void KVQNote::autosaveWithImplicitCancellabilityCompletionHandler(
    bool cancellable, std::function<void(const QString &)> handler)
{
    qCInfo(lcNote) << "kvqnote autosaveWithImplicitCancellability autosavingIsImplicitlyCancellable"
                   << cancellable << bool(AppTerminating);
    // Under a sheet MyDocument holds the autosave and calls this again once the sheet is gone,
    // so the subject step waits with it.
    QString subjectError;
    if (!savesHeld())
        NoteSubjectAutosave(*this).autosaveIntoAssignedClass(&subjectError);
    MyDocument::autosaveWithImplicitCancellabilityCompletionHandler(
        cancellable, [handler = std::move(handler), subjectError](const QString &error) {
            if (handler)
                handler(error.isEmpty() ? subjectError : error);
        });
}

// ---------------------------------------------------------------------------------------------
// Window became main

void KVQNote::windowDidBecomeMain()
{
    if (!m_menuHost)
        return;
    const QString kind = fileExtension();
    if (kind == NoteKind::Omfld) {
        if (NoteTabsPane *t = tabs(m_panes.suv))
            t->updateMenus();
        else
            m_menuHost->universalBecameMain(-1);
        NoteWebPane *w = web(m_panes.suv);
        m_menuHost->updateBookmarks(w ? w->bookmarks() : QVariantList());
        m_menuHost->updateClassBookmarks(bookmarks().classBookmarks());
        m_menuHost->setHistory(w ? w->historyList() : QVariantList());
    } else if (kind == NoteKind::Tonequill) {
        m_menuHost->audioBecameMain();
    } else if (kind == NoteKind::Reelquist) {
        m_menuHost->videoBecameMain();
    } else if (kind == NoteKind::Folianne) {
        if (m_showPageCounter)
            m_menuHost->offlineBookBecameMain();
        else
            m_menuHost->bookBecameMain();
    } else if (isWebKind()) {
        m_menuHost->webBecameMain();
        NoteWebPane *w = web(m_panes.swv);
        m_menuHost->updateBookmarks(w ? w->bookmarks() : QVariantList());
        m_menuHost->updateClassBookmarks(bookmarks().classBookmarks());
        m_menuHost->setHistory(w ? w->historyList() : QVariantList());
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void KVQNote::hideVolume()
{
    m_hideAudioControls = !m_hideAudioControls;
    relayoutTwice();
}

float KVQNote::setPlaybackSpeed(const QString &title)
{
    if (!m_panes.svv)
        return MyDocument::setPlaybackSpeed(title);
    const float speed = float(menuTitleNumber(title)) / 100.0f;
    if (!(speed > 0.0f)) {
        qCWarning(lcNote) << "playback speed refused" << title;
        return 0.0f;
    }
    if (NoteVideoPane *v = video(m_panes.svv))
        v->setRate(speed);
    return speed;
}

void KVQNote::appendString(const QString &text)
{
    if (text.isEmpty())
        return;
    // Through the stamping routine, so every appended unit has its stamps like any other.
    const int end = int(plainText().size());
    textStamping()->replaceCharactersInRange(end, 0, text, QTextCharFormat());
    if (m_window)
        m_window->resizetmpv();
}
