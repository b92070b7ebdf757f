#include "TabButton.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>

#include <cmath>
#include <optional>

#include "PageVideoScript.h"
#include "PageWebView.h"
#include "ScrollWebViewToPercent.h"
#include "TabOwner.h"
#include "TabWebPage.h"
#include "UserDefaults.h"
#include "WebAddress.h"
#include "WebDownloads.h"
#include "WebLog.h"
#include "WebPositions.h"

namespace {

// The web engine shares its drawing contexts with the widgets; that must be said before the
// application object is made. Loaded later, as part of the web module, this code finds it said
// by the program (asking again then would only warn).
void shareContextsBeforeTheApplication()
{
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
Q_CONSTRUCTOR_FUNCTION(shareContextsBeforeTheApplication)

const QString kVideoQuery = QStringLiteral("var myPlayer = document.getElementsByTagName('video')[0];\n"
                                           "myPlayer.currentTime;\n");
// A poll not answered in this time is taken as lost and asked again.
constexpr qint64 kPollGivenUpMs = 5000;

// A number from a script's answer: a number, or text that reads as one.
std::optional<double> numberIn(const QVariant &result)
{
    if (!result.isValid())
        return std::nullopt;
    bool ok = false;
    const double value = result.typeId() == QMetaType::QString ? QLocale::c().toDouble(result.toString(), &ok)
                                                               : result.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Seconds since 1 January 2001, as history items store their visits.
double referenceSecondsNow()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

} // namespace

TabButton::TabButton(bool withPage, QWidget *parent) : QWidget(parent)
{
    resize(500, 200);
    m_view = new QWidget;
    m_view->resize(500, 200);
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_embeddedVideoTimer.setInterval(kVideoPollMs);
    connect(&m_embeddedVideoTimer, &QTimer::timeout, this, &TabButton::pollEmbeddedVideo);
    m_embeddedVideoTimer.start();
    // The engine's own reports of the scroll position do not come for every view (the first page
    // of a launch may never send one), so the shown page is also asked.
    m_scrollPollTimer.setInterval(kScrollPollMs);
    connect(&m_scrollPollTimer, &QTimer::timeout, this, &TabButton::pollScrollPosition);
    m_scrollPollTimer.start();
    m_embeddedVideoLoadTimer.setSingleShot(true);
    connect(&m_embeddedVideoLoadTimer, &QTimer::timeout, this,
            [this] { seekVideoAfterLoad(m_videoLoadSecondTry); });
    if (withPage)
        initPage();
}

TabButton::~TabButton()
{
    close();
    delete m_view.data();
}

void TabButton::initPage()
{
    if (m_webView)
        return;
    m_webView = makeWebView(m_view);
    m_page = new TabWebPage(WebDownloads::browserProfile(), this, m_webView);
    m_webView->setPage(m_page);
    m_view->layout()->addWidget(m_webView);

    connect(m_page, &QWebEnginePage::loadingChanged, this, &TabButton::loadingChanged);
    connect(m_page, &QWebEnginePage::loadFinished, this, &TabButton::loadFinished);
    connect(m_page, &QWebEnginePage::loadProgress, this, [this](int percent) {
        m_progress = percent / 100.0;
        if (m_owner && m_isLoading)
            m_owner->setProgressForTab(m_progress, this);
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, &TabButton::urlChanged);
    connect(m_page, &QWebEnginePage::titleChanged, this, &TabButton::titleChanged);
    connect(m_page, &QWebEnginePage::iconChanged, this, [this](const QIcon &icon) {
        if (m_owner && !icon.isNull())
            m_owner->setIconForURLForTab(icon.pixmap(32, 32).toImage(), url(), this);
        update();
    });
    connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString &link) {
        m_overLink = link;
        if (m_owner)
            m_owner->updateStatusText();
    });
    connect(m_page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF &p) {
        m_scrollY = p.y();
        emit positionChanged();
    });
    connect(m_page, &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF &s) {
        m_contentsHeight = s.height();
        emit positionChanged();
    });
}

