#include "WKTabButton.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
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
#include "PageVideoScript.h"
#include "ScrollWebViewToPercent.h"
#include "SimplePDFView.h"
#include "SimpleWKWebView.h"
#include "TabHistory.h"
#include "UserDefaults.h"
#include "WebAddress.h"
#include "WebDownloads.h"
#include "WebLog.h"
#include "WebPositions.h"

namespace {

const QString kURL = QStringLiteral("URL");
const QString kTitle = QStringLiteral("title");
const QString kDirection = QStringLiteral("direction");
const QString kOldWorkingFolder = QStringLiteral("com.Quorvane.Wharlow/TemporaryFiles");

const QString kVideoTimeQuery = QStringLiteral("document.getElementsByTagName('video')[0].currentTime;");

std::function<QString(const QString &)> &savePanel()
{
    static std::function<QString(const QString &)> panel;
    return panel;
}

bool isPDFAddress(const QUrl &url)
{
    return QFileInfo(url.path()).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

// A number from a script's answer: a number, or text that reads as one.
std::optional<double> numberIn(const QVariant &result)
{
    if (!result.isValid())
        return std::nullopt;
    if (result.typeId() == QMetaType::QString) {
        bool ok = false;
        const double value = QLocale::c().toDouble(result.toString(), &ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    bool ok = false;
    const double value = result.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Entries of a stored list; false when the value or an entry has the wrong type.
bool readEntries(const QVariantMap &record, const QString &key, QVariantList *entries)
{
    if (!record.contains(key))
        return true;
    const QVariant value = record.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant &v : value.toList()) {
        if (v.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap entry = v.toMap();
        if (entry.value(kURL).typeId() != QMetaType::QString)
            return false;
        *entries << entry;
    }
    return true;
}

} // namespace

WKTabButton::WKTabButton(SimpleWKWebView *owner, QWidget *parent)
    : TabButton(false, parent), m_wkOwner(owner), m_ownerObject(owner)
{
    setOwner(owner);
    initPage();
    // This tab reads the page's video itself (-1 when there is none or the script fails).
    stopEmbeddedVideoPoll();
    QWebEnginePage *p = page();
    // Pages shown from the note's folder may not read other local files or the web through it.
    p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    p->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // Connected after the base tab's own handlers, so the lists here have the last word.
    connect(p, &QWebEnginePage::urlChanged, this, &WKTabButton::pageURLChanged);
    connect(p, &QWebEnginePage::titleChanged, this, &WKTabButton::pageTitleChanged);
    connect(p, &QWebEnginePage::loadFinished, this, &WKTabButton::pageLoadFinished);
    connect(p, &QWebEnginePage::iconChanged, this, [this](const QIcon &icon) {
        if (!icon.isNull())
            setIconForURL(icon.pixmap(32, 32).toImage(), WebAddress::hostOf(url()));
    });
    connect(p, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_wkOwner)
            m_wkOwner->removeTab(this);
    });

    m_embeddedVideoTimer.setInterval(kVideoPollMs);
    connect(&m_embeddedVideoTimer, &QTimer::timeout, this, &WKTabButton::pollEmbeddedVideo);
    m_embeddedVideoTimer.start();
    m_scrollPercentTimer.setInterval(kScrollPollMs);
    connect(&m_scrollPercentTimer, &QTimer::timeout, this, &WKTabButton::pollScrollPercent);
    m_scrollPercentTimer.start();
    m_embeddedVideoLoadTimer.setSingleShot(true);
    connect(&m_embeddedVideoLoadTimer, &QTimer::timeout, this,
            [this] { setEmbeddedVideoTimecode(m_embeddedVideoTimeOnLoad); });
}

WKTabButton::~WKTabButton()
{
    m_embeddedVideoTimer.stop();
    m_scrollPercentTimer.stop();
    m_embeddedVideoLoadTimer.stop();
    if (m_fetch)
        m_fetch->abort();
    // Tabs left to the pane's widgets are deleted with them, after the pane itself has gone.
    clearSPV(qobject_cast<SimpleWKWebView *>(m_ownerObject.data()) != nullptr);
}

PageWebView *WKTabButton::makeWebView(QWidget *parent)
{
    return new DroppableWKWebView(this, parent);
}

DroppableWKWebView *WKTabButton::droppableWebView() const
{
    return static_cast<DroppableWKWebView *>(webView());
}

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
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return !root.isEmpty() && !path.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

TabButton::NavigationChoice WKTabButton::navigationChoice(const QUrl &url, bool isMainFrame)
{
    if (!isMainFrame)
        return NavigationChoice::Default;
    if (isPDFAddress(url) && (url.scheme() == QLatin1String("http") ||
                              url.scheme() == QLatin1String("https") || isInWorkingFolder(url))) {
        showPDF(url);
        return NavigationChoice::Handled;
    }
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

bool WKTabButton::hasLoadedPage() const
{
    return page() && !m_spv && !TabButton::url().isEmpty();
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

void WKTabButton::pushCurrentToBackList()
{
    if (!m_current.isEmpty())
        m_backList.prepend(m_current);
}

void WKTabButton::historyChanged()
{
    // The pane's menus read the base list: keep it in step with these lists.
    TabHistory mirror;
    if (!m_current.isEmpty() && mirror.initWithRepresentation(representation()))
        mutableHistory() = mirror;
    else
        mutableHistory() = TabHistory();
    if (m_wkOwner)
        m_wkOwner->browser()->updateForwardBackButtons();
}

void WKTabButton::shiftBackForwardLists(int n)
{
    for (; n > 0 && !m_forwardList.isEmpty(); --n) {
        pushCurrentToBackList();
        m_current = m_forwardList.takeFirst().toMap();
    }
    for (; n < 0 && !m_backList.isEmpty(); ++n) {
        if (!m_current.isEmpty())
            m_forwardList.prepend(m_current);
        m_current = m_backList.takeFirst().toMap();
    }
    historyChanged();
}

void WKTabButton::goForward(int n)
{
    if (n < 1 || m_forwardList.size() < n)
        return;
    const QVariantMap entry = m_forwardList.at(n - 1).toMap();
    m_expectedNext = entry;
    m_expectedNext.insert(kDirection, 1);
    QWebEngineHistory *own = page() ? page()->history() : nullptr;
    const QList<QWebEngineHistoryItem> ahead = own ? own->forwardItems(n) : QList<QWebEngineHistoryItem>();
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
    if (n < 1 || m_backList.size() < n)
        return;
    const QVariantMap entry = m_backList.at(n - 1).toMap();
    m_expectedNext = entry;
    m_expectedNext.insert(kDirection, -1);
    QWebEngineHistory *own = page() ? page()->history() : nullptr;
    // The engine lists the items behind the page oldest first.
    const QList<QWebEngineHistoryItem> behind = own ? own->backItems(n) : QList<QWebEngineHistoryItem>();
    if (!m_spv && behind.size() >= n &&
        behind.at(behind.size() - n).url().toString() == entry.value(kURL).toString()) {
        clearSPV();
        own->goToItem(behind.at(behind.size() - n));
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

void WKTabButton::pageURLChanged()
{
    const QString address = TabButton::url();
    if (address.isEmpty() || m_spv)
        return;
    // Until the next poll the new page is at its top.
    m_recentScrollPercent = 0.0;
    m_recentPageHeight = 0.0;
    if (!m_expectedNext.isEmpty()) {
        // A history step (direction ±1) has arrived; a restored page keeps its mark until its load
        // ends.
        if (m_expectedNext.value(kDirection).toInt() != 0)
            m_expectedNext.clear();
    } else if (!firstLoadedPage()) {
        QString trimmed = address;
        if (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        const QString shown = m_current.value(kURL).toString();
        if (shown != address && shown != trimmed) {
            pushCurrentToBackList();
            m_forwardList.clear();
            m_current = {{kURL, address}};
            const QString t = TabButton::title();
            if (!t.isEmpty() && t != address)
                m_current.insert(kTitle, t);
        }
    }
    historyChanged();
}

void WKTabButton::pageTitleChanged(const QString &title)
{
    if (m_spv)
        return;
    if (m_current.value(kURL).toString() == TabButton::url() && !title.isEmpty()) {
        m_current.insert(kTitle, title);
        historyChanged();
    }
    update();
}

void WKTabButton::pageLoadFinished(bool ok)
{
    if (ok && m_scrollOnLoad > 0.0) {
        ScrollWebViewToPercent(webView(), m_scrollOnLoad);
        m_scrollOnLoad = 0.0;
    }
    if (ok && m_embeddedVideoTimeOnLoad > 0.0) {
        QPointer<WKTabButton> self(this);
        QTimer::singleShot(500, this, [self] {
            if (!self)
                return;
            self->readVideoTime([self](const QVariant &result) {
                if (!self)
                    return;
                const bool emptyText = result.typeId() == QMetaType::QString && result.toString().isEmpty();
                if (numberIn(result)) {
                    self->setEmbeddedVideoTimecode(self->m_embeddedVideoTimeOnLoad);
                } else if (!result.isValid() || emptyText) {
                    self->showNoVideoAlert();
                } else {
                    return;
                }
                self->m_embeddedVideoTimeOnLoad = -1.0;
            });
        });
    }
    update();
    m_expectedNext.clear();
}

// ---------------------------------------------------------------------------------------------
// PDF addresses

void WKTabButton::showPDF(const QUrl &url)
{
    clearSPV();
    if (!m_expectedNext.isEmpty()) {
        m_expectedNext.clear();
    } else {
        pushCurrentToBackList();
        m_forwardList.clear();
        m_current = {{kURL, url.toString()}, {kTitle, QFileInfo(url.path()).fileName()}};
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
    if (!m_fetchFolder || !m_fetchFolder->isValid())
        m_fetchFolder = std::make_unique<QTemporaryDir>();
    const QString path = QDir(m_fetchFolder->path()).filePath(QStringLiteral("shown.pdf"));
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcWeb) << "cannot keep a fetched PDF in" << path << file->errorString();
        emit pdfShown(false);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    m_fetch = reply;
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
        if (m_fetch == reply)
            m_fetch = nullptr;
        if (file->isOpen())
            file->write(reply->readAll());
        file->close();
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
        if (spv == m_spv)
            emit pdfShown(opened);
    });
    const bool ok = spv->openFile(path);
    if (ok && m_scrollOnLoad > 0.0)
        spv->setCurrentTime(m_scrollOnLoad); // taken when the book is shown
    m_scrollOnLoad = 0.0;
    if (m_wkOwner) {
        m_wkOwner->addURLToListTitleForTab(shownAs.toString(), QFileInfo(shownAs.path()).fileName(), this);
        if (m_wkOwner->currentTab() == this)
            m_wkOwner->makeCurrentTab(this);
    }
    update();
    if (!ok)
        emit pdfShown(false);
}

void WKTabButton::clearSPV(bool ownerWhole)
{
    if (!m_spv)
        return;
    SimplePDFView *spv = m_spv;
    m_spv = nullptr;
    m_pdfURL.clear();
    spv->endTimer();
    spv->hide();
    if (ownerWhole && m_wkOwner && m_wkOwner->currentTab() == this)
        m_wkOwner->browser()->updateResidentStrip(); // the pane takes back the PDF's strip
    spv->deleteLater();
    if (webView())
        webView()->show();
}

// ---------------------------------------------------------------------------------------------
// Stored form

QVariantMap WKTabButton::representation() const
{
    QVariantMap record{{QStringLiteral("backList"), m_backList},
                       {QStringLiteral("forwardList"), m_forwardList}};
    if (!m_current.isEmpty())
        record.insert(QStringLiteral("current"), m_current);
    return record;
}

QVariantMap WKTabButton::relinkedEntry(const QVariantMap &entry, const QString &folder)
{
    const QString address = entry.value(kURL).toString();
    if (folder.isEmpty() || !address.contains(kOldWorkingFolder))
        return entry;
    const QString name = QFileInfo(QUrl(address).path()).fileName();
    if (name.isEmpty())
        return entry;
    QVariantMap relinked = entry;
    relinked.insert(kURL, QUrl::fromLocalFile(QDir(folder).filePath(name)).toString());
    return relinked;
}

bool WKTabButton::loadRepresentation(const QVariantMap &record)
{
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
            if (c.typeId() != QMetaType::QVariantMap || c.toMap().value(kURL).typeId() != QMetaType::QString)
                return false;
            current = c.toMap();
        }
    }
    const QString folder = workingFolder();
    for (QVariant &v : back)
        v = relinkedEntry(v.toMap(), folder);
    for (QVariant &v : ahead)
        v = relinkedEntry(v.toMap(), folder);
    if (!current.isEmpty())
        current = relinkedEntry(current, folder);

    back = m_backList + back;
    ahead = m_forwardList + ahead;
    if (current.isEmpty()) {
        m_backList = back;
        m_forwardList = ahead;
        historyChanged();
        return true;
    }
    QVariantMap restored{{QStringLiteral("backList"), back},
                         {QStringLiteral("forwardList"), ahead},
                         {QStringLiteral("current"), current}};
    // Marked before the load starts: the page that comes is this entry, not a new visit.
    m_expectedNext = {{kURL, current.value(kURL)}};
    // The base tab marks the page as restored (not reported as visited) and loads it.
    if (!TabButton::loadRepresentation(restored)) {
        m_expectedNext.clear();
        return false;
    }
    m_backList = back;
    m_forwardList = ahead;
    m_current = current;
    historyChanged();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Position

void WKTabButton::pollScrollPercent()
{
    // A tab its pane has closed (no owner) asks its page nothing more.
    if (!owner() || !hasLoadedPage() || m_scrollPollPending || isLoading())
        return;
    m_scrollPollPending = true;
    const QPointer<QObject> alive(&m_scriptGuard);
    page()->runJavaScript(scrollPercentQueryScript(), [alive, self = this](const QVariant &result) {
        if (!alive)
            return;
        self->m_scrollPollPending = false;
        if (result.typeId() == QMetaType::QString && result.toString().contains(QLatin1Char(':'))) {
            const QStringList parts = result.toString().split(QLatin1Char(':'));
            bool okPercent = false;
            bool okHeight = false;
            const double percent = QLocale::c().toDouble(parts.value(0), &okPercent);
            const double height = QLocale::c().toDouble(parts.value(1), &okHeight);
            if (okPercent)
                self->m_recentScrollPercent = percent;
            if (okHeight)
                self->m_recentPageHeight = height;
        } else if (const auto percent = numberIn(result)) {
            self->m_recentScrollPercent = *percent;
        }
        emit self->scrollPolled();
    });
}

double WKTabButton::getCurrentTimecode() const
{
    if (m_spv)
        return m_spv->currentTime();
    if (!page())
        return -1.0;
    return WebPositions::clampedFraction(m_recentScrollPercent);
}

void WKTabButton::setCurrentTimecode(double fraction)
{
    if (m_fetch) {
        // The PDF on its way turns to this page once it is shown.
        m_scrollOnLoad = fraction;
        return;
    }
    if (m_spv) {
        m_spv->setCurrentTime(fraction);
        return;
    }
    if (!page())
        return;
    if (isLoading() || hasDeferredLoad()) {
        setLoadScrollPoint(fraction);
        return;
    }
    ScrollWebViewToPercent(webView(), fraction);
}

// ---------------------------------------------------------------------------------------------
// The page's video

void WKTabButton::runJSCompletionHandler(const QString &script, std::function<void(const QVariant &)> handler)
{
    if (!page()) {
        if (handler)
            handler(QVariant());
        return;
    }
    // Always the main frame: Qt 6.4 has no way to run a script in one chosen sub-frame.
    const QPointer<QObject> alive(&m_scriptGuard);
    page()->runJavaScript(script, [alive, handler](const QVariant &result) {
        if (alive && handler)
            handler(result);
    });
}

void WKTabButton::readVideoTime(std::function<void(const QVariant &)> then)
{
    runJSCompletionHandler(kVideoTimeQuery, std::move(then));
}

void WKTabButton::pollEmbeddedVideo()
{
    if (!owner() || !hasLoadedPage()) {
        m_embeddedVideoTimecode = -1.0;
        return;
    }
    if (m_videoPollPending)
        return;
    m_videoPollPending = true;
    QPointer<WKTabButton> self(this);
    const int generation = m_videoTimeGeneration;
    readVideoTime([self, generation](const QVariant &result) {
        if (!self)
            return;
        self->m_videoPollPending = false;
        // A time set after this poll was asked for is newer than its answer.
        if (generation != self->m_videoTimeGeneration)
            return;
        const auto seconds = numberIn(result);
        self->m_embeddedVideoTimecode = seconds ? *seconds : -1.0;
        emit self->embeddedVideoPolled(self->m_embeddedVideoTimecode);
    });
}

double WKTabButton::getEmbeddedVideoTimecode() const
{
    return hasLoadedPage() ? m_embeddedVideoTimecode : -1.0;
}

void WKTabButton::setVideoTime(double seconds)
{
    runJSCompletionHandler(PageVideoScript::seekTo(seconds), {});
    m_embeddedVideoTimecode = seconds;
    ++m_videoTimeGeneration;
}

void WKTabButton::setEmbeddedVideoTimecode(double seconds)
{
    if (!page() || seconds < 0.0)
        return;
    if (isLoading() || hasDeferredLoad()) {
        setLoadEmbeddedVideoTimecode(seconds);
        return;
    }
    // Playback resumes a little before the stamped moment.
    const double target = seconds >= 2.0 ? seconds - 2.0 : seconds;
    QPointer<WKTabButton> self(this);
    readVideoTime([self, target](const QVariant &result) {
        if (!self)
            return;
        if (numberIn(result))
            self->setVideoTime(target);
        else if (result.typeId() == QMetaType::QString && result.toString().isEmpty())
            self->showNoVideoAlert();
    });
}

void WKTabButton::setLoadEmbeddedVideoTimecode(double seconds)
{
    m_embeddedVideoTimeOnLoad = seconds;
    m_embeddedVideoLoadTimer.start(kLoadVideoRetryMs);
}

void WKTabButton::stepVideo(double delta)
{
    QPointer<WKTabButton> self(this);
    readVideoTime([self, delta](const QVariant &result) {
        if (!self)
            return;
        if (const auto now = numberIn(result))
            self->setVideoTime(std::max(0.0, *now + delta));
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
    const int dot = int(name.indexOf(QLatin1Char('.')));
    const int question = int(name.indexOf(QLatin1Char('?'), std::max(dot, 0)));
    if (dot > 0 && question > dot)
        name.truncate(question);
    return name;
}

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
    if (chosen.isEmpty())
        return;
    if (isImage && QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".jpg");
    WebDownloads::expectDownloadTo(url, chosen);
    page()->download(url, QFileInfo(chosen).fileName());
}

void WKTabButton::downloadLink()
{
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
        QPointer<WKTabButton> self(this);
        connect(box, &QMessageBox::finished, box, [self, box, copy, text] {
            UserDefaults &d = UserDefaults::standard();
            if (box->clickedButton() == copy) {
                d.setIntegerForKey(1, QStringLiteral("automaticallyCopy"));
                if (self && self->m_wkOwner)
                    self->m_wkOwner->highlightedText(text);
            } else {
                d.setIntegerForKey(0, QStringLiteral("automaticallyCopy"));
            }
        });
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
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void WKTabButton::setIconForURL(const QImage &icon, const QString &host)
{
    if (icon.isNull() || icon.width() <= 0 || icon.height() <= 0)
        return;
    const double scale = 16.0 / std::max(icon.width(), icon.height());
    m_currentIcon = imageResizeNewSize(icon, std::max(1, int(std::lround(icon.width() * scale))),
                                       std::max(1, int(std::lround(icon.height() * scale))));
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
    const bool withIcon = !m_currentIcon.isNull() && m_urlForCurrentIcon == WebAddress::hostOf(url()) &&
                          !m_urlForCurrentIcon.isEmpty();
    paintTab(m_wkOwner && m_wkOwner->currentTab() == this, title, withIcon ? m_currentIcon : QImage());
}
