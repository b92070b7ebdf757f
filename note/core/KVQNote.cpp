#include "KVQNote.h"

#include "BookmarkLists.h"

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
#include "NoteAudioBars.h"
#include "NoteBookmarks.h"
#include "NoteBookPane.h"
#include "NoteKind.h"
#include "NoteKindFlags.h"
#include "NoteKindKeys.h"
#include "NoteLog.h"
#include "NoteMenuHost.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "NoteSubjectAutosave.h"
#include "NoteTabsPane.h"
#include "NoteTransport.h"
#include "NoteUniversalCopy.h"
#include "NoteVideoPane.h"
#include "NoteWebPane.h"
#include "PropertyList.h"
#include "TextStamping.h"
#include "UserDefaults.h"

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
NoteWebPane *web(NotePane *pane)
{
    return paneRole<NoteWebPane>(pane);
}
NoteTabsPane *tabs(NotePane *pane)
{
    return paneRole<NoteTabsPane>(pane);
}

} // namespace

KVQNote::KVQNote(const KVQNoteRequest &request, QObject *parent)
    : MyDocument(parent), m_heldPanes(std::make_unique<NotePanes>()), m_panes(*m_heldPanes),
      m_importing(request.importing), m_assignedClass(request.assignedClass),
      m_kind(std::make_unique<NoteKindFlags>(*this)), m_bookmarks(std::make_unique<NoteBookmarks>(*this)),
      m_universalCopy(std::make_unique<NoteUniversalCopy>(*this))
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

void KVQNote::insertHighlightedText(const QString &text)
{
    int position = int(plainText().size());
    QTextCharFormat format;
    if (m_window) {
        if (const int end = m_window->textSelectionEnd(); end >= 0)
            position = end;
        format = m_window->typingFormat();
    }
    const int end = textStamping()->insertHighlightedText(text, position, format);
    if (m_window) {
        m_window->resizetmpv();
        m_window->placeCaretAt(end);
    }
}

void KVQNote::setPaneFactory(NotePaneFactory *factory)
{
    NotePanes::setFactory(factory);
}