PageWebView *TabButton::makeWebView(QWidget *parent)
{
    return new PageWebView(parent);
}

TabButton::NavigationChoice TabButton::navigationChoice(const QUrl &, bool)
{
    return NavigationChoice::Default;
}

QWebEnginePage *TabButton::page() const
{
    return m_page;
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TabButton::navigate(const QUrl &target)
{
    if (!m_page)
        initPage();
    if (m_owner && !m_owner->mayLoad()) {
        m_deferred = target;
        return;
    }
    m_deferred.clear();
    loadNow(target);
}

void TabButton::loadNow(const QUrl &target)
{
    switch (navigationChoice(target, true)) {
    case NavigationChoice::Handled:
        return;
    case NavigationChoice::Allow:
        break;
    case NavigationChoice::Default:
        // The tab is given addresses by the address field and drops (both checked there) and from
        // stored records: a restored history, the visited pages, the back and forward lists. The
        // engine would run a "javascript:" address in the page it shows without asking the page's
        // navigation policy, so the tab itself loads only what a typed address would load.
        if (WebAddress::decide(target, WebAddress::Origin::Stored) != WebAddress::Decision::Load) {
            qCWarning(lcWeb) << "the tab refused an address of scheme" << target.scheme();
            m_pendingIndex = -1;
            return;
        }
        break;
    }
    if (m_isLoading)
        m_page->triggerAction(QWebEnginePage::Stop);
    // Loading from now on, so that a position given right after waits for this page.
    m_isLoading = true;
    m_requested = target;
    m_page->load(target);
}

void TabButton::setURL(const QString &address)
{
    if (!m_page)
        initPage();
    const QUrl target(address);
    if (address == url() || (m_deferred.isValid() && m_deferred == target))
        return;
    stepTaken();
    m_pendingIndex = -1;
    if (m_owner)
        m_owner->clearIcon();
    navigate(target);
}

void TabButton::revisitURL(const QString &address)
{
    if (!m_page)
        initPage();
    const QUrl target(address);
    if (address == url() || (m_deferred.isValid() && m_deferred == target))
        return;
    m_firstLoadedPage = true;
    m_comesBack = ComesBack::Waiting;
    m_restoredUrl = address;
    m_pendingIndex = -1;
    if (m_owner)
        m_owner->clearIcon();
    navigate(target);
}

void TabButton::loadRequest(const QUrl &target)
{
    stepTaken();
    m_pendingIndex = -1;
    navigate(target);
}

void TabButton::stepTaken()
{
    m_firstLoadedPage = false;
    m_comesBack = ComesBack::No;
}

void TabButton::forward()
{
    stepTaken();
    if (m_history.canGoForward())
        goToHistoryIndex(m_history.currentIndex() + 1);
}

void TabButton::backward()
{
    stepTaken();
    if (m_history.canGoBack())
        goToHistoryIndex(m_history.currentIndex() - 1);
}

void TabButton::goBackToMenuItem(int k)
{
    goToHistoryIndex(m_history.indexForBackMenuItem(k));
}

void TabButton::goForwardToMenuItem(int k)
{
    goToHistoryIndex(m_history.indexForForwardMenuItem(k));
}

bool TabButton::goToHistoryIndex(int i)
{
    if (i < 0 || i >= m_history.count())
        return false;
    stepTaken();
    m_pendingIndex = i;
    navigate(QUrl(m_history.at(i).url));
    return true;
}

void TabButton::stopLoading()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void TabButton::reload()
{
    stepTaken();
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void TabButton::startDeferredLoad()
{
    if (m_deferred.isEmpty() || !m_page)
        return;
    const QUrl target = m_deferred;
    m_deferred.clear();
    loadNow(target);
}

QString TabButton::url() const
{
    if (const QString shown = shownDocumentURL(); !shown.isEmpty())
        return shown;
    if (!m_page)
        return {};
    const QUrl u = m_page->url();
    if (u.isEmpty() || u == QUrl(QStringLiteral("about:blank"))) {
        // A tab that waits to load (a restored tab not shown yet) or whose first page is on its
        // way answers the address it is about to show, so a position on that page finds the tab.
        if (!m_deferred.isEmpty())
            return m_deferred.toString();
        if (m_isLoading && !m_requested.isEmpty())
            return m_requested.toString();
        return {};
    }
    return u.toString();
}

QString TabButton::title() const
{
    if (const QString shown = shownDocumentTitle(); !shown.isEmpty())
        return shown;
    return m_page ? m_page->title() : QString();
}

void TabButton::urlChanged(const QUrl &changed)
{
    const QString address = url();
    if (address.isEmpty())
        return;
    // The restored page is not a visit; the first page after it is (the engine may report the
    // restored page's title and end of load more than once).
    if (m_firstLoadedPage && address != m_restoredUrl)
        m_firstLoadedPage = false;
    qCDebug(lcWeb) << "tab shows" << changed;
    // A page behind a document shown in its place changes nothing of the tab's.
    if (!showsDocument()) {
        // Until the next poll the new page is at its top.
        m_scrollY = 0.0;
        m_contentsHeight = 0.0;
        recordAddress(address);
    }
    m_stayed = false;
    if (m_owner)
        m_owner->historyChanged(this);
}

void TabButton::recordAddress(const QString &address)
{
    if (m_pendingIndex >= 0 && m_pendingIndex < m_history.count()) {
        m_history.goToIndex(m_pendingIndex);
        m_pendingIndex = -1;
    } else if (m_stayed && m_history.canGoBack() &&
               m_history.at(m_history.currentIndex() - 1).url == address) {
        // The engine showed the address it was asked to leave for, then the page stayed.
        m_history.goToIndex(m_history.currentIndex() - 1);
    } else {
        m_history.visit(address, title(), referenceSecondsNow());
    }
}

void TabButton::titleChanged(const QString &newTitle)
{
    update();
    if (showsDocument())
        return;
    const QString address = url();
    // A page without a title of its own keeps the one it had.
    if (!newTitle.isEmpty() && m_history.retitle(address, newTitle) && m_owner)
        m_owner->historyChanged(this);
    if (m_owner && !m_firstLoadedPage && !address.isEmpty())
        m_owner->addURLToListTitleForTab(address, newTitle, this);
}

void TabButton::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_isLoading = true;
        if (m_comesBack == ComesBack::Waiting)
            m_comesBack = ComesBack::Loading;
        ++m_videoPollGeneration;
        ++m_scrollPollGeneration;
        m_pollPending = false;
        m_scrollPollPending = false;
        // The video time read from the page before belongs to that page; the new one is asked
        // at the next tick.
        m_embeddedVideoTimecode = -1.0;
        m_skipNextQuery = 0;
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_isLoading = false;
        qCDebug(lcWeb) << "Canceled load";
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_isLoading = false;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_isLoading = false;
        // A load the user or the tab stopped is no failure.
        if (info.errorCode() == -3 || info.errorCode() == -999)
            qCDebug(lcWeb) << "Canceled load";
        else
            fail(info.errorString(), info.url());
        break;
    }
}

