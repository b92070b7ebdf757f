#pragma once
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "SimplePDFView.h"
#include "TabButton.h"

class DroppableWKWebView;
class QNetworkReply;
class QTemporaryDir;
class SimpleWKWebView;

// One tab of the newer browser pane: a page in a DroppableWKWebView, or a PDF in a SimplePDFView
// when a PDF address is opened. Its history is the tab's one list (TabButton::history), kept the
// newer pane's way: a step moves the list at once and uses the page's own history only when it
// agrees, and the list is stored with the note as entries ({"URL", "title"}) behind, at and ahead
// of the current one: {"backList", "forwardList", "current"}. Its position and the page's video
// time are the tab's (TabButton), with a PDF's page index in place of the scroll; it offers the
// link and image commands of the page's context menu. Made and owned by its pane (Qt parent);
// main thread.
class WKTabButton : public TabButton
{
    Q_OBJECT
public:
    // A PDF fetched from the web for the tab is refused beyond this size.
    static constexpr qint64 kMaxFetchedPDFBytes = qint64(512) * 1024 * 1024;

    explicit WKTabButton(SimpleWKWebView *owner = nullptr, QWidget *parent = nullptr);
    ~WKTabButton() override;

    SimpleWKWebView *wkOwner() const { return m_wkOwner; }
    DroppableWKWebView *droppableWebView() const;
    // The PDF pane shown instead of the page; null for a web page.
    SimplePDFView *spv() const { return m_spv; }
    SimplePDFView *pdfPane() const override { return m_spv; }
    void setResident() override;

    // --- history, as entries {"URL": absolute address, "title": when it has one} ---
    // Behind the current entry, most recent first; ahead of it, nearest first.
    QVariantList backEntries() const;
    QVariantList forwardEntries() const;
    // Empty before the tab showed anything.
    QVariantMap currentEntry() const;
    // The entry a history step is on its way to, with "direction" 1 or -1 (0 for a restored
    // entry); empty otherwise.
    const QVariantMap &expectedNext() const { return m_expectedNext; }
    void forward() override;
    void backward() override;
    void goBackToMenuItem(int k) override { goBack(k + 1); }
    void goForwardToMenuItem(int k) override { goForward(k + 1); }
    // Entry n (1-based) of the forward / back entries; nothing when there are fewer.
    void goForward(int n);
    void goBack(int n);
    // Moves the current entry n entries ahead (n > 0) or back (n < 0), as far as there are.
    void shiftBackForwardLists(int n);
    void goToHistoryItem(const QVariantMap &entry);
    // Loads the address; a "file://" address names the file of that name in the note's working
    // folder.
    void setURL(const QString &address) override;

    // --- stored form ---
    QVariantMap representation() const override;
    // Reads {"backList", "forwardList", "current"} (or the older "backForwardsList" form) after
    // the entries the tab has, and loads the current entry. Entries naming a file of an earlier
    // working folder point into today's. False, and nothing changes, for a record with values of
    // the wrong type.
    bool loadRepresentation(const QVariantMap &record) override;
    // An entry naming a file of an earlier working folder, as the file of that name in `folder`.
    static QVariantMap relinkedEntry(const QVariantMap &entry, const QString &folder);

    // --- position ---
    // The PDF's page index; the page's scroll fraction (1.0 as 0.999); -1 with neither.
    double getCurrentTimecode() const override;
    void setCurrentTimecode(double fraction) override;

    // --- the page's first video ---
    void advanceWebVideo();
    void rewindWebVideo();
    void pausePlayWebVideo();
    void showNoVideoAlert() override;
    // Runs a script in the page's main frame; `handler` gets the result (invalid on a script
    // error, or at once without a page). Qt 6.4 cannot address one sub-frame of a page, so a
    // video embedded from another site in a frame of its own is out of reach of these scripts.
    void runJSCompletionHandler(const QString &script, std::function<void(const QVariant &)> handler);

    // --- links and images under the pointer and in the context menu ---
    QString overSrc() const { return m_overSrc; }
    QString lastLink() const { return m_lastLink; }
    void setContextTargets(const QString &link, const QString &imageSource);
    bool hasDownloadHref() const;
    bool hasDownloadSrc() const;
    void downloadHref();
    void downloadImage();
    void downloadLink();
    void basicDownloadIsImage(const QString &address, bool isImage);
    // The file name a download of `address` proposes: its last path component, cut before a
    // "?" that follows a "." (a name like "a.jpg?size=2").
    static QString proposedDownloadName(const QString &address);
    void newTabForLink();
    void bookmarkLink();
    void globalBookmarkLink();
    void copyLink();

    // --- selected text ---
    QString lastSelection() const { return m_lastSelection; }
    void textWasSelected(const QString &text);

    // --- site icon ---
    // Keeps the icon of `host`, scaled so that its larger side is 16.
    void setIconForURL(const QImage &icon, const QString &host);
    QImage currentIcon() const { return m_currentIcon; }
    static QImage imageResizeNewSize(const QImage &image, int width, int height);

    void clearSPV(bool ownerWhole = true);

    // Replaces the save panel of downloads (tests): gets the proposed name, answers the chosen
    // path or an empty one for Cancel.
    static void setSavePanel(std::function<QString(const QString &)> panel);

signals:
    // A PDF is shown in the tab, or could not be.
    void pdfShown(bool ok);

protected:
    PageWebView *makeWebView(QWidget *parent) override;
    NavigationChoice navigationChoice(const QUrl &url, bool isMainFrame) override;
    QString shownDocumentURL() const override;
    QString shownDocumentTitle() const override;
    // A history step arrives without a new entry; any other new address (not the current one
    // with or without a closing "/") is a new entry that drops those ahead. The pane is told by
    // the base tab.
    void recordAddress(const QString &address) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void pageLoadFinished(bool ok);
    void showPDF(const QUrl &url);
    void openPDFFile(const QString &path, const QUrl &shownAs);
    void historyChanged();
    bool isInWorkingFolder(const QUrl &url) const;
    QString workingFolder() const;
    void stepVideo(double delta);
    bool mouseReleasedInPage();

    QPointer<SimpleWKWebView> m_wkOwner;
    // The same owner as a plain object: while the pane is being destroyed it is no longer a
    // SimpleWKWebView, and only this pointer may be looked at then.
    QPointer<QObject> m_ownerObject;
    QPointer<SimplePDFView> m_spv;
    QUrl m_pdfURL; // the address the PDF pane shows
    QVariantMap m_expectedNext;
    QString m_overSrc;
    QString m_lastLink;
    QString m_lastSelection;
    QString m_lastSelectedText;
    QImage m_currentIcon;
    QString m_urlForCurrentIcon;
    QNetworkAccessManager m_network;
    std::unique_ptr<QTemporaryDir> m_fetchFolder; // PDFs fetched from the web
    QPointer<QNetworkReply> m_fetch;

    friend class DroppableWKWebView;
};
