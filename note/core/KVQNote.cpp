/*
 * Builds, loads, saves and closes a note on top of MyDocument, keeping the panes beside its page
 * in step with the note's kind. A request picks the kind in the constructor; a file picks it by
 * its extension, after which MyDocument reads it and the stored kind keys are applied to the
 * panes. Saving runs the other way: kind keys first, then MyDocument, then the subject's autosave
 * once the write has succeeded. Pane pointers live in m_panes, and paneSetChanged is the signal
 * that they moved. The window and the menu host are optional, so they are tested before use.
 */
#include "KVQNote.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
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
#include "NoteVideo.h"
#include "PropertyList.h"
#include "TextStamping.h"
#include "UserDefaults.h"

using namespace NotePaneRoles;

// Members are built in the header's declaration order, so m_heldPanes must stay declared before
// m_panes, which refers into it. The hook given to the flags reads m_subjectAutosave, which is
// made last; it can be called from the constructor body on, but not while the members are still
// being built.
KVQNote::KVQNote(const KVQNoteRequest &request, QObject *parent)
    : MyDocument(parent), m_heldPanes(std::make_unique<NotePanes>()), m_panes(*m_heldPanes),
      m_importing(request.importing),
      m_kind(std::make_unique<NoteKindFlags>(
          *this, NoteKindFlags::NoteHooks{[this] { syncSeekingPanes(); },
                                          [this] { return m_subjectAutosave->isSubjectDraft(); }})),
      m_bookmarks(std::make_unique<NoteBookmarks>(*this)),
      m_universalCopy(std::make_unique<NoteUniversalCopy>(*this, [this] { return appServices(); })),
      m_commands(std::make_unique<NoteCommands>(*this)),
      m_subjectAutosave(std::make_unique<NoteSubjectAutosave>(*this, [this] { return defaultDraftName(); }))
{
    // The hook asks for autoSavePath() at each call instead of holding a path taken now, so a take
    // uses the working folder of that moment.
    m_video = std::make_unique<NoteVideo>(
        NoteVideo::Hooks{[this] { return autoSavePath(); }, [this] { addArbitraryUndo(); }});
    NoteKindFlags &flags = *m_kind;
    flags.setAssignedClass(request.assignedClass);
    // The starting kind, which stays when the request names no other. A text-only request keeps it
    // too and just hides the audio controls.
    flags.setKind(NoteKind::Tonequill);
    if (request.offlineBook) {
        // A paper book: the page counter replaces the bars; the kind may still change below.
        flags.setShowPageCounter(true);
        flags.setBookMode();
        flags.setKind(NoteKind::Folianne);
    }
    // The first flag that applies decides the kind.
    if (request.videoRecording) {
        flags.setAudioMode(false);
        // The folder has to exist before the pane is told to record into it. mkpath also creates
        // missing parents and succeeds when the folder is already there.
        QDir().mkpath(autoSavePath());
        flags.setKind(NoteKind::Reelquist);
        m_panes.svv = makePane(NotePaneKind::Video);
        if (NoteVideoPane *v = ::video(m_panes.svv)) {
            // Takes land in the working folder.
            v->setRecordModePath(true, autoSavePath());
            if (request.screenRecording)
                v->setScreenRecording(true);
        }
        // Written even when no pane could be made, so the note still carries its recording mode in
        // its stored keys.
        mutableDict()["videoRecordMode"] = qint64(1);
        if (request.screenRecording)
            mutableDict()["screenRecording"] = qint64(1);
    } else if (request.universal) {
        // The flag is false for the universal kind and true for the web kind, here and in
        // readFromURLOfTypeError. The flags are set before the pane is made, because the pane is
        // made from this note and may ask for them.
        flags.setUniversalKind(false);
        flags.setKind(NoteKind::Omfld);
        flags.setAudioMode(true);
        setUpUniversalBrowsing();
    } else if (!request.web) {
        flags.setHideAudioControls(request.textOnly);
        flags.setAudioMode(true);
    } else {
        flags.setKind(NoteKind::Linkery);
        flags.setUniversalKind(true);
        flags.setAudioMode(false);
        setUpWebBrowsing();
    }
    // The video pane above was stored directly, which sends no signal, so the set is announced
    // once for whichever branch ran.
    syncSeekingPanes();
}

void KVQNote::setSubjectFolderHook(SubjectFolderHook hook)
{
    m_subjectAutosave->setSubjectFolderHook(std::move(hook));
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
    // The pointer is stored before the flags are told, so they can already reach the counter.
    // paneWillClose goes in the reverse order.
    m_panes.fpv = counter;
    m_kind->pageCounterCame();
    syncSeekingPanes();
}

void KVQNote::canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(
    std::function<void(bool)> shouldClose)
{
    // The callback may run after the note has gone or closed; then shouldClose is not called at
    // all. When endTakeThen answers false the question is put at once below, which is why the
    // callback holds a copy of shouldClose and does not move it.
    const QPointer<KVQNote> self(this);
    if (m_video->endTakeThen([self, shouldClose] {
            if (self && !self->isClosed())
                self->MyDocument::canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(shouldClose);
        }))
        return;
    MyDocument::canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(std::move(shouldClose));
}