void TabButton::loadFinished(bool ok)
{
    m_isLoading = false;
    const QString address = url();
    if (ok && m_owner && !m_firstLoadedPage && !address.isEmpty())
        m_owner->addURLToListTitleForTab(address, title(), this);
    if (m_zoomOnLoad > 0.0 && ok)
        m_page->setZoomFactor(m_zoomOnLoad);
    m_zoomOnLoad = 0.0;
    if (m_scrollOnLoad > 0.0 && ok)
        scrollPageTo(m_scrollOnLoad);
    m_scrollOnLoad = 0.0;
    if (m_embeddedVideoTimeOnLoad > 0.0) {
        m_videoLoadSecondTry = false;
        m_embeddedVideoLoadTimer.start(500);
    }
    update();
    m_progress = ok ? 1.0 : 0.0;
    if (m_owner)
        m_owner->setProgressForTab(0.0, this);
    // The page that came back is shown; what it does from now on is a page of its own.
    if (m_comesBack == ComesBack::Loading)
        m_comesBack = ComesBack::No;
}

void TabButton::navigationRefused()
{
    m_stayed = true;
    m_isLoading = false;
    m_requested.clear();
    m_pendingIndex = -1;
    m_scrollOnLoad = 0.0;
    m_zoomOnLoad = 0.0;
    m_progress = 0.0;
    if (m_owner)
        m_owner->setProgressForTab(0.0, this);
}

