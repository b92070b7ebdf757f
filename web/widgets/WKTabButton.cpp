/*
 * Runs a browser tab that shows either a web page or a PDF viewer in its place; m_spv tells which.
 * Main-frame navigations pass through navigationChoice(), which hands PDF addresses to showPDF():
 * a local file opens at once, a web one is fetched first, and clearSPV() brings the page back. The
 * tab keeps its own history beside the engine's. Steps and restores set m_expectedNext before they
 * load, so that the arriving address is not recorded as a new visit. Link commands act on the
 * targets last set for the context menu.
 */
#include "WKTabButton.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <algorithm>
#include <cmath>
#include <optional>

#include "BookmarkLists.h"
#include "DroppableWKWebView.h"
#include "KVQNote.h"
#include "NoteMenuHost.h"
#include "SimplePDFView.h"
#include "SimpleWKWebView.h"
#include "TabHistory.h"
#include "UserDefaults.h"
#include "WebAddress.h"
#include "WebDownloads.h"
#include "WebLog.h"

namespace {

const QString kURL = QStringLiteral("URL");
const QString kTitle = QStringLiteral("title");
const QString kDirection = QStringLiteral("direction");
// The piece of path by which relinkedEntry() recognises stored addresses whose files are now
// looked for in the note's current folder.
const QString kOldWorkingFolder = QStringLiteral("com.Quorvane.Wharlow/TemporaryFiles");

// Holds the replacement for the save dialog; while it is empty, basicDownloadIsImage() uses the
// ordinary file dialog.
std::function<QString(const QString &)> &savePanel()
{
    static std::function<QString(const QString &)> panel;
    return panel;
}

// Looks at the path alone: "/a.PDF?x=1" counts as a PDF, "/view?file=a.pdf" does not.
bool isPDFAddress(const QUrl &url)
{
    return QFileInfo(url.path()).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

// Entries of a stored list; false when the value or an entry has the wrong type.
bool readEntries(const QVariantMap &record, const QString &key, QVariantList *entries)
{
    // A missing list is valid and leaves entries empty.
    if (!record.contains(key))
        return true;
    const QVariant value = record.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    // Entries read before a bad one stay in the output, so a caller has to drop the list when this
    // returns false, as loadRepresentation() does.
    for (const QVariant &v : value.toList()) {
        if (v.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap entry = v.toMap();
        // The address must be a string; a title is not checked here.
        if (entry.value(kURL).typeId() != QMetaType::QString)
            return false;
        *entries << entry;
    }
    return true;
}

// A history item as an entry: {"URL"}, with "title" when it has one.
QVariantMap entryOf(const HistoryItemRecord &item)
{
    QVariantMap entry{{kURL, item.url}};
    if (!item.title.isEmpty())
        entry.insert(kTitle, item.title);
    return entry;
}

// Seconds since 1 January 2001, as history items store their visits.
double referenceSecondsNow()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Milliseconds are divided as a double to keep the fraction: one and a half seconds past the
    // reference gives 1.5.
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

} // namespace

WKTabButton::WKTabButton(SimpleWKWebView *owner, QWidget *parent)
    : TabButton(false, parent), m_wkOwner(owner), m_ownerObject(owner)
{
    setOwner(owner);
    initPage();
    QWebEnginePage *p = page();
    // Pages shown from the note's folder may not read other local files or the web through it.
    p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    p->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    connect(p, &QWebEnginePage::loadFinished, this, &WKTabButton::pageLoadFinished);
    connect(p, &QWebEnginePage::iconChanged, this, [this](const QIcon &icon) {
        // A null icon is ignored, so the last icon stays; paintEvent() stops drawing it once the
        // host differs.
        if (!icon.isNull())
            setIconForURL(icon.pixmap(32, 32).toImage(), WebAddress::hostOf(url()));
    });
    // The page asked to close itself; the pane removes the tab, as it may have to choose another
    // one.
    connect(p, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_wkOwner)
            m_wkOwner->removeTab(this);
    });
}

