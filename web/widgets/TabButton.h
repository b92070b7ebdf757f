#pragma once
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "TabHistory.h"

class PageWebView;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class TabOwner;
class TabWebPage;

// One tab of a browser pane: the button in the pane's tab strip (drawn here: title and close box)
// and the page, a PageWebView inside a container that the pane shows while the tab is current. It
// keeps the page's back/forward list of its own (saved with the note as a TabRecord), reports the
// scroll position as a fraction and scrolls back to one after a load, and polls the page's first
// video element so the note can stamp and seek its time. Made and owned by its pane (Qt parent);
// main thread. Tabs of other kinds (the universal pane's file tabs, the newer pane's tabs) keep
// their state here too and override what a page answers: the address, title, position, how the
// list follows the page, and the stored record.
class SimplePDFView;

class TabButton : public QWidget
{
    Q_OBJECT
public:
    // withPage false: a tab without a page (initPage makes it).
    explicit TabButton(bool withPage = true, QWidget *parent = nullptr);
    ~TabButton() override;

    void initPage();
    QWidget *view() const { return m_view; }
    PageWebView *webView() const { return m_webView; }
    QWebEnginePage *page() const;
    TabOwner *owner() const { return m_owner; }
    void setOwner(TabOwner *owner) { m_owner = owner; }

    // --- navigation ---
    // Loads the address unless it is the one shown; nothing is loaded before the owner allows it
    // (the address waits and loads when it does, see startDeferredLoad). Only what the address
    // field would load is loaded (or what the tab kind vouches for, see navigationChoice): every
    // other address is refused, whoever gives it.
    virtual void setURL(const QString &address);
    virtual void loadRequest(const QUrl &url);
    // Shows again a page the note has listed already (a seek to what a word was written at): like
    // a restored page, it is no new visit, so the note's list of pages and the note stay as they
    // were.
    void revisitURL(const QString &address);
    // One step through the tab's own history; a tab kind with lists of its own steps through them.
    virtual void forward();
    virtual void backward();
    // Goes to item k (0 the nearest) of the pane's back or forward menu, which list history().
    virtual void goBackToMenuItem(int k);
    virtual void goForwardToMenuItem(int k);
    // Goes to item i of the tab's own list.
    bool goToHistoryIndex(int i);
    void stopLoading();
    void reload();
    // Loads what setURL or a restore kept while loading was not allowed yet.
    void startDeferredLoad();
    bool hasDeferredLoad() const { return !m_deferred.isEmpty(); }
    // The page's address, or the one it waits to load or is loading first; empty without one (a
    // blank tab).
    virtual QString url() const;
    virtual QString title() const;
    bool isLoading() const { return m_isLoading; }
    double estimatedProgress() const { return m_progress; }
    // The tab's one back/forward list, which the pane's menus show.
    const TabHistory &history() const { return m_history; }
    QList<HistoryItemRecord> backList() const { return m_history.backList(); }
    QList<HistoryItemRecord> forwardList() const { return m_history.forwardList(); }
    // True only while a TabRecord is being read: every navigation is refused then.
    bool isRestoring() const { return m_restoring; }
    // True from a restore until another page is shown: the restored page is not reported as
    // visited.
    bool firstLoadedPage() const { return m_firstLoadedPage; }
    // True while a page the note lists already comes back (a restored tab, a revisit) until its
    // load ends, unless the user takes a step meanwhile: an address the page moves on to by itself
    // in that time (a redirect, its script) is reported as visited, but it is no step of the
    // user's that changes the note.
    bool comesBack() const { return m_comesBack != ComesBack::No; }