void TabButton::fail(const QString &description, const QUrl &failing)
{
    if (description.contains(QLatin1String("crossdomain.xml")))
        return;
    qCWarning(lcWeb) << "Did fail load with error:" << description << failing;
    if (m_owner)
        m_owner->makeCurrentTab(this);
    // Told without waiting for an answer: the load is over either way.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Web page"),
                                tr("Failed to load: %1").arg(description), QMessageBox::Ok, window());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---------------------------------------------------------------------------------------------
// Position in the page

double TabButton::getCurrentTimecode() const
{
    if (!m_page)
        return -1.0;
    return WebPositions::fractionOf(m_scrollY, m_contentsHeight);
}

void TabButton::setCurrentTimecode(double fraction)
{
    if (!m_page)
        return;
    if (m_isLoading || hasDeferredLoad())
        m_scrollOnLoad = fraction;
    else
        scrollPageTo(fraction);
}

void TabButton::scrollPageTo(double fraction)
{
    if (!m_page)
        return;
    qCDebug(lcWeb) << "found a place to set it" << fraction;
    ScrollWebViewToPercent(m_webView, fraction);
}

double TabButton::getEmbeddedVideoTimecode() const
{
    return m_page && !showsDocument() ? m_embeddedVideoTimecode : -1.0;
}

void TabButton::runScript(const QString &script, std::function<void(const QVariant &)> then)
{
    if (!m_page)
        return;
    const QPointer<QObject> alive(m_scriptGuard.get());
    m_page->runJavaScript(script, [alive, then = std::move(then)](const QVariant &result) {
        if (alive && then)
            then(result);
    });
}

void TabButton::pollEmbeddedVideo()
{
    if (!m_page || showsDocument()) {
        m_embeddedVideoTimecode = -1.0;
        return;
    }
    if (m_skipNextQuery > 0) {
        --m_skipNextQuery;
        return;
    }
    if (m_pollPending && !m_videoPollAsked.hasExpired(kPollGivenUpMs))
        return;
    m_pollPending = true;
    m_videoPollAsked.start();
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    const int generation = ++m_videoPollGeneration;
    runScript(kVideoQuery, [this, started, generation](const QVariant &result) {
        if (generation != m_videoPollGeneration)
            return;
        m_pollPending = false;
        const std::optional<double> seconds = numberIn(result);
        // A page without a video has no video time (-1), so nothing seeks or shows one for it.
        m_embeddedVideoTimecode = seconds ? *seconds : -1.0;
        // A slow page is asked less often; a page without a video only every third tick.
        if (started->elapsed() > 100)
            m_skipNextQuery += 1;
        if (!seconds)
            m_skipNextQuery += 2;
        emit embeddedVideoPolled(m_embeddedVideoTimecode);
    });
}

void TabButton::pollScrollPosition()
{
    // Only the shown tab of a pane scrolls; a tab without a document or still loading it has
    // nothing to tell yet.
    if (!m_page || !m_owner || m_owner->currentTab() != this || m_isLoading || url().isEmpty() ||
        showsDocument())
        return;
    if (m_scrollPollPending && !m_scrollPollAsked.hasExpired(kPollGivenUpMs))
        return;
    m_scrollPollPending = true;
    m_scrollPollAsked.start();
    const int generation = ++m_scrollPollGeneration;
    // "fraction:height", as the scroll to a fraction measures the page.
    runScript(scrollPercentQueryScript(), [this, generation](const QVariant &result) {
        if (generation != m_scrollPollGeneration)
            return;
        m_scrollPollPending = false;
        const QStringList answer = result.toString().split(QLatin1Char(':'));
        if (answer.size() != 2)
            return;
        const std::optional<double> fraction = numberIn(answer.at(0));
        const std::optional<double> height = numberIn(answer.at(1));
        if (!fraction || !height || *height <= 0.0)
            return;
        const double top = *fraction * *height;
        if (top == m_scrollY && *height == m_contentsHeight)
            return;
        m_scrollY = top;
        m_contentsHeight = *height;
        emit positionChanged();
    });
}