void KVQNote::finishReleasing()
{
    // Side panes are stopped while the note is still whole; the base class finishes the release
    // last.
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
        // The flags hear of it while fpv still points at the counter; only then is the pointer
        // cleared.
        m_kind->pageCounterWillGo();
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
    // The parts are gathered anew at each request, so a seek works with the present panes and
    // flags. A stored copy would keep pointing at panes that have since closed.
    seeking.setPartsSource([this] {
        NoteSeeking::Parts parts = m_panes.seekingParts(m_kind->showPageCounter(), m_kind->audioMode());
        parts.page = page();
        return parts;
    });
}

void KVQNote::setUpUniversalBrowsing()
{
    // A second call keeps the pane there is but repeats the mode and layout steps. From the
    // constructor m_window is still null, so only the pane itself is set up then.
    if (!m_panes.suv)
        m_panes.suv = makePane(NotePaneKind::Universal);
    if (!m_panes.suv)
        return;
    qCInfo(lcNote) << "universal pane made for" << autoSavePath();
    // A new pane knows nothing of earlier setMode calls, so it is given the current tool here.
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

NotePane *KVQNote::setUpBookPane()
{
    // Only makes the pane: unlike the browsing panes it gets no tool mode and no paneSetChanged is
    // sent, so a caller that needs either has to see to it. The same holds for setUpVideoPane.
    if (!m_panes.spv)
        m_panes.spv = makePane(NotePaneKind::Book);
    return m_panes.spv;
}

NotePane *KVQNote::setUpVideoPane()
{
    if (!m_panes.svv)
        m_panes.svv = makePane(NotePaneKind::Video);
    return m_panes.svv;
}

QString KVQNote::classPath() const
{
    const QString path = savePath();
    if (path.isEmpty())
        return {};
    // The folder directly around the file is the one tested, by what follows its last dot:
    // "/a/Bio.syllabindx/n.omfld" gives "/a/Bio.syllabindx", while a folder "Bio.syllabind.old"
    // has the suffix "old" and gives an empty path.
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

void KVQNote::setMode(NoteMode mode)
{
    // What is typed after a switch of tools is a step of its own.
    textStamping()->endTypingGroup();
    // Stored before the others are told, so a part that asks currentMode() while it is being told
    // gets the new tool.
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
    // hadPane must be taken before this line, since afterwards the note no longer knows that it
    // had a pane to take off the window.
    m_panes.forgetSidePanes();

    QString kind;
    QString suffix;
    // An address that is not a local file leaves the kind empty, and then the extension, kind and
    // kind-key steps below are all skipped.
    if (url.isLocalFile()) {
        suffix = QFileInfo(url.toLocalFile()).suffix();
        kind = kindForExtension(suffix);
    }
    if (kind == NoteKind::Linkery) {
        m_kind->setUniversalKind(true);
    } else if (kind == NoteKind::Omfld) {
        m_kind->setUniversalKind(false);
        m_kind->setAudioMode(true);
    }

    qCInfo(lcNote) << "Going to read from" << url;
    // The document reads a file as a note when its extension is the note's own; a kind word
    // inside a longer extension ("wharlow" for a web note) is read as a note all the same.
    if (!kind.isEmpty())
        setFileExtension(suffix);
    const bool ok = MyDocument::readFromURLOfTypeError(url, typeName, errorText);
    // The base class has read the file under its full suffix; the kind word takes over now,
    // whether or not the read succeeded.
    if (!kind.isEmpty())
        m_kind->setKind(kind);
    if (!ok) {
        // The earlier panes are already forgotten at this point, so listeners and the window must
        // hear of it even though nothing was loaded.
        syncSeekingPanes();
        if (hadPane && m_window)
            m_window->paneChanged();
        return false;
    }
    if (!kind.isEmpty())
        finishKVQLoad();
    syncSeekingPanes();
    // Reached with a pane before and none after the load; the window then has to drop the old one.
    if (hadPane && !m_panes.first() && m_window)
        m_window->paneChanged();
    addOpeningUndo();
    return true;
}

NoteKindKeys KVQNote::kindKeys()
{
    return NoteKindKeys(*this, [this] { syncSeekingPanes(); });
}

void KVQNote::finishKVQLoad()
{
    kindKeys().finishLoad();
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
    return kindKeys().restoreWindowPosition();
}

// ---------------------------------------------------------------------------------------------
// Saving

bool KVQNote::saveToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName,
                                                   int saveOperation, QString *errorText)
{
    // Asked before the save, while the note still has its old file URL to compare with.
    const bool leavesDraft = m_subjectAutosave->leavesDraft(saveOperation, url);
    // The subject's own saves (its draft, an import) tell the subject list themselves.
    const bool forSubject = !m_kind->assignedClass().isEmpty();
    if (!MyDocument::saveToURLOfTypeForSaveOperationError(url, typeName, saveOperation, errorText))
        return false;
    // Only a Save As that really ended at the requested URL goes on to the subject step; other
    // saves are complete here.
    if (saveOperation != SaveAs || fileURL() != url)
        return true;
    m_subjectAutosave->savedAs(url, leavesDraft, forSubject);
    return true;
}

bool KVQNote::executeSave(int saveOperation)
{
    // Held until the method returns, so the kind keys and the save that writes them form one step.
    // The autosave and menu calls below run under it as well, so take care with anything there
    // that locks the note again.
    QMutexLocker lock(&noteLock());
    kindKeys().writeKindKeys(saveOperation);
    const bool ok = MyDocument::executeSave(saveOperation);
    // Saved where the user chose: the subject of the request no longer applies. A save that
    // failed leaves the note untitled, so it keeps its subject.
    if (ok && saveOperation >= 0)
        m_kind->setAssignedClass({});
    // The timed autosave of an untitled subject note also brings it into its subject, once the
    // working folder holds the change.
    if (ok && saveOperation == AutosaveIntoWorkingFolder)
        m_subjectAutosave->workingFolderAutosaved();
    // A save can run on another thread, and the menus are touched only from the note's own. The
    // list is refreshed after a failed save too.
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
    // Only the last extension goes: "Bio/Week 3.draft.txt" becomes "Week 3.draft". A dot at
    // position 0 is not taken for an extension, so ".notes" survives to lose just its dot further
    // down.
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
    // One pass is not enough: "...." turns into ".." and only the second pass leaves ".".
    while (clean.contains(QLatin1String("..")))
        clean.replace(QLatin1String(".."), QLatin1String("."));
    clean = clean.trimmed();
    // Trimming after each dot catches mixed leads such as ". .a", which ends as "a".
    while (clean.startsWith(QLatin1Char('.')))
        clean = clean.mid(1).trimmed();
    // Room for " <n>.<extension>" within the usual 255-byte limit of a file name.
    constexpr int kMaxStemBytes = 180;
    // The limit counts UTF-8 bytes, not characters: 100 letters "é" take 200 bytes and are cut to
    // 90. chop removes one UTF-16 unit, so when it takes the second half of a pair, the first half
    // left at the end is removed as well.
    while (clean.toUtf8().size() > kMaxStemBytes) {
        clean.chop(1);
        if (!clean.isEmpty() && clean.back().isHighSurrogate())
            clean.chop(1);
    }
    // The cut may have ended just after a space, so the end is trimmed again.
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
        m_subjectAutosave->autosaveIntoAssignedClass(&subjectError);
    MyDocument::autosaveWithImplicitCancellabilityCompletionHandler(
        cancellable, [handler = std::move(handler), subjectError](const QString &error) {
            // The reason from MyDocument wins; the subject's is passed on only when the base
            // autosave reported none. It is captured by value because the handler may run after
            // this method has returned.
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
        // Without a pane, empty lists are sent on purpose: the menus would otherwise go on showing
        // those of the note that was in front before.
        m_menuHost->updateBookmarks(w ? w->bookmarks() : QVariantList());
        m_menuHost->updateClassBookmarks(bookmarks().classBookmarks());
        m_menuHost->setHistory(w ? w->historyList() : QVariantList());
    } else if (kind == NoteKind::Tonequill) {
        m_menuHost->audioBecameMain();
    } else if (kind == NoteKind::Reelquist) {
        m_menuHost->videoBecameMain();
    } else if (kind == NoteKind::Folianne) {
        if (m_kind->showPageCounter())
            m_menuHost->offlineBookBecameMain();
        else
            m_menuHost->bookBecameMain();
    } else if (m_kind->isWebKind()) {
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
    m_kind->setHideAudioControls(!m_kind->hideAudioControls());
}

float KVQNote::setPlaybackSpeed(const QString &title)
{
    if (!m_panes.svv)
        return MyDocument::setPlaybackSpeed(title);
    // The title is a percentage: "150" gives 1.5. Zero and negative numbers are refused with 0 as
    // the answer, and the pane keeps its rate.
    const float speed = float(menuTitleNumber(title)) / 100.0f;
    if (!(speed > 0.0f)) {
        qCWarning(lcNote) << "playback speed refused" << title;
        return 0.0f;
    }
    if (NoteVideoPane *v = ::video(m_panes.svv))
        v->setRate(speed);
    return speed;
}

void KVQNote::appendString(const QString &text)
{
    if (text.isEmpty())
        return;
    // Through the stamping routine, so every appended unit has its stamps like any other.
    const int end = int(plainText().size());
    // A length of 0 at the end of the text makes this a pure insertion: adding "cd" to "ab"
    // replaces nothing at position 2.
    textStamping()->replaceCharactersInRange(end, 0, text, QTextCharFormat());
    if (m_window)
        m_window->resizetmpv();
}