    // --- position in the page ---
    // How often the shown page is asked where it is scrolled to, and its first video for its time.
    static constexpr int kScrollPollMs = 200;
    static constexpr int kVideoPollMs = 500;
    // The page's last measured height (CSS pixels); 0 before it is known and right after the page
    // changed.
    double pageHeight() const { return m_contentsHeight; }
    // Scroll fraction (top of the visible part over the document height); -1 without a page.
    virtual double getCurrentTimecode() const;
    // While loading, the fraction waits for the end of the load (fractions of 0 are never applied
    // then); otherwise the page scrolls at once.
    virtual void setCurrentTimecode(double fraction);
    void setLoadScrollPoint(double fraction) { m_scrollOnLoad = fraction; }
    void setLoadEmbeddedVideoTimecode(double seconds) { m_embeddedVideoTimeOnLoad = seconds; }
    // Seconds into the page's first video: -1 without a page, while a document is shown in its
    // place, before the first poll of the page shown and when the page has no video.
    double getEmbeddedVideoTimecode() const;
    // Seeks the page's first video to 2 s before `seconds` (to `seconds` below 2); waits for a
    // load. A time below 0 is none.
    void setEmbeddedVideoTimecode(double seconds);
    // Says that a saved video time waits for a video the page does not have, unless the user
    // stopped it; each tab kind keeps its own answer.
    virtual void showNoVideoAlert();
    // Says that a saved video time waits for the page's video, unless the user stopped it under
    // `defaultsKey`.
    void showNoVideoAlertUnlessBlocked(const QString &defaultsKey);

    // --- saving ---
    // The tab's list, with the shown page's scroll fraction ("scrollFraction") and zoom
    // ("zoomFactor", when not 1), which a restored tab gives its page again.
    virtual QVariantMap representation() const;
    // Rebuilds the list and goes to its current item; false (nothing changes) for a bad record.
    virtual bool loadRepresentation(const QVariantMap &record);

    // Detaches from the page and stops it; the owner sends it before dropping the tab.
    virtual void close();

    // The PDF pane a tab kind shows in place of its page; null for a page.
    virtual SimplePDFView *pdfPane() const { return nullptr; }
    // The tab's pane shows the tab's strip among its own tools: the PDF pane is told it lives in
    // a tab (SimplePDFView::setIsResidentInTab). Nothing for other kinds.
    virtual void setResident() {}

    // The status text and the address of the link under the mouse.
    QString statusText() const { return m_statusText; }
    QString overLink() const { return m_overLink; }

    // Tab coordinates (y down) of the close box; a release inside it closes the tab.
    static bool inCloseBox(const QPointF &p);
    // The title cut from its end until it fits `room` points in `metrics`' font.
    static QString fittedTitle(const QString &title, double room, const class QFontMetricsF &metrics);

signals:
    // The page's video time was read (tests and the pane's margin follow it).
    void embeddedVideoPolled(double seconds);
    // The page scrolled or grew.
    void positionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Draws the button (from a paint event): its shape, coloured as the current tab or not, the
    // close box and `title` centred in the room left, with `icon` in front of it when there is one.
    void paintTab(bool active, const QString &title, const QImage &icon = {});

    // --- for tab kinds built on this one ---
    // What a tab kind makes of a navigation before the shared address policy has its say.
    enum class NavigationChoice
    {
        Default, // the shared policy decides
        Allow,   // loaded as asked (an address the tab vouches for, e.g. a file of the note)
        Handled, // not loaded by the page: the tab shows the address itself (a PDF)
    };
    // The web view of the page; made once, by initPage. The default is a plain PageWebView.
    virtual PageWebView *makeWebView(QWidget *parent);
    virtual NavigationChoice navigationChoice(const QUrl &url, bool isMainFrame);
    // An address the tab shows without its page (a PDF): url() and title() answer it when it is
    // not empty.
    virtual QString shownDocumentURL() const { return {}; }
    virtual QString shownDocumentTitle() const { return {}; }
    // The tab's list, for a tab kind that moves through it its own way.
    TabHistory &mutableHistory() { return m_history; }
    // The page showed `address` (the page's own address, never empty): the list follows. The
    // default goes to the item a step or a restore was loading, or back to the item the page
    // stayed on, or lists a new visit.
    virtual void recordAddress(const QString &address);
    // Gives the tab `history` and loads its current item as a restored page (not a new visit).
    void restoreHistory(const TabHistory &history);
    // The user goes elsewhere (an address, a step through the list): whatever the tab shows next
    // is a visit of the user's.
    void stepTaken();
    // The scroll fraction waiting for the end of a load, taken (0 afterwards).
    double takeScrollOnLoad() { return std::exchange(m_scrollOnLoad, 0.0); }
    // Asks the page's first video for its time: `then` gets the seconds, or none when the page has
    // no video.
    void askVideoTime(std::function<void(std::optional<double> seconds)> then);
    // Sets the page's first video to `seconds` at once, as the time the tab knows from now on.
    void showVideoTime(double seconds);
    // Runs `script` in the page's main frame; `then` gets its answer (invalid on a script error),
    // unless the tab closed first. Nothing without a page.
    void runScript(const QString &script, std::function<void(const QVariant &)> then);

private:
    friend class TabWebPage;