void TabButton::askVideoTime(std::function<void(std::optional<double>)> then)
{
    runScript(kVideoQuery.trimmed(),
              [then = std::move(then)](const QVariant &result) { then(numberIn(result)); });
}

void TabButton::setEmbeddedVideoTimecode(double seconds)
{
    if (!m_page || seconds < 0.0)
        return;
    if (m_isLoading || hasDeferredLoad()) {
        m_embeddedVideoTimeOnLoad = seconds;
        return;
    }
    askVideoTime([this, seconds](std::optional<double> now) {
        if (!now) {
            showNoVideoAlert();
            return;
        }
        seekVideoNow(seconds);
    });
}

void TabButton::seekVideoNow(double seconds)
{
    // Playback resumes a little before the stamped moment.
    showVideoTime(seconds >= 2.0 ? seconds - 2.0 : seconds);
}

void TabButton::showVideoTime(double seconds)
{
    if (!m_page)
        return;
    m_page->runJavaScript(PageVideoScript::seekTo(seconds));
    m_embeddedVideoTimecode = seconds;
    // A poll asked before the seek answers with the time before it: it is not taken, and the
    // next poll, which the page runs after the seek, is asked at once.
    ++m_videoPollGeneration;
    m_pollPending = false;
}

void TabButton::seekVideoAfterLoad(bool secondTry)
{
    if (!m_page || m_embeddedVideoTimeOnLoad < 0.0)
        return;
    askVideoTime([this, secondTry](std::optional<double> now) {
        if (now) {
            seekVideoNow(m_embeddedVideoTimeOnLoad);
        } else if (!secondTry) {
            // The element may come later than the page.
            m_videoLoadSecondTry = true;
            m_embeddedVideoLoadTimer.start(1000);
            return;
        } else {
            showNoVideoAlert();
        }
        m_embeddedVideoTimeOnLoad = -1.0;
    });
}

void TabButton::showNoVideoAlert()
{
    showNoVideoAlertUnlessBlocked(QStringLiteral("ShowNoVideoAlert1"));
}

