#pragma once
#include <QPointer>
#include <QWebEnginePage>

class TabButton;

// The web page of one browser tab: applies the tab's navigation policy, opens the windows a page
// asks for as tabs (a few at a time), and shows the page's script dialogs with the page's text as
// plain text, with a way to stop a page that keeps opening them. Owned by its tab's web view; main
// thread.
class TabWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // Windows a page may open within kPopupWindowSeconds; further ones are dropped (logged).
    static constexpr int kPopupsPerWindow = 3;
    static constexpr int kPopupWindowSeconds = 10;

    TabWebPage(QWebEngineProfile *profile, TabButton *tab, QObject *parent = nullptr);

    // Forgets the tab (it is closing): every navigation and window is refused from now on.
    void detach() { m_tab = nullptr; }

    // Script dialogs of this page after the user chose to stop them; reset by a new page.
    bool dialogsBlocked() const { return m_dialogsBlocked; }
    void resetDialogs();

    // Asks whether the address (one the browser does not show) goes to the desktop's handler for
    // it, and hands it there when the user agrees. `text` says who asks for it.
    static void askToOpenElsewhere(const QUrl &url, const QString &text, QWidget *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    // The dialog shown for a script; false at once when dialogs of this page are blocked. With
    // `fieldText` the dialog has a text field holding it, whose text ends in `enteredText`.
    // Answers whether the user pressed OK.
    bool runDialog(const QString &title, const QString &message, bool withCancel, const QString *fieldText,
                   QString *enteredText);
    bool popupAllowed();

    QPointer<TabButton> m_tab;
    int m_dialogsShown = 0;
    bool m_dialogsBlocked = false;
    QList<qint64> m_popupTimes; // msecs since epoch of the windows opened lately
};