    void navigate(const QUrl &url);
    // Loads at once, unless the tab kind shows the address itself or it is one no tab loads.
    void loadNow(const QUrl &url);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);
    void titleChanged(const QString &title);
    void fail(const QString &description, const QUrl &failing);
    // The page stayed where it was (it was asked to be left and the user refused).
    void navigationRefused();
    void scrollPageTo(double fraction);
    void pollEmbeddedVideo();
    void pollScrollPosition();
    // The page shown is not the tab's (a document is shown in its place): it has no position
    // or video of the tab's.
    bool showsDocument() const { return !shownDocumentURL().isEmpty(); }
    void seekVideoNow(double seconds);
    void seekVideoAfterLoad(bool secondTry);

    QPointer<QWidget> m_view;
    PageWebView *m_webView = nullptr; // child of m_view
    TabWebPage *m_page = nullptr;     // child of m_webView
    TabOwner *m_owner = nullptr;
    TabHistory m_history;
    int m_pendingIndex = -1; // list item being loaded by back, forward or a restore
    QUrl m_deferred;         // address to load once the owner allows loading
    QUrl m_requested;        // address the tab loaded last
    QString m_restoredUrl;   // the current page of a restored record
    double m_scrollOnLoad = 0.0;
    double m_zoomOnLoad = 0.0; // zoom factor to give the restored page; 0 = none
    double m_embeddedVideoTimeOnLoad = 0.0;
    bool m_restoring = false;
    bool m_stayed = false; // the page refused to be left; the engine shows its address again
    bool m_firstLoadedPage = false;
    // A page coming back waits for its load to start, then for it to end.
    enum class ComesBack
    {
        No,
        Waiting,
        Loading,
    };
    ComesBack m_comesBack = ComesBack::No;
    bool m_isLoading = false;
    double m_progress = 0.0;
    QString m_statusText;
    QString m_overLink;
    int m_skipNextQuery = 0;
    double m_embeddedVideoTimecode = -1.0;
    bool m_pollPending = false;
    bool m_scrollPollPending = false;
    // Counts the polls asked and the documents shown: only the answer to the last poll about the
    // document still shown is taken, so a poll whose answer never comes (its document went first,
    // or the page was not ready) holds up no later one.
    int m_videoPollGeneration = 0;
    int m_scrollPollGeneration = 0;
    QElapsedTimer m_videoPollAsked;
    QElapsedTimer m_scrollPollAsked;
    QTimer m_embeddedVideoTimer;
    QTimer m_scrollPollTimer;
    QTimer m_embeddedVideoLoadTimer;
    bool m_videoLoadSecondTry = false;
    double m_scrollY = 0.0;
    double m_contentsHeight = 0.0;
    // Script answers test this rather than the tab: it goes when the tab closes, before the page
    // (which answers what is pending as it goes) and before the parts of a tab kind.
    std::unique_ptr<QObject> m_scriptGuard = std::make_unique<QObject>();
};