void TabButton::showNoVideoAlertUnlessBlocked(const QString &defaultsKey)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.contains(defaultsKey))
        return;
    QMessageBox box(QMessageBox::Information, tr("Video"),
                    tr("A video timecode was saved, but the video is not loaded. When the video has "
                       "started, click the note again to move playback to the saved time."),
                    QMessageBox::NoButton, window());
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.addButton(tr("Do not show again"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.exec();
    if (box.clickedButton() != ok)
        defaults.setObjectForKey(QStringLiteral("blocked"), defaultsKey);
}

// ---------------------------------------------------------------------------------------------
// Saving and restoring

namespace {

const QString kScrollFraction = QStringLiteral("scrollFraction");
const QString kZoomFactor = QStringLiteral("zoomFactor");
// The zoom range the engine accepts.
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 5.0;

// A number of the record under `key` inside [low, high]; 0 when absent or of another kind.
double storedNumber(const QVariantMap &record, const QString &key, double low, double high)
{
    const QVariant v = record.value(key);
    const int type = v.typeId();
    if (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::LongLong &&
        type != QMetaType::Int)
        return 0.0;
    const double d = v.toDouble();
    return std::isfinite(d) && d >= low && d <= high ? d : 0.0;
}

} // namespace

QVariantMap TabButton::representation() const
{
    QVariantMap record = m_history.representation();
    if (m_page && m_history.currentIndex() >= 0) {
        const double fraction = getCurrentTimecode();
        if (fraction > 0.0)
            record.insert(kScrollFraction, fraction);
        const double zoom = m_page->zoomFactor();
        if (std::abs(zoom - 1.0) > 1e-6)
            record.insert(kZoomFactor, zoom);
    }
    return record;
}

bool TabButton::loadRepresentation(const QVariantMap &record)
{
    TabHistory restored;
    if (!restored.initWithRepresentation(record))
        return false;
    restoreHistory(restored);
    if (m_history.currentIndex() >= 0) {
        // The page comes back where it was read, at the size it was read at.
        m_scrollOnLoad = storedNumber(record, kScrollFraction, 0.0, 1.0);
        m_zoomOnLoad = storedNumber(record, kZoomFactor, kMinZoom, kMaxZoom);
    }
    return true;
}

void TabButton::restoreHistory(const TabHistory &history)
{
    if (!m_page)
        initPage();
    m_restoring = true;
    m_history = history;
    m_restoring = false;
    m_firstLoadedPage = true;
    m_comesBack = ComesBack::No;
    if (m_history.currentIndex() < 0)
        return;
    m_comesBack = ComesBack::Waiting;
    qCDebug(lcWeb) << "Rep" << m_history.currentIndex() << "=" << m_history.currentItem()->url;
    m_pendingIndex = m_history.currentIndex();
    m_restoredUrl = m_history.currentItem()->url;
    navigate(QUrl(m_restoredUrl));
}

void TabButton::close()
{
    m_embeddedVideoTimer.stop();
    m_scrollPollTimer.stop();
    m_embeddedVideoLoadTimer.stop();
    // What the page still answers comes to no one.
    m_scriptGuard.reset();
    if (m_page) {
        qCDebug(lcWeb) << "Closing tab";
        m_page->detach();
        // Only a page that loads is stopped: asking a page that never loaded would bring up its
        // engine side while the widgets may be going.
        if (m_isLoading)
            m_page->triggerAction(QWebEnginePage::Stop);
        disconnect(m_page, nullptr, this, nullptr);
    }
    m_deferred.clear();
    m_owner = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Drawing and mouse

bool TabButton::inCloseBox(const QPointF &p)
{
    return p.x() > 2 && p.x() < 20 && p.y() > 3 && p.y() < 21;
}

QString TabButton::fittedTitle(const QString &title, double room, const QFontMetricsF &metrics)
{
    QString t = title;
    if (room <= 0)
        return t;
    while (!t.isEmpty() && metrics.horizontalAdvance(t) > room)
        t.chop(1);
    return t;
}

void TabButton::paintEvent(QPaintEvent *)
{
    paintTab(m_owner && m_owner->currentTab() == this, title());
}

void TabButton::paintTab(bool active, const QString &title, const QImage &icon)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    QColor fill = active ? (dark ? QColor(90, 90, 90) : QColor(250, 250, 250))
                         : (dark ? QColor(50, 50, 50) : QColor(205, 205, 205));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, 4), 6, 6);
    p.fillPath(shape, fill);
    p.setPen(QColor(150, 150, 150));
    p.drawPath(shape);

    // Close box.
    p.setPen(QPen(QColor(110, 110, 110), 1.5));
    p.drawLine(QPointF(7, 8), QPointF(15, 16));
    p.drawLine(QPointF(15, 8), QPointF(7, 16));

    QFont font = this->font();
    font.setPointSize(12);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double room = double(width()) - 70.0;
    const QString t = fittedTitle(title, room, metrics);
    const double w = metrics.horizontalAdvance(t);
    const double x = 35 + (room - w) / 2 + 4 + (icon.isNull() ? 0 : 6);
    p.setPen(active || !dark ? palette().color(QPalette::WindowText) : QColor(Qt::lightGray));
    p.drawText(QRectF(x, 0, w + 1, 22), Qt::AlignVCenter | Qt::AlignLeft, t);
    if (!icon.isNull())
        p.drawImage(QRectF(x - 18, 5, 12, 12), icon);
}

void TabButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_owner)
        return;
    if (inCloseBox(event->position())) {
        stopLoading();
        m_owner->removeTab(this);
    } else {
        m_owner->makeCurrentTab(this);
    }
}