WKTabButton::~WKTabButton()
{
    // Aborting emits finished, whose handler in showPDF() uses this tab. It therefore has to
    // happen here, while the members still exist.
    if (m_fetch)
        m_fetch->abort();
    // Tabs left to the pane's widgets are deleted with them, after the pane itself has gone.
    clearSPV(qobject_cast<SimpleWKWebView *>(m_ownerObject.data()) != nullptr);
}

PageWebView *WKTabButton::makeWebView(QWidget *parent)
{
    return new DroppableWKWebView(this, parent);
}

// The cast holds because makeWebView() creates this type; a change there has to be matched here.
DroppableWKWebView *WKTabButton::droppableWebView() const
{
    return static_cast<DroppableWKWebView *>(webView());
}

// Empty when there is no pane or no note; callers take that to mean that no folder exists.
QString WKTabButton::workingFolder() const
{
    KVQNote *note = m_wkOwner ? m_wkOwner->owner() : nullptr;
    return note ? note->autoSavePath() : QString();
}

bool WKTabButton::isInWorkingFolder(const QUrl &url) const
{
    const QString folder = workingFolder();
    if (folder.isEmpty() || !url.isLocalFile() ||
        !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return false;
    // Canonical paths resolve links and "..", so a link inside the folder that leads out of it
    // does not count. They are empty for files that do not exist.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The added slash keeps "/n/work2/a" from matching the folder "/n/work".
    return !root.isEmpty() && !path.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

TabButton::NavigationChoice WKTabButton::navigationChoice(const QUrl &url, bool isMainFrame)
{
    // Frames inside a page never replace the tab's document, so they get the ordinary rules.
    if (!isMainFrame)
        return NavigationChoice::Default;
    if (isPDFAddress(url) && (url.scheme() == QLatin1String("http") ||
                              url.scheme() == QLatin1String("https") || isInWorkingFolder(url))) {
        // The tab shows the PDF itself and the engine's navigation is refused. A local PDF outside
        // the note's folder does not get here and falls through to the ordinary rules.
        showPDF(url);
        return NavigationChoice::Handled;
    }
    // An "about" address leaves a shown PDF in place; other main-frame addresses take it down
    // before the page loads.
    if (url.scheme() != QLatin1String("about"))
        clearSPV();
    // Copies of dropped files live in the note's folder; no other file is opened as a page.
    if (isInWorkingFolder(url))
        return NavigationChoice::Allow;
    return NavigationChoice::Default;
}

QString WKTabButton::shownDocumentURL() const
{
    return m_spv ? m_pdfURL.toString() : QString();
}

QString WKTabButton::shownDocumentTitle() const
{
    return m_spv ? QFileInfo(m_pdfURL.path()).fileName() : QString();
}

// ---------------------------------------------------------------------------------------------
// Loading and the tab's own history

void WKTabButton::setURL(const QString &address)
{
    QString target = address;
    const QUrl asked(address);
    const QString folder = workingFolder();
    if (asked.isLocalFile() && !folder.isEmpty()) {
        const QString name = QFileInfo(asked.toLocalFile()).fileName();
        if (!name.isEmpty())
            target = QUrl::fromLocalFile(QDir(folder).filePath(name)).toString();
    }
    TabButton::setURL(target);
}

void WKTabButton::goToHistoryItem(const QVariantMap &entry)
{
    loadRequest(QUrl(entry.value(kURL).toString()));
}

// Nearest first: for A, B, C with C current the result is B, A, so the entry n steps back is at n
// - 1. Without a current item the loop does not run.
QVariantList WKTabButton::backEntries() const
{
    QVariantList entries;
    const TabHistory &list = history();
    for (int i = list.currentIndex() - 1; i >= 0; --i)
        entries << entryOf(list.at(i));
    return entries;
}

QVariantList WKTabButton::forwardEntries() const
{
    QVariantList entries;
    const TabHistory &list = history();
    // With no current item the index is -1, and the loop would otherwise list the whole history as
    // lying ahead.
    if (list.currentIndex() >= 0)
        for (int i = list.currentIndex() + 1; i < list.count(); ++i)
            entries << entryOf(list.at(i));
    return entries;
}

QVariantMap WKTabButton::currentEntry() const
{
    const HistoryItemRecord *current = history().currentItem();
    return current ? entryOf(*current) : QVariantMap();
}

void WKTabButton::historyChanged()
{
    if (m_wkOwner)
        m_wkOwner->browser()->updateForwardBackButtons();
}

void WKTabButton::shiftBackForwardLists(int n)
{
    TabHistory &list = mutableHistory();
    // Stops at the ends: index 1 of 4 items moved by 5 lands on 3. The test for a current item
    // also keeps an empty list away from clamp(), which needs its upper bound to be no less than
    // the lower.
    if (list.currentIndex() >= 0)
        list.goToIndex(std::clamp(list.currentIndex() + n, 0, list.count() - 1));
    historyChanged();
}

void WKTabButton::goForward(int n)
{
    const QVariantList entries = forwardEntries();
    if (n < 1 || entries.size() < n)
        return;
    // The entry is copied before anything moves. Then comes the mark, then the load, and the tab's
    // own index shifts last.
    const QVariantMap entry = entries.at(n - 1).toMap();
    stepTaken();
    // Set before the load starts, so that recordAddress() or showPDF() takes what arrives for this
    // step and adds no visit.
    m_expectedNext = entry;
    m_expectedNext.insert(kDirection, 1);
    QWebEngineHistory *own = page() ? page()->history() : nullptr;
    const QList<QWebEngineHistoryItem> ahead = own ? own->forwardItems(n) : QList<QWebEngineHistoryItem>();
    // The two histories can differ, since PDFs shown by the tab never enter the engine's. The
    // engine's item is used only if it has the expected address; otherwise the address is loaded
    // afresh.
    if (!m_spv && ahead.size() >= n && ahead.at(n - 1).url().toString() == entry.value(kURL).toString()) {
        clearSPV();
        own->goToItem(ahead.at(n - 1));
    } else {
        goToHistoryItem(entry);
    }
    shiftBackForwardLists(n);
}

void WKTabButton::goBack(int n)
{
    const QVariantList behind = backEntries();
    if (n < 1 || behind.size() < n)
        return;
    const QVariantMap entry = behind.at(n - 1).toMap();
    // Same order as in goForward(): mark, load, then shift, with a negative direction.
    stepTaken();
    m_expectedNext = entry;
    m_expectedNext.insert(kDirection, -1);
    QWebEngineHistory *own = page() ? page()->history() : nullptr;
    // The engine lists the items behind the page oldest first.
    const QList<QWebEngineHistoryItem> items = own ? own->backItems(n) : QList<QWebEngineHistoryItem>();
    // With A, B, C behind the page and n = 2 the engine returns B, C, so the item wanted is at 2 -
    // 2 = 0, which is B.
    if (!m_spv && items.size() >= n &&
        items.at(items.size() - n).url().toString() == entry.value(kURL).toString()) {
        clearSPV();
        own->goToItem(items.at(items.size() - n));
    } else {
        goToHistoryItem(entry);
    }
    shiftBackForwardLists(-n);
}

void WKTabButton::forward()
{
    goForward(1);
}

void WKTabButton::backward()
{
    goBack(1);
}

void WKTabButton::recordAddress(const QString &address)
{
    // While a mark is set the arriving address is already in the history and must not be added
    // again.
    if (!m_expectedNext.isEmpty()) {
        // A history step (direction ±1) has arrived; a restored page keeps its mark until its load
        // ends.
        if (m_expectedNext.value(kDirection).toInt() != 0)
            m_expectedNext.clear();
    } else if (!firstLoadedPage()) {
        QString trimmed = address;
        if (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        const QString shown = currentEntry().value(kURL).toString();
        if (shown != address && shown != trimmed) {
            const QString t = title();
            // A title that merely repeats the address is stored as empty, and entryOf() then
            // leaves it out.
            mutableHistory().visit(address, t != address ? t : QString(), referenceSecondsNow());
        }
    }
}

void WKTabButton::pageLoadFinished(bool)
{
    update();
    // Cleared whether or not the load succeeded; a mark left by a failed step would swallow the
    // next real visit.
    m_expectedNext.clear();
}

// ---------------------------------------------------------------------------------------------
// PDF addresses

void WKTabButton::showPDF(const QUrl &url)
{
    clearSPV();
    // This is a history step or a restore, so no visit is added. The mark is cleared here because
    // the engine's load was refused and cannot be relied on to clear it.
    if (!m_expectedNext.isEmpty()) {
        m_expectedNext.clear();
    } else {
        mutableHistory().visit(url.toString(), QFileInfo(url.path()).fileName(), referenceSecondsNow());
        historyChanged();
        if (m_wkOwner)
            m_wkOwner->addURLToListTitleForTab(url.toString(), QFileInfo(url.path()).fileName(), this);
    }
    if (url.isLocalFile()) {
        openPDFFile(url.toLocalFile(), url);
        return;
    }
    // A PDF on the web is fetched into a private folder of the tab and shown from there.
    if (m_fetch)
        m_fetch->abort();
    // The folder is kept for the tab's later fetches; QTemporaryDir removes it with its contents
    // when the tab goes.
    if (!m_fetchFolder || !m_fetchFolder->isValid())
        m_fetchFolder = std::make_unique<QTemporaryDir>();
    // Each fetch reuses this one name. The earlier fetch has to be aborted before the file is
    // opened, because its finished handler removes the same path and would take the new file with
    // it.
    const QString path = QDir(m_fetchFolder->path()).filePath(QStringLiteral("shown.pdf"));
    // Shared by the two handlers below, so the file object lives as long as their connections do.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcWeb) << "cannot keep a fetched PDF in" << path << file->errorString();
        emit pdfShown(false);
        return;
    }
    QNetworkRequest request(url);
    // Redirects are followed, except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    m_fetch = reply;
    // Data goes to disk as it arrives instead of piling up in memory. A failed write or a file
    // over the limit aborts the reply, which ends in the finished handler with an error. The size
    // is tested after writing, so the file can pass the limit by one piece.
    connect(reply, &QNetworkReply::readyRead, this, [reply, file] {
        if (file->isOpen() && file->write(reply->readAll()) < 0)
            reply->abort();
        if (file->size() > kMaxFetchedPDFBytes) {
            qCWarning(lcWeb) << "a fetched PDF is larger than" << kMaxFetchedPDFBytes << "bytes; stopped";
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, path, url] {
        reply->deleteLater();
        // A newer fetch may have taken the member over, and its pointer must stay.
        if (m_fetch == reply)
            m_fetch = nullptr;
        // Takes what arrived after the last readyRead; the file is closed before the viewer opens
        // it by path.
        if (file->isOpen())
            file->write(reply->readAll());
        file->close();
        // An aborted fetch ends here too: the partial file is removed and pdfShown(false) goes
        // out.
        if (reply->error() != QNetworkReply::NoError) {
            qCWarning(lcWeb) << "Did fail load with error:" << reply->errorString() << url;
            QFile::remove(path);
            emit pdfShown(false);
            return;
        }
        openPDFFile(path, url);
    });
}

void WKTabButton::setResident()
{
    if (m_spv)
        m_spv->setIsResidentInTab(true);
}

// Puts a viewer in the layout in place of the web view, which is hidden and not deleted, so
// clearSPV() can show it again. path is the file read; shownAs is the address that the tab reports
// for it.
void WKTabButton::openPDFFile(const QString &path, const QUrl &shownAs)
{
    clearSPV();
    KVQNote *note = m_wkOwner ? m_wkOwner->owner() : nullptr;
    auto *spv = new SimplePDFView(note, view());
    spv->setNoteMode(NoteMode::Text);
    spv->setIsResidentInTab(true);
    m_pdfURL = shownAs;
    m_spv = spv;
    webView()->hide();
    view()->layout()->addWidget(spv);
    spv->show();
    // The book opens in a helper first: it is shown, or reported in the pane, when that answers.
    connect(spv, &SimplePDFView::bookOpened, this, [this, spv](bool opened) {
        // A viewer that has been replaced in the meantime may still answer; its result is not
        // reported.
        if (spv == m_spv)
            emit pdfShown(opened);
    });
    const bool ok = spv->openFile(path);
    // The page a position asked for while the PDF was on its way; taken when the book is shown.
    const double page = takeScrollOnLoad();
    if (ok && page > 0.0)
        spv->setCurrentTime(page);
    if (m_wkOwner) {
        m_wkOwner->addURLToListTitleForTab(shownAs.toString(), QFileInfo(shownAs.path()).fileName(), this);
        // The tab is current already, but what it shows has changed from a page to a PDF, so the
        // pane is asked to take it up again.
        if (m_wkOwner->currentTab() == this)
            m_wkOwner->makeCurrentTab(this);
    }
    update();
    // An immediate failure is reported here; otherwise the report comes with bookOpened.
    if (!ok)
        emit pdfShown(false);
}

void WKTabButton::clearSPV(bool ownerWhole)
{
    if (!m_spv)
        return;
    SimplePDFView *spv = m_spv;
    // Forgotten before the pane is called, so that during updateResidentStrip() the tab already
    // counts as showing no PDF.
    m_spv = nullptr;
    m_pdfURL.clear();
    spv->endTimer();
    spv->hide();
    // The destructor passes false once the pane's own destructor has run: its qobject_cast then
    // gives null, and the pane's browser() must no longer be called.
    if (ownerWhole && m_wkOwner && m_wkOwner->currentTab() == this)
        m_wkOwner->browser()->updateResidentStrip(); // the pane takes back the PDF's strip
    // Deletion waits for the event loop, so the viewer may still be in the middle of a call when
    // it is dropped.
    spv->deleteLater();
    if (webView())
        webView()->show();
}

// ---------------------------------------------------------------------------------------------
// Stored form

QVariantMap WKTabButton::representation() const
{
    // Both lists are stored nearest first, the order loadRepresentation() expects. "current" is
    // left out when there is no current item.
    QVariantMap record{{QStringLiteral("backList"), backEntries()},
                       {QStringLiteral("forwardList"), forwardEntries()}};
    if (const QVariantMap current = currentEntry(); !current.isEmpty())
        record.insert(QStringLiteral("current"), current);
    return record;
}

QVariantMap WKTabButton::relinkedEntry(const QVariantMap &entry, const QString &folder)
{
    const QString address = entry.value(kURL).toString();
    if (folder.isEmpty() || !address.contains(kOldWorkingFolder))
        return entry;
    // Just the file name survives: an address ending in "/a.png" becomes a.png in the given
    // folder. The entry's other values, such as its title, are kept.
    const QString name = QFileInfo(QUrl(address).path()).fileName();
    if (name.isEmpty())
        return entry;
    QVariantMap relinked = entry;
    relinked.insert(kURL, QUrl::fromLocalFile(QDir(folder).filePath(name)).toString());
    return relinked;
}

bool WKTabButton::loadRepresentation(const QVariantMap &record)
{
    // The record is read into locals, and the tab's history is touched only after the last check,
    // so a bad record returns false and leaves the tab as it was.
    QVariantList back;
    QVariantList ahead;
    QVariantMap current;
    if (record.contains(QStringLiteral("backForwardsList"))) {
        // The older form: one list and the index of the current item.
        TabHistory older;
        if (!older.initWithRepresentation(record))
            return false;
        for (int i = 0; i < older.count(); ++i) {
            QVariantMap entry{{kURL, older.at(i).url}};
            if (!older.at(i).title.isEmpty())
                entry.insert(kTitle, older.at(i).title);
            // Prepending turns the old order into nearest first: A, B, C, D at index 2 gives back
            // B, A, then current C and ahead D.
            if (i < older.currentIndex())
                back.prepend(entry);
            else if (i == older.currentIndex())
                current = entry;
            else
                ahead << entry;
        }
    } else {
        if (!readEntries(record, QStringLiteral("backList"), &back) ||
            !readEntries(record, QStringLiteral("forwardList"), &ahead))
            return false;
        if (record.contains(QStringLiteral("current"))) {
            const QVariant c = record.value(QStringLiteral("current"));
            // A missing current entry is accepted, but one without a string address makes the
            // whole record invalid.
            if (c.typeId() != QMetaType::QVariantMap || c.toMap().value(kURL).typeId() != QMetaType::QString)
                return false;
            current = c.toMap();
        }
    }
    // Addresses are moved to the note's folder before the lists are joined, so the tab's own
    // entries are not rewritten.
    const QString folder = workingFolder();
    for (QVariant &v : back)
        v = relinkedEntry(v.toMap(), folder);
    for (QVariant &v : ahead)
        v = relinkedEntry(v.toMap(), folder);
    if (!current.isEmpty())
        current = relinkedEntry(current, folder);

    // After the entries the tab has: a record without a current entry keeps the tab's.
    back = backEntries() + back;
    ahead = forwardEntries() + ahead;
    // Remembered before current is filled from the tab, because only an entry that came with the
    // record is to be loaded.
    const bool loads = !current.isEmpty();
    if (!loads)
        current = currentEntry();
    QVariantMap combined{{QStringLiteral("backList"), back}, {QStringLiteral("forwardList"), ahead}};
    if (!current.isEmpty())
        combined.insert(QStringLiteral("current"), current);
    TabHistory restored;
    if (!restored.initWithRepresentation(combined))
        return false;
    // Only the lists have grown; the page shown stays and nothing is loaded.
    if (!loads) {
        mutableHistory() = restored;
        historyChanged();
        return true;
    }
    // Marked before the load starts: the page that comes is this entry, not a new visit.
    m_expectedNext = {{kURL, current.value(kURL)}};
    // Restored as the base tab restores a page (not reported as visited).
    restoreHistory(restored);
    // The mark set above has no direction, so recordAddress() keeps it through redirects until
    // pageLoadFinished() clears it.
    historyChanged();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Position

double WKTabButton::getCurrentTimecode() const
{
    // The number is the viewer's own position while a PDF is shown and the base tab's value
    // otherwise; setCurrentTimecode() makes the same split.
    if (m_spv)
        return m_spv->currentTime();
    return TabButton::getCurrentTimecode();
}

void WKTabButton::setCurrentTimecode(double fraction)
{
    // Tested first: during a fetch there is no viewer yet, and without this the page underneath
    // would be moved instead.
    if (m_fetch) {
        // The PDF on its way turns to this page once it is shown.
        setLoadScrollPoint(fraction);
        return;
    }
    if (m_spv) {
        m_spv->setCurrentTime(fraction);
        return;
    }
    TabButton::setCurrentTimecode(fraction);
}

// ---------------------------------------------------------------------------------------------
// The page's video

void WKTabButton::runJSCompletionHandler(const QString &script, std::function<void(const QVariant &)> handler)
{
    // The handler is still called, with an invalid value, so that whoever waits for the answer
    // gets one.
    if (!page()) {
        if (handler)
            handler(QVariant());
        return;
    }
    // Always the main frame: Qt 6.4 has no way to run a script in one chosen sub-frame.
    runScript(script, std::move(handler));
}

void WKTabButton::stepVideo(double delta)
{
    // The time arrives later through the callback, and without one nothing happens. Going back 10
    // from second 4 gives 0, not -6; no upper end is applied here.
    askVideoTime([this, delta](std::optional<double> now) {
        if (now)
            showVideoTime(std::max(0.0, *now + delta));
    });
}

void WKTabButton::advanceWebVideo()
{
    stepVideo(10.0);
}

void WKTabButton::rewindWebVideo()
{
    stepVideo(-10.0);
}

void WKTabButton::pausePlayWebVideo()
{
    runJSCompletionHandler(QStringLiteral("(function(){var v=document.getElementsByTagName('video')[0];"
                                          "if(v.paused){v.play();}else{v.pause();}})();"),
                           {});
}

void WKTabButton::showNoVideoAlert()
{
    // The newer pane keeps its own answer.
    showNoVideoAlertUnlessBlocked(QStringLiteral("ShowNoVideoAlert0"));
}

// ---------------------------------------------------------------------------------------------
// Links, images and downloads

void WKTabButton::setContextTargets(const QString &link, const QString &imageSource)
{
    // Kept until the next call, since the menu commands that use them run later.
    m_lastLink = link;
    m_overSrc = imageSource;
}

bool WKTabButton::hasDownloadHref() const
{
    return !m_lastLink.isEmpty() || !overLink().isEmpty();
}

bool WKTabButton::hasDownloadSrc() const
{
    return !m_overSrc.isEmpty();
}

void WKTabButton::downloadHref()
{
    // The link from the context menu wins; the link under the pointer is used when there is none.
    basicDownloadIsImage(m_lastLink.isEmpty() ? overLink() : m_lastLink, false);
}

void WKTabButton::downloadImage()
{
    basicDownloadIsImage(m_overSrc, true);
}

QString WKTabButton::proposedDownloadName(const QString &address)
{
    const QUrl url(address);
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QString name = path.section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        name = url.host();
    // The real query is not part of the path, but an encoded one is decoded into it: "cat.jpg%3Fx"
    // arrives as "cat.jpg?x" and is cut at 7 to "cat.jpg". Names without a dot, or starting with
    // one, are not cut.
    const int dot = int(name.indexOf(QLatin1Char('.')));
    const int question = int(name.indexOf(QLatin1Char('?'), std::max(dot, 0)));
    if (dot > 0 && question > dot)
        name.truncate(question);
    return name;
}

// Applies to all tabs; an empty function brings the file dialog back.
void WKTabButton::setSavePanel(std::function<QString(const QString &)> panel)
{
    savePanel() = std::move(panel);
}

void WKTabButton::basicDownloadIsImage(const QString &address, bool isImage)
{
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid() || !page())
        return;
    const QString proposed = proposedDownloadName(address);
    QString chosen =
        savePanel() ? savePanel()(proposed) : QFileDialog::getSaveFileName(window(), tr("Save"), proposed);
    // An empty name means that the user cancelled.
    if (chosen.isEmpty())
        return;
    // An image name typed without an extension gets one, so "photo" becomes "photo.jpg"; other
    // downloads keep the name as typed.
    if (isImage && QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".jpg");
    // Registered before the download is requested, so the chosen path is already known when the
    // download comes up.
    WebDownloads::expectDownloadTo(url, chosen);
    page()->download(url, QFileInfo(chosen).fileName());
}

void WKTabButton::downloadLink()
{
    // Unlike downloadHref() this does not fall back to the link under the pointer; an empty link
    // ends in the check of basicDownloadIsImage().
    basicDownloadIsImage(m_lastLink, false);
}

void WKTabButton::newTabForLink()
{
    if (m_wkOwner && !m_lastLink.isEmpty())
        m_wkOwner->newTabForRequest(QUrl(m_lastLink));
}

void WKTabButton::bookmarkLink()
{
    if (!m_wkOwner || m_lastLink.isEmpty())
        return;
    // The list is extended locally and handed back whole, then the same list goes to the menus so
    // that both agree.
    QVariantList list = m_wkOwner->bookmarks();
    list << BookmarkLists::entry(m_lastLink, m_lastLink);
    m_wkOwner->setBookmarks(list);
    KVQNote *note = m_wkOwner->owner();
    if (note && note->menuHost())
        note->menuHost()->updateBookmarks(list);
}

void WKTabButton::globalBookmarkLink()
{
    if (m_lastLink.isEmpty())
        return;
    const QVariantMap entry = BookmarkLists::entry(m_lastLink, m_lastLink);
    QString reason;
    // The lambda holds entry by reference, so it has to run before this call returns. On failure
    // the menus are not told, as there is nothing new to show.
    if (!BookmarkLists::changeGlobalBookmarks(
            UserDefaults::standard(), [&entry](QVariantList &list) { list << entry; }, nullptr, &reason)) {
        qCWarning(lcWeb) << "could not add a global bookmark" << reason;
        return;
    }
    KVQNote *note = m_wkOwner ? m_wkOwner->owner() : nullptr;
    if (note && note->menuHost())
        note->menuHost()->updateGlobalBookmarks();
}

void WKTabButton::copyLink()
{
    if (m_lastLink.isEmpty())
        return;
    auto *mime = new QMimeData;
    // Offered both as text and as a URL, so text fields and programs that take links can each
    // paste it. The clipboard takes ownership of the object.
    mime->setText(m_lastLink);
    mime->setUrls({QUrl(m_lastLink)});
    QApplication::clipboard()->setMimeData(mime);
}

// ---------------------------------------------------------------------------------------------
// Selected text

bool WKTabButton::mouseReleasedInPage()
{
    if (!page())
        return false;
    const QString text = page()->selectedText();
    // A click that leaves the selection unchanged is not reported. Clearing the selection is a
    // change and passes on an empty text, after which selecting the same words again counts as
    // new.
    if (text == m_lastSelectedText)
        return false;
    m_lastSelectedText = text;
    textWasSelected(text);
    return true;
}

void WKTabButton::textWasSelected(const QString &text)
{
    m_lastSelection = text;
    UserDefaults &defaults = UserDefaults::standard();
    // Asked only while no answer is stored. Both answers are stored below, so the question does
    // not come back.
    if (!text.isEmpty() && !defaults.contains(QStringLiteral("automaticallyCopy"))) {
        auto *box =
            new QMessageBox(QMessageBox::Question, tr("Selected text"),
                            tr("Do you want to automatically copy any text selected in the browser into "
                               "your notes?"),
                            QMessageBox::NoButton, window());
        box->setInformativeText(tr("This can be turned on and off in the Browser menu."));
        box->setTextFormat(Qt::PlainText);
        QPushButton *copy = box->addButton(tr("Automatically Copy"), QMessageBox::AcceptRole);
        box->addButton(tr("Not Now"), QMessageBox::RejectRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // The box belongs to the window, not to the tab, so the tab may be closed while the
        // question is still open.
        QPointer<WKTabButton> self(this);
        connect(box, &QMessageBox::finished, box, [self, box, copy, text] {
            UserDefaults &d = UserDefaults::standard();
            // Closing the box in another way, such as with Escape, counts as Not Now and stores 0.
            if (box->clickedButton() == copy) {
                d.setIntegerForKey(1, QStringLiteral("automaticallyCopy"));
                // The setting is stored first, and then the text that prompted the question is
                // passed on again.
                if (self && self->m_wkOwner)
                    self->m_wkOwner->highlightedText(text);
            } else {
                d.setIntegerForKey(0, QStringLiteral("automaticallyCopy"));
            }
        });
        // open() does not wait, so highlightedText() below runs before the user has answered.
        box->open();
    }
    if (m_wkOwner)
        m_wkOwner->highlightedText(text);
}

// ---------------------------------------------------------------------------------------------
// Site icon and drawing

QImage WKTabButton::imageResizeNewSize(const QImage &image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0) {
        qCDebug(lcWeb) << "Invalid Image";
        return {};
    }
    // Stretches to exactly this size; keeping the proportions is up to the caller, as
    // setIconForURL() does.
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void WKTabButton::setIconForURL(const QImage &icon, const QString &host)
{
    if (icon.isNull() || icon.width() <= 0 || icon.height() <= 0)
        return;
    // The longer side becomes 16: 64 by 32 gives a scale of 0.25 and an icon of 16 by 8. At 200 by
    // 2 the height rounds to 0 and is raised to 1, as a zero size would be rejected.
    const double scale = 16.0 / std::max(icon.width(), icon.height());
    m_currentIcon = imageResizeNewSize(icon, std::max(1, int(std::lround(icon.width() * scale))),
                                       std::max(1, int(std::lround(icon.height() * scale))));
    // Kept with the icon so that paintEvent() can tell whether it still belongs to the address
    // shown.
    m_urlForCurrentIcon = host;
    update();
    if (m_wkOwner)
        m_wkOwner->update();
}

void WKTabButton::paintEvent(QPaintEvent *)
{
    // The PDF's file name, else the page title, else the last part of the address; the site's
    // icon while the page is on the site it came from.
    QString title = TabButton::title();
    if (title.isEmpty())
        title = QFileInfo(QUrl(url()).path()).fileName();
    // Compared at each paint, so the old icon goes as soon as the address is on another host,
    // without waiting for a new icon. An empty host gets no icon.
    const bool withIcon = !m_currentIcon.isNull() && m_urlForCurrentIcon == WebAddress::hostOf(url()) &&
                          !m_urlForCurrentIcon.isEmpty();
    paintTab(m_wkOwner && m_wkOwner->currentTab() == this, title, withIcon ? m_currentIcon : QImage());
}
