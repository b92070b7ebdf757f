#include "TabWebPage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "TabButton.h"
#include "TabOwner.h"
#include "WebAddress.h"
#include "WebLog.h"

namespace {

// What the engine asks before it leaves a page whose before-unload handler wants it to stay.
const char *const kUnloadQuestion =
    "Are you sure you want to leave this page? Changes that you made may not be saved.";

} // namespace

TabWebPage::TabWebPage(QWebEngineProfile *profile, TabButton *tab, QObject *parent)
    : QWebEnginePage(profile, parent), m_tab(tab)
{
}

void TabWebPage::resetDialogs()
{
    m_dialogsShown = 0;
    m_dialogsBlocked = false;
}

bool TabWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!m_tab)
        return false;
    if (m_tab->isRestoring()) {
        qCDebug(lcWeb) << "Stopped load of" << url << "for loading";
        return false;
    }
    switch (m_tab->navigationChoice(url, isMainFrame)) {
    case TabButton::NavigationChoice::Allow:
        return true;
    case TabButton::NavigationChoice::Handled:
        qCDebug(lcWeb) << "the tab shows" << url << "itself";
        return false;
    case TabButton::NavigationChoice::Default:
        break;
    }
    // Links a page follows, forms, redirects, and the addresses the tab loads itself (typed
    // addresses were checked by the address field; restored ones come from a note).
    switch (WebAddress::decide(url, WebAddress::Origin::Page, isMainFrame)) {
    case WebAddress::Decision::Load:
    case WebAddress::Decision::LoadInNewTab:
        if (isMainFrame && type != NavigationTypeReload)
            resetDialogs();
        return true;
    case WebAddress::Decision::Drop:
    case WebAddress::Decision::Refuse:
        qCDebug(lcWeb) << "Skipping" << url.scheme() << "address";
        return false;
    case WebAddress::Decision::AskDesktop:
        QDesktopServices::openUrl(url);
        return false;
    case WebAddress::Decision::AskUserFirst:
        askToOpenElsewhere(url, tr("This page wants to open an address that the browser does not show:"),
                           m_tab->window());
        return false;
    }
    return false;
}

void TabWebPage::askToOpenElsewhere(const QUrl &url, const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, tr("Open in another application?"), text,
                    QMessageBox::Open | QMessageBox::Cancel, parent);
    box.setInformativeText(url.toDisplayString());
    box.setTextFormat(Qt::PlainText);
    if (auto *info = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() == QMessageBox::Open)
        QDesktopServices::openUrl(url);
}

bool TabWebPage::popupAllowed()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_popupTimes.removeIf([now](qint64 t) { return now - t > qint64(kPopupWindowSeconds) * 1000; });
    if (m_popupTimes.size() >= kPopupsPerWindow) {
        qCWarning(lcWeb) << "a page asked for more windows than allowed; refused";
        return false;
    }
    m_popupTimes << now;
    return true;
}

QWebEnginePage *TabWebPage::createWindow(WebWindowType type)
{
    if (!m_tab || !m_tab->owner() || !popupAllowed())
        return nullptr;
    TabButton *tab = type == WebBrowserBackgroundTab ? m_tab->owner()->newTabForRequest(QUrl())
                                                     : m_tab->owner()->newBlankTab();
    return tab ? tab->page() : nullptr;
}

bool TabWebPage::runDialog(const QString &title, const QString &message, bool withCancel,
                           const QString *fieldText, QString *enteredText)
{
    if (m_dialogsBlocked || !m_tab)
        return false;
    if (m_tab->owner())
        m_tab->owner()->makeCurrentTab(m_tab);
    QMessageBox box(QMessageBox::NoIcon, tr("Web page"), title,
                    withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, m_tab->window());
    box.setTextFormat(Qt::PlainText);
    // What the page says is shown as it stands, never as markup.
    box.setInformativeText(message);
    if (auto *info = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
    QLineEdit *field = nullptr;
    if (fieldText) {
        field = new QLineEdit(*fieldText, &box);
        field->setMinimumWidth(195);
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addWidget(field, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A page that opens dialog after dialog can be stopped from the second one on.
    QCheckBox *stop = nullptr;
    if (m_dialogsShown > 0) {
        stop = new QCheckBox(tr("Don't let this page show more dialogs"));
        box.setCheckBox(stop);
    }
    ++m_dialogsShown;
    const int answer = box.exec();
    if (stop && stop->isChecked())
        m_dialogsBlocked = true;
    if (field && enteredText)
        *enteredText = field->text();
    return answer == QMessageBox::Ok;
}

void TabWebPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    runDialog(tr("Javascript Message:"), msg, false, nullptr, nullptr);
}

bool TabWebPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    // The engine asks whether a page that wants to stay may be left through this same question,
    // with its own text (pages no longer choose what it says).
    if (msg == QCoreApplication::translate("QWebEnginePage", kUnloadQuestion)) {
        const bool leave = runDialog(tr("Unload Confirmation Request:"), msg, true, nullptr, nullptr);
        // Staying ends the navigation before it began: no load will start or end.
        if (!leave && m_tab)
            m_tab->navigationRefused();
        return leave;
    }
    return runDialog(tr("Javascript Confirmation Request:"), msg, true, nullptr, nullptr);
}

bool TabWebPage::javaScriptPrompt(const QUrl &, const QString &msg, const QString &defaultValue,
                                  QString *result)
{
    QString entered;
    const bool ok = runDialog(tr("Javascript Input Panel:"), msg, true, &defaultValue, &entered);
    if (ok && result)
        *result = entered;
    return ok;
}

void TabWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message,
                                          int lineNumber, const QString &sourceID)
{
    // Pages talk a lot, and the video poll's question fails on every page without a video.
    qCDebug(lcWeb) << "js:" << sourceID << lineNumber << message;
}