NotePaneFactory *KVQNote::paneFactory()
{
    return NotePanes::factory();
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
    addBlankUndo();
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

QVariantList KVQNote::classBookmarks()
{
    const QString folder = classPath();
    if (folder.isEmpty()) {
        m_hasClassBookmarks = false;
        return {};
    }
    // A file another machine wrote that is not here yet: the subject commands wait for it. An
    // unreadable file shows as an empty list; adding to it reports it rather than replacing it.
    const BookmarkLists::Result stored = BookmarkLists::readSubjectBookmarks(folder);
    m_hasClassBookmarks = stored.status != BookmarkLists::Status::NotReady;
    return stored.list;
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
    if (m_audioBars)
        m_audioBars->showMode(mode);
    if (m_window)
        m_window->applyMode(mode);
}

void KVQNote::updateMode()
{
    // Before the first switch there is no mode to apply again.
    if (m_currentMode >= 0 && m_currentMode <= 4)
        setMode(m_currentMode);
}

void KVQNote::changeMode(int selectedSegment)
{
    if (selectedSegment >= 0 && selectedSegment <= 4)
        setMode(selectedSegment);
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
        m_menuHost->updateClassBookmarks(classBookmarks());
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
        m_menuHost->updateClassBookmarks(classBookmarks());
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
        m_menuHost->updateClassBookmarks(classBookmarks());
        m_menuHost->setHistory(w ? w->historyList() : QVariantList());
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

NoteCommandPanes KVQNote::commandPanes() const
{
    return m_panes.commandPanes(m_showPageCounter);
}

void KVQNote::performCommand(NoteCommand command)
{
    const NoteCommandDispatch to = dispatchNoteCommand(command, commandPanes());
    switch (to.target) {
    case NoteCommandTarget::PageCounter:
        // The counter never goes below page 0 itself; a paper book without its counter pane
        // has nothing to step.
        if (m_panes.fpv)
            m_panes.fpv->setCurrentTime(m_panes.fpv->currentTime() + to.step);
        break;
    case NoteCommandTarget::Video:
        if (to.step == 0) {
            if (NoteVideoPane *v = video(m_panes.svv))
                v->playPauseToggle();
        } else
            m_panes.svv->setCurrentTime(timecode() + to.step);
        break;
    case NoteCommandTarget::Book:
        m_panes.spv->setCurrentTime(timecode() + to.step);
        break;
    case NoteCommandTarget::Web:
        m_panes.swv->setCurrentTime(timecode() + to.step);
        break;
    case NoteCommandTarget::Universal:
        if (NoteTabsPane *t = tabs(m_panes.suv); t && to.step > 0)
            t->ffwdPressed();
        else if (t)
            t->rwdPressed();
        break;
    case NoteCommandTarget::Document:
        switch (command) {
        case NoteCommand::FfwdPressed:
            MyDocument::ffwdPressed();
            break;
        case NoteCommand::RwdPressed:
            MyDocument::rwdPressed();
            break;
        case NoteCommand::Ffwd3Pressed:
            MyDocument::ffwd3Pressed();
            break;
        case NoteCommand::Rwd3Pressed:
            MyDocument::rwd3Pressed();
            break;
        case NoteCommand::PlayMenuItem:
            MyDocument::playMenuItem();
            break;
        case NoteCommand::ForwardPage:
        case NoteCommand::BackwardPage:
            break;
        }
        break;
    case NoteCommandTarget::Nothing:
        break;
    }
}

void KVQNote::findInPDF()
{
    if (NoteBookPane *b = book(m_panes.spv))
        b->focusSearchField();
    if (NoteWebPane *w = web(m_panes.swv)) {
        w->showSearchField();
        w->focusSearchField();
    }
    if (NoteWebPane *w = web(m_panes.suv))
        w->showSearchField();
    if (NoteBookPane *b = book(m_panes.suv))
        b->findInPDF();
}

void KVQNote::printBook()
{
    // The book pane prints its PDF with highlights and ink, the web pane its shown page, the
    // universal pane its shown tab; each after its own print panel.
    for (NotePane *p : {m_panes.spv, m_panes.swv, m_panes.suv}) {
        if (NoteBookPane *b = book(p))
            b->printDocument();
    }
}

void KVQNote::zoomIn()
{
    for (NotePane *p : {m_panes.swv, m_panes.suv}) {
        if (NoteWebPane *w = web(p))
            w->zoomIn();
    }
}

void KVQNote::zoomOut()
{
    for (NotePane *p : {m_panes.swv, m_panes.suv}) {
        if (NoteWebPane *w = web(p))
            w->zoomOut();
    }
}

void KVQNote::forward()
{
    if (NoteWebPane *w = web(m_panes.swv))
        w->forward();
}

void KVQNote::back()
{
    if (NoteWebPane *w = web(m_panes.swv))
        w->back();
}

void KVQNote::exportVideo()
{
    if (NoteVideoPane *v = video(m_panes.svv))
        v->exportVideo();
}

void KVQNote::captureImage()
{
    if (m_window)
        m_window->importPhotoFromVideo();
}

void KVQNote::performFindPanelAction(int action)
{
    if (m_state != 1)
        setMode(1);
    if (m_window)
        m_window->performFindPanelAction(action);
}

void KVQNote::hideVolume()
{
    m_hideAudioControls = !m_hideAudioControls;
    relayoutTwice();
}

void KVQNote::toggleShowPageCounter()
{
    m_showPageCounter = !m_showPageCounter;
    syncSeekingPanes();
    relayoutTwice();
    // The margin shows pages in both directions.
    m_bookMode = true;
    if (m_window)
        m_window->setBookMode(true);
}

void KVQNote::automaticallyAddSelectedTextToNotes()
{
    UserDefaults &ud = defaults();
    const QString key = QStringLiteral("automaticallyCopy");
    ud.setIntegerForKey(ud.integerForKey(key) != 0 ? 0 : 1, key);
}

void KVQNote::resetWidthMatchingPreference()
{
    UserDefaults &ud = defaults();
    const QString key = QStringLiteral("matchWidths");
    if (!ud.contains(key)) {
        ud.setIntegerForKey(1000, key);
        return;
    }
    const qint64 value = ud.integerForKey(key);
    if (value == 1000)
        ud.setIntegerForKey(1001, key);
    else if (value == 1001)
        ud.setIntegerForKey(1000, key);
    else
        ud.removeObjectForKey(key);
}

void KVQNote::setPlaybackSpeed(const QString &title)
{
    if (!m_panes.svv) {
        MyDocument::setPlaybackSpeed(title);
        return;
    }
    const float speed = float(menuTitleNumber(title)) / 100.0f;
    if (!(speed > 0.0f)) {
        qCWarning(lcNote) << "playback speed refused" << title;
        return;
    }
    m_playbackSpeed = speed;
    if (NoteVideoPane *v = video(m_panes.svv))
        v->setRate(m_playbackSpeed);
}

void KVQNote::changeColor(const QColor &color)
{
    for (NotePane *p : {m_panes.spv, m_panes.suv}) {
        if (NoteBookPane *b = book(p))
            b->setDrawingColor(color);
    }
}

void KVQNote::brushChange(double lineWidth)
{
    for (NotePane *p : {m_panes.spv, m_panes.suv}) {
        if (NoteBookPane *b = book(p))
            b->setLineWidth(lineWidth);
    }
}

void KVQNote::changeDrawingMode(int inkTool)
{
    for (NotePane *p : {m_panes.spv, m_panes.suv}) {
        if (NoteBookPane *b = book(p))
            b->setInkTool(inkTool);
    }
}

void KVQNote::boundsDidChangeNotification(double distanceFromPageBottom, bool printing)
{
    if (seeking()->ignoreScrolling())
        return;
    seeking()->userDidScroll();
    if (distanceFromPageBottom > kEndlineReach || printing || (m_state != 2 && m_state != 4))
        return;
    if (m_lastEndlineAdded.isValid() && m_lastEndlineAdded.elapsed() <= kEndlineIntervalMs)
        return;
    addSomeEndlines();
    m_lastEndlineAdded.start();
}

QString KVQNote::clock(bool textMode, int location, int length)
{
    if (textMode && length > 0) {
        textStamping()->restampRange(location, length, m_panes.suv != nullptr);
        return {};
    }
    using Kind = TextStamping::RestampKind;
    Kind kind = Kind::None;
    if (m_panes.suv || m_panes.swv)
        kind = Kind::Website;
    else if (m_panes.spv)
        kind = Kind::Page;
    else if (m_audioMode || m_panes.svv)
        kind = Kind::Time;
    return TextStamping::restampExplanation(kind);
}

void KVQNote::symbol()
{
    setMode(1);
    if (m_window)
        m_window->showCharacterPanel();
    const QString key = QStringLiteral("sawSymbolInserter");
    if (!defaults().contains(key)) {
        // Written before the hint shows, so a second note never shows it again.
        defaults().setIntegerForKey(1, key);
        if (m_window)
            m_window->showAlert(tr("Click on a symbol to insert it. To add characters to a table, paste them "
                                   "into the Edit box and hit return."));
    }
}

void KVQNote::showSystemTimeToggle()
{
    setShowSystemTime(!m_showSystemTime);
    qCInfo(lcNote) << "Playtext is showing system time?" << m_showSystemTime;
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

// ---------------------------------------------------------------------------------------------
// Menu validation

NoteMenuState KVQNote::menuState() const
{
    auto *self = const_cast<KVQNote *>(this);
    NoteMenuState s;
    s.wasPlainText = wasPlainText();
    s.amplifying = self->transport()->amplifying();
    s.recording = isRecording();
    s.seekOffset = self->seeking()->seekOffset();
    s.playbackSpeed = m_playbackSpeed;
    s.hasSavedFile = !TARSaveFileURL().isEmpty();
    s.mode = m_currentMode;
    s.showSystemTime = m_showSystemTime;
    s.automaticallyCopy = defaults().integerForKey(QStringLiteral("automaticallyCopy")) != 0;
    s.universalPane = m_panes.suv;
    s.universalURL = web(m_panes.suv) ? web(m_panes.suv)->currentURL() : QString();
    s.webPane = m_panes.swv;
    s.webURL = web(m_panes.swv) ? web(m_panes.swv)->currentURL() : QString();
    s.videoPane = m_panes.svv;
    s.videoRecordMode = video(m_panes.svv) && video(m_panes.svv)->recordMode();
    s.hasClassBookmarks = m_hasClassBookmarks;
    s.classPath = classPath();
    s.hideAudioControls = m_hideAudioControls;
    s.showPageCounter = m_showPageCounter;
    if (defaults().contains(QStringLiteral("matchWidths")))
        s.matchWidths = defaults().integerForKey(QStringLiteral("matchWidths"));
    return s;
}

NoteMenuAnswer KVQNote::validateMenuItem(const QString &actionName, const QString &itemTitle,
                                         const NoteMenuState &state) const
{
    qCDebug(lcNote) << "Asked to validate" << itemTitle;
    // The universal copy (KVQNoteUniversalCopy.cpp) asks the note itself.
    if (actionName == QLatin1String("createUniversalCopy:")) {
        NoteMenuAnswer answer;
        answer.enabled = canCreateUniversalCopy();
        return answer;
    }
    return validateNoteMenuItem(actionName, itemTitle, state);
}
