/*
 * Runs a browser of several tabs: it lays out the controls, switches and removes tabs, passes
 * commands to the current one and keeps the list of visited pages that timecodes point into. Tab
 * changes go through m_tabOwner, which is either this browser or a pane wrapped around it, so that
 * the pane can add its own work. Loads wait until the browser is first shown. A visit enters
 * m_positions, and visitedPagesChanged() then brings the history, the undo list and listeners up
 * to date. Once m_closing is set, removing a tab no longer selects or creates another.
 */
#include "SimpleWebView.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>

#include "KVQNote.h"
#include "NoteMenuHost.h"
#include "NoteUndoLists.h"
#include "PageVideoScript.h"
#include "PageWebView.h"
#include "PaneFrame.h"
#include "ProgressTextField.h"
#include "SimplePDFView.h"
#include "TabButton.h"
#include "TabStripMath.h"
#include "TabWebPage.h"
#include "UISegmentedControl.h"
#include "URLIcon.h"
#include "UniversalTimecode.h"
#include "WebAddress.h"
#include "WebLog.h"
#include "WebMarginLabel.h"
#include "WebPagePrinting.h"
#include "WebTabStamp.h"
#include "recordingUndoCatcher.h"

namespace {

// Callers take the first button as back and the second as forward, and check that there are
// exactly two before they use them.
QList<QToolButton *> segmentButtons(UISegmentedControl *control)
{
    return control->findChildren<QToolButton *>();
}

// Entries of a list as a completion source: addresses as written and without their scheme or
// "www.", so that "exa" completes "https://www.example.org/".
QString completionIn(const QVariantList &lists, const QString &typed)
{
    // Goes backwards, so the last entry that begins with the typed text wins. The comparison heeds
    // upper and lower case, and an entry equal to the text is passed over, as it would complete
    // nothing.
    for (int i = int(lists.size()) - 1; i >= 0; --i) {
        const QString url = lists.at(i).toMap().value(QStringLiteral("url")).toString();
        if (url.startsWith(typed) && url.size() > typed.size())
            return url;
    }
    return {};
}

// A history item as a menu title: its title, or its address without one; a page's "&" is no
// mnemonic.
QString menuTitle(const HistoryItemRecord &item)
{
    QString title = item.title.isEmpty() ? item.url : item.title;
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The problem-report button's picture: a small beetle, drawn here.
QIcon bugIcon()
{
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 2));
    for (int y : {10, 15, 20}) {
        p.drawLine(QPointF(4, y - 2), QPointF(24, y + 2));
        p.drawLine(QPointF(4, y + 2), QPointF(24, y - 2));
    }
    // Painted over the crossed lines: the body covers their middle, from 8 to 20, and their ends
    // from 4 to 24 remain as legs.
    p.setBrush(QColor(170, 40, 40));
    p.drawEllipse(QRectF(8, 7, 12, 17));
    p.setBrush(QColor(70, 70, 70));
    p.drawEllipse(QRectF(10, 2, 8, 7));
    return QIcon(pixmap);
}

} // namespace

SimpleWebView::SimpleWebView(KVQNote *owner, QWidget *parent) : QWidget(parent), m_owner(owner)
{
    resize(400, 400);
    setMinimumSize(200, 150);
    setAcceptDrops(true);
    // The frame has to exist before the lines below, because search() and directions() fetch their
    // controls from it.
    m_frame = new PaneFrame(this, this, owner);
    // The find row shows on request.
    search()->setOwner(this);
    search()->hide();
    m_frame->findNextButton()->hide();

    // The back/forward control moves through the current tab's own history; held down, each half
    // shows its list.
    connect(m_frame, &PaneFrame::forwardPressed, this, [this] { forward(); });
    connect(m_frame, &PaneFrame::backPressed, this, [this] { back(); });
    m_backMenu = new QMenu(tr("Back List"), this);
    m_forwardMenu = new QMenu(tr("Forward List"), this);
    const QList<QToolButton *> halves = segmentButtons(directions());
    if (halves.size() == 2) {
        halves.at(0)->setMenu(m_backMenu);
        halves.at(1)->setMenu(m_forwardMenu);
        for (QToolButton *half : halves)
            half->setPopupMode(QToolButton::DelayedPopup);
    }
    // The search field acts as the user types (the text is remembered) and on Return (the same
    // text again: it is found), so one Return after typing finds.
    connect(search(), &QLineEdit::returnPressed, this, &SimpleWebView::searchTextDidChange);
    connect(search(), &QLineEdit::textEdited, this,
            [this](const QString &text) { m_findState.textTyped(text); });
    connect(m_frame->findNextButton(), &QPushButton::clicked, this, [this] {
        showSearchField();
        findNext();
    });

    QWidget *strip = m_frame->strip();
    m_urlField = new ProgressTextField(strip);
    m_urlField->setPlaceholderText(tr("Address or search"));
    m_urlField->setCompletion([this](const QString &typed) {
        // Visited pages come first; the bookmarks are asked when no visited address fits.
        QString c = completionIn(m_positions.urlList(), typed);
        if (c.isEmpty())
            c = completionIn(m_positions.bookmarks(), typed);
        return c;
    });
    connect(m_urlField, &QLineEdit::returnPressed, this, &SimpleWebView::loadUrl);
    m_pageIcon = new URLIcon(strip);
    m_stopReload = new QToolButton(strip);
    m_stopReload->setAutoRaise(true);
    connect(m_stopReload, &QToolButton::clicked, this, &SimpleWebView::stopOrReload);

    m_tabStrip = new QWidget(this);
    m_addTabButton = new QToolButton(m_tabStrip);
    m_addTabButton->setText(QStringLiteral("+"));
    m_addTabButton->setAutoRaise(true);
    m_addTabButton->setToolTip(tr("New Tab"));
    connect(m_addTabButton, &QToolButton::clicked, this, &SimpleWebView::newTab);

    m_content = new QWidget(this);
    m_statusField = new QLabel(this);
    m_statusField->setAutoFillBackground(true);
    m_statusField->setTextFormat(Qt::PlainText);
    m_statusField->setIndent(4);

    m_warning = new QLabel(this);
    m_warning->setWordWrap(true);
    m_warning->setAlignment(Qt::AlignCenter);
    m_warning->setTextFormat(Qt::PlainText);
    QFont warningFont = m_warning->font();
    warningFont.setPointSize(18);
    m_warning->setFont(warningFont);
    QPalette wp = m_warning->palette();
    wp.setColor(QPalette::WindowText, QColor::fromRgbF(0.3, 0.3, 0.3));
    m_warning->setPalette(wp);
    m_warning->setText(tr(
        "\n\n\n\n\n\nWARNING: This browser is designed for performing research, and does not work with all "
        "websites. We do not recommend shopping, banking, or doing any other kind of financial transactions "
        "with it. To report a problem with a specific website, click the bug button in the bottom right"));

    // The problem-report button over the status line's right end.
    m_bugButton = new QToolButton(this);
    m_bugButton->setAutoRaise(true);
    m_bugButton->setIcon(bugIcon());
    m_bugButton->setIconSize(QSize(14, 14));
    m_bugButton->setToolTip(tr("Report a problem"));
    m_bugButton->setAccessibleName(tr("Report a problem"));
    connect(m_bugButton, &QToolButton::clicked, this, &SimpleWebView::reportBug);

    // Starting a running timer begins its 100 ms again, so the menus are rebuilt 100 ms after the
    // last change of a burst.
    m_buttonUpdateTimer.setSingleShot(true);
    m_buttonUpdateTimer.setInterval(100);
    connect(&m_buttonUpdateTimer, &QTimer::timeout, this, &SimpleWebView::performUpdateForwardBackButtons);

    // The pane that drives this browser puts a tab of its own kind in place of this one.
    auto *first = new TabButton(true);
    // The browser has a current tab from the start. It is made directly, since setTabMaker() can
    // be called only after construction.
    addTab(first);
    makeCurrentTab(first);
    updateStopReload();
    updateStatusText();
    // Runs last, when the controls it places have been made.
    layOutWeb();
}

// Closes the tabs directly instead of through m_tabOwner, so no other tab is chosen on the way. If
// closeTabs() ran earlier, the list is already empty here.
SimpleWebView::~SimpleWebView()
{
    m_buttonUpdateTimer.stop();
    m_closing = true;
    // The lent strip goes back to its pane, which deletes it.
    if (m_residentBackground && m_residentPane)
        m_residentBackground->setParent(m_residentPane);
    for (TabButton *tab : std::as_const(m_tabs))
        tab->close();
    // Deleting starts after the last tab has been closed, so a tab that closes still finds the
    // others in place.
    qDeleteAll(m_tabs);
    m_tabs.clear();
    if (m_owner)
        m_owner->paneWillClose(this);
}

KVQNote *SimpleWebView::owner() const
{
    return m_owner;
}

MSearchField *SimpleWebView::search() const
{
    return m_frame->search();
}

UISegmentedControl *SimpleWebView::directions() const
{
    return m_frame->directions();
}

QToolButton *SimpleWebView::horizontalButton() const
{
    return m_frame->horizontalButton();
}

void SimpleWebView::horizontal()
{
    m_frame->showLayout(true);
}

void SimpleWebView::vertical()
{
    m_frame->showLayout(false);
}

// ---------------------------------------------------------------------------------------------
// Layout

void SimpleWebView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutWeb();
}

// Places the rows from top to bottom: tool strip, tabs, the find row if shown, the page, and the
// status line at the lower edge. Whatever changes a row's visibility has to call this again.
void SimpleWebView::layOutWeb()
{
    if (!m_urlField)
        return;
    const int w = width();
    const int h = height();
    m_frame->strip()->setGeometry(0, 0, w, PaneFrame::kToolSectionHeight);
    m_frame->layOutStripControls(w);
    const QRect d = directions()->geometry();
    // The 22 is room for the page icon. With the back/forward control at 100 and 50 wide, the
    // field starts at 177; in a browser 800 wide it gets 536, and the stop button runs from 716 to
    // 738, just short of the layout buttons at 740.
    const int x = d.x() + d.width() + 5 + 22;
    const int right = w - 60; // the layout buttons
    const int fieldWidth = std::max(40, right - 22 - 5 - x);
    m_urlField->setGeometry(x, d.y() + 4, fieldWidth, 22);
    m_stopReload->setGeometry(x + fieldWidth + 3, d.y() + 4, 22, 22);
    m_pageIcon->setGeometry(x - 24, d.y() + 4, 22, 22);

    const int stripTop = PaneFrame::kToolSectionHeight;
    const int kSearchRowHeight = PaneFrame::kSearchRowHeight;
    m_tabStrip->setGeometry(0, stripTop, w, kTabStripHeight);
    layoutTabs();
    int top = stripTop + kTabStripHeight;
    if (m_searchShown) {
        search()->setGeometry(0, top, w - 100, kSearchRowHeight);
        m_frame->findNextButton()->setGeometry(w - 100, top, 100, kSearchRowHeight);
        top += kSearchRowHeight;
    }
    m_statusField->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
    m_bugButton->setGeometry(w - kStatusHeight, h - kStatusHeight, kStatusHeight, kStatusHeight);
    m_bugButton->raise();
    // The strip lent by a PDF tab is placed only while it is a child of this browser; another
    // parent may have taken it since.
    if (m_residentBackground && m_residentBackground->parentWidget() == this)
        m_residentBackground->setGeometry(0, 0, horizontalButton()->x(), PaneFrame::kToolSectionHeight);
    // A window lower than its rows gives the page a height of 0 instead of a negative one.
    const QRect page(0, top, w, std::max(0, h - kStatusHeight - top));
    m_content->setGeometry(page);
    // Hidden tabs get the new size too, so a tab has the right one before it is chosen.
    for (TabButton *tab : std::as_const(m_tabs))
        if (tab->view())
            tab->view()->setGeometry(0, 0, page.width(), page.height());
    m_warning->setGeometry(page.adjusted(100, 0, -100, -100));
    if (m_warning->isVisibleTo(this))
        m_warning->raise();
}

// Shares the width equally, less 35 for the plus button, and adopts tabs that are not yet in the
// strip. A width of 435 gives four tabs 100 each.
void SimpleWebView::layoutTabs()
{
    const int n = int(m_tabs.size());
    const double tabWidth = n > 0 ? (width() - 35.0) / n : 0.0;
    for (int i = 0; i < n; ++i) {
        TabButton *tab = m_tabs.at(i);
        if (tab->parentWidget() != m_tabStrip) {
            // Changing its parent hides a widget, so it has to be shown again.
            tab->setParent(m_tabStrip);
            tab->show();
        }
        // Each left edge is rounded from its exact place, so rounding errors do not add up: three
        // tabs of 133.33 start at 0, 133 and 267.
        tab->setGeometry(int(std::lround(i * tabWidth)), 0, int(std::lround(tabWidth)), kTabStripHeight);
        tab->update();
    }
    m_addTabButton->setGeometry(width() - 36, 0, 35, kTabStripHeight);
}

void SimpleWebView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Pages of a note being opened load only once its window shows: the current tab's first, then
    // every other tab's, so that none is blank when it is chosen.
    if (!m_mayLoad) {
        m_mayLoad = true;
        if (m_currentTab)
            m_currentTab->startDeferredLoad();
        for (TabButton *tab : std::as_const(m_tabs))
            tab->startDeferredLoad();
    }
}

void SimpleWebView::setNoteMode(NoteMode mode)
{
    // Kept for the tabs a pane of tabs gives the mode; nothing of a web page draws.
    m_noteMode = mode;
}

// ---------------------------------------------------------------------------------------------
// Tabs

void SimpleWebView::addTabAtIndex(TabButton *tab, int index)
{
    // A tab gets its owner before it enters the list. It is not made current here, and a view it
    // already has stays hidden until makeCurrentTab() shows it.
    tab->setOwner(m_tabOwner);
    // An index past the end appends the tab, and a negative one puts it first.
    index = std::clamp(index, 0, int(m_tabs.size()));
    m_tabs.insert(index, tab);
    if (tab->view()) {
        tab->view()->setParent(m_content);
        tab->view()->hide();
    }
    layoutTabs();
}

// Borrows the tool strip of the current tab's PDF pane for the upper left corner and gives the
// previous one back. m_residentBackground and m_residentPane are set together, so that the strip
// can return to the pane it came from.
void SimpleWebView::updateResidentStrip()
{
    TabButton *tab = m_currentTab;
    SimplePDFView *pdf = tab ? tab->pdfPane() : nullptr;
    QWidget *strip = nullptr;
    if (pdf) {
        tab->setResident();
        strip = pdf->background();
    }
    // Nothing to do if the same strip is still here, or if there was none and is none. A strip
    // that has moved to another parent is fetched again.
    if (strip == m_residentBackground && (!strip || strip->parentWidget() == this))
        return;
    if (m_residentBackground) {
        m_residentBackground->hide();
        // Handed back only if it is still here; otherwise its present parent keeps it.
        if (m_residentPane && m_residentBackground->parentWidget() == this)
            m_residentBackground->setParent(m_residentPane);
    }
    m_residentBackground = strip;
    m_residentPane = pdf;
    if (!strip)
        return;
    // The strip is hidden by the change of parent, hence the show() below. It is raised because it
    // covers part of the frame's own tool strip.
    strip->setParent(this);
    strip->setGeometry(0, 0, horizontalButton()->x(), PaneFrame::kToolSectionHeight);
    strip->show();
    strip->raise();
}

// Searches the menu bar level by level: the actions of a submenu join the end of the queue, and
// the first with the right object name is triggered. The command therefore depends on that name,
// not on its title or its place in the menus.
void SimpleWebView::reportBug()
{
    // The note's problem report is its window's command (the Help menu's): sent the same way.
    QMenuBar *bar = window() ? window()->findChild<QMenuBar *>() : nullptr;
    QList<QAction *> actions = bar ? bar->actions() : QList<QAction *>();
    while (!actions.isEmpty()) {
        QAction *action = actions.takeFirst();
        if (action->objectName() == QLatin1String("reportBug:")) {
            action->trigger();
            return;
        }
        if (action->menu())
            actions.append(action->menu()->actions());
    }
    qCWarning(lcWeb) << "no problem report command in this window";
}

// Hides the old tab's view, shows the new one and brings the address field, icon, progress, menus
// and status in line with it. Null is ignored.
void SimpleWebView::makeCurrentTab(TabButton *tab)
{
    // Choosing the current tab again still refreshes the lent strip, since its PDF pane may have
    // appeared after the tab became current.
    if (tab && tab == m_currentTab)
        updateResidentStrip();
    if (!tab || tab == m_currentTab)
        return;
    if (m_currentTab && m_currentTab->view())
        m_currentTab->view()->hide();
    m_currentTab = tab;
    if (QWidget *v = tab->view()) {
        v->setParent(m_content);
        v->setGeometry(0, 0, m_content->width(), m_content->height());
        v->show();
    }
    if (m_warning->isVisibleTo(this))
        m_warning->raise();
    // Before the browser is first shown the load stays deferred, and showEvent() starts it.
    if (m_mayLoad)
        tab->startDeferredLoad();
    const QString address = tab->url();
    m_urlField->setStringValue(address);
    m_pageIcon->setImage(address.isEmpty() ? QImage() : iconForURL(address));
    m_pageIcon->setUrl(QUrl(address));
    for (TabButton *t : std::as_const(m_tabs))
        t->update();
    // A tab that is not loading passes 0, which clears the bar the previous tab may have left.
    setProgressForTab(tab->isLoading() ? tab->estimatedProgress() : 0.0, tab);
    updateForwardBackButtons();
    updateStatusText();
    updateResidentStrip();
}

// Closes the tab and takes it out of the list, then chooses a neighbour if it was the current one.
// A tab that is not in the list is ignored, so a second request for the same tab does nothing.
void SimpleWebView::removeTab(TabButton *tab)
{
    const int i = int(m_tabs.indexOf(tab));
    if (i < 0)
        return;
    qCDebug(lcWeb) << "asked to remove tab" << i;
    const bool wasCurrent = tab == m_currentTab;
    tab->close();
    m_tabs.removeAt(i);
    if (wasCurrent)
        m_currentTab = nullptr;
    tab->hide();
    // Deleted later, because the request may come from the tab's own event handler, which still
    // has to return.
    tab->deleteLater();
    layoutTabs();
    // While closing, no successor is chosen: a new tab for the last one removed would keep the
    // loop in closeTabs() from ending.
    if (!wasCurrent || m_closing)
        return;
    // Takes the removed tab's old index and the number of tabs that are left; a negative answer
    // means that none is.
    const int next = TabStripMath::indexAfterRemoving(i, int(m_tabs.size()));
    if (next >= 0) {
        // Goes through the owner, so that a surrounding pane can update what it draws for the
        // current tab.
        m_tabOwner->makeCurrentTab(m_tabs.at(next));
    } else {
        newTab();
        m_pageIcon->setImage({});
    }
}

// The user's own new tab: it becomes current and the address field takes the focus. The limit
// kMaxTabs applies to newBlankTab() and newTabForRequest(), not here.
void SimpleWebView::newTab()
{
    auto *tab = makeTab();
    addTab(tab);
    m_tabOwner->makeCurrentTab(tab);
    m_urlField->setFocus(Qt::OtherFocusReason);
}

// Puts a blank tab right after the current one and makes it current. Answers null once kMaxTabs is
// reached, so callers have to check.
TabButton *SimpleWebView::newBlankTab()
{
    if (m_tabs.size() >= kMaxTabs) {
        qCWarning(lcWeb) << "a page asked for a window; the pane has" << m_tabs.size() << "tabs already";
        return nullptr;
    }
    auto *tab = makeTab();
    addTabAtIndex(tab, int(m_tabs.indexOf(m_currentTab.data())) + 1);
    m_tabOwner->makeCurrentTab(tab);
    return tab;
}

// Unlike newBlankTab(), leaves the current tab in front. An empty address gives a tab that has not
// started a load, and null means that the limit is reached.
TabButton *SimpleWebView::newTabForRequest(const QUrl &url)
{
    if (m_tabs.size() >= kMaxTabs) {
        qCWarning(lcWeb) << "no more tabs for" << url;
        return nullptr;
    }
    auto *tab = makeTab();
    addTabAtIndex(tab, int(m_tabs.indexOf(m_currentTab.data())) + 1);
    if (!url.isEmpty())
        tab->loadRequest(url);
    return tab;
}

// Whoever calls this has to put the tab into the list or delete it; until then nothing here keeps
// track of it.
TabButton *SimpleWebView::makeTab()
{
    return m_tabMaker ? m_tabMaker() : new TabButton(true);
}

// Exchanges the first tab for one from the new maker, but only if it is the single tab and still
// blank. Tabs with an address stay as they are.
void SimpleWebView::setTabMaker(std::function<TabButton *()> maker)
{
    m_tabMaker = std::move(maker);
    TabButton *blank = m_currentTab;
    if (!m_tabMaker || !blank || m_tabs.size() != 1 || !blank->url().isEmpty())
        return;
    auto *tab = makeTab();
    addTab(tab);
    m_tabOwner->makeCurrentTab(tab);
    // Comes after the new tab is current; in the other order removeTab() would find the list empty
    // and open yet another tab.
    removeTab(blank);
}

// Null makes the browser its own owner again, so m_tabOwner can be called without a check.
void SimpleWebView::setTabOwner(TabOwner *owner)
{
    m_tabOwner = owner ? owner : this;
}

void SimpleWebView::closeCurrentTab()
{
    if (m_currentTab)
        m_tabOwner->removeTab(m_currentTab);
}

// Removes the tabs one by one through the owner. m_closing stays set afterwards, so this is meant
// for the end of the browser's life, not for emptying it for reuse.
void SimpleWebView::closeTabs()
{
    m_buttonUpdateTimer.stop();
    m_closing = true;
    // The list has to shrink with each call, so an owner that overrides removeTab() must pass the
    // request on to this browser.
    while (!m_tabs.isEmpty())
        m_tabOwner->removeTab(m_tabs.first());
    m_currentTab = nullptr;
}

void SimpleWebView::stop()
{
    closeTabs();
}

QString SimpleWebView::description() const
{
    QString text;
    for (int i = 0; i < m_tabs.size(); ++i)
        text += QStringLiteral("Tab %1 =>  %2\n").arg(i).arg(m_tabs.at(i)->url());
    text += QStringLiteral("ActiveTab = #%1\n").arg(m_tabs.indexOf(m_currentTab.data()));
    return text;
}

// ---------------------------------------------------------------------------------------------
// Address field, status, stop/reload

void SimpleWebView::loadUrl()
{
    openAddress(m_urlField->text());
}

QString SimpleWebView::currentTitle() const
{
    return m_currentTab ? m_currentTab->title() : QString();
}

void SimpleWebView::setHistoryList(const QVariantList &list)
{
    m_positions.setHistoryList(list);
    publishHistory();
}

// Turns typed text into an address, or into a search at the configured host, and acts on the
// decision for typed addresses. Without a usable address or a current tab nothing happens.
void SimpleWebView::openAddress(const QString &address)
{
    const QUrl url = WebAddress::urlForTypedText(address, WebAddress::searchHost());
    if (url.isEmpty() || !m_currentTab)
        return;
    // The tab loads web addresses only; the field itself hands the others on or refuses them.
    switch (WebAddress::decide(url, WebAddress::Origin::Typed)) {
    case WebAddress::Decision::Load:
    case WebAddress::Decision::LoadInNewTab:
        // A typed address stays in the current tab, even where the decision would allow a new one.
        m_currentTab->setURL(url.toString());
        break;
    case WebAddress::Decision::Refuse:
        qCWarning(lcWeb) << "refused a typed address of scheme" << url.scheme();
        // Stands until the next updateStatusText() writes the tab's own status over it.
        m_statusField->setText(tr("This kind of address is not opened from the address field."));
        break;
    case WebAddress::Decision::Drop:
        qCDebug(lcWeb) << "Skipping" << url.scheme() << "address";
        break;
    case WebAddress::Decision::AskDesktop:
        QDesktopServices::openUrl(url);
        break;
    case WebAddress::Decision::AskUserFirst:
        TabWebPage::askToOpenElsewhere(url, tr("The browser does not show this kind of address:"), window());
        break;
    }
}

void SimpleWebView::stopOrReload()
{
    if (!m_currentTab)
        return;
    // The progress in the address field tells whether a load is running. updateStopReload() tests
    // the same value, so the button does what its icon shows.
    if (m_urlField->progress() > 0.0)
        m_currentTab->stopLoading();
    else
        m_currentTab->reload();
}

void SimpleWebView::updateStopReload()
{
    const bool hasAddress = m_currentTab && !m_currentTab->url().isEmpty();
    m_stopReload->setEnabled(hasAddress);
    if (!hasAddress)
        m_stopReload->setIcon(QIcon());
    else if (m_urlField->progress() > 0.0)
        m_stopReload->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    else
        m_stopReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_stopReload->setToolTip(m_urlField->progress() > 0.0 ? tr("Stop") : tr("Reload"));
}

// The link under the mouse goes before the tab's status text. The line is white for a blank tab
// and light grey for one with an address.
void SimpleWebView::updateStatusText()
{
    if (!m_currentTab)
        return;
    const QString over = m_currentTab->overLink();
    m_statusField->setText(over.isEmpty() ? m_currentTab->statusText() : over);
    QPalette p = m_statusField->palette();
    p.setColor(QPalette::Window, m_currentTab->url().isEmpty() ? QColor(Qt::white) : QColor(Qt::lightGray));
    m_statusField->setPalette(p);
}

// Reports from tabs in the background are dropped; makeCurrentTab() asks the tab for its progress
// when it is chosen.
void SimpleWebView::setProgressForTab(double progress, TabButton *tab)
{
    if (tab != m_currentTab)
        return;
    // The first sign of a load takes the warning away, and nothing here shows it again.
    if (progress != 0.0)
        m_warning->hide();
    // A finished load is stored as 0, so the bar disappears and the button returns to reload. The
    // button is updated after this, since it reads the field's value.
    m_urlField->setProgress(progress == 1.0 ? 0.0 : progress);
    updateStopReload();
}

void SimpleWebView::clearIcon()
{
    m_pageIcon->setImage({});
}

// A change in another tab's history needs no work now, because makeCurrentTab() refreshes the same
// controls.
void SimpleWebView::historyChanged(TabButton *tab)
{
    if (tab != m_currentTab)
        return;
    m_urlField->setStringValue(tab->url());
    updateForwardBackButtons();
    updateStatusText();
}

// ---------------------------------------------------------------------------------------------
// Back and forward

void SimpleWebView::forward()
{
    if (m_currentTab)
        m_currentTab->forward();
}

void SimpleWebView::back()
{
    if (m_currentTab)
        m_currentTab->backward();
}

void SimpleWebView::updateForwardBackButtons()
{
    // Bursts of changes (a page and its redirects) rebuild the menus once.
    m_buttonUpdateTimer.start();
}

// Rebuilds both menus from the current tab's history. An action remembers its row, which holds
// only for the history it was built from, so the menus have to follow each change.
void SimpleWebView::performUpdateForwardBackButtons()
{
    m_backMenu->clear();
    m_forwardMenu->clear();
    if (!m_currentTab)
        return;
    const QList<HistoryItemRecord> backItems = m_currentTab->backList();
    const QList<HistoryItemRecord> forwardItems = m_currentTab->forwardList();
    for (int k = 0; k < backItems.size(); ++k) {
        // The back list has its nearest page last, and the menu shows that one first: A, B, C
        // becomes C, B, A, and row 0 is C. The forward list already starts with the nearest.
        const HistoryItemRecord &item = backItems.at(backItems.size() - 1 - k);
        QAction *a = m_backMenu->addAction(menuTitle(item));
        connect(a, &QAction::triggered, this, [this, k] { goBackTo(k); });
    }
    for (int k = 0; k < forwardItems.size(); ++k) {
        const HistoryItemRecord &item = forwardItems.at(k);
        QAction *a = m_forwardMenu->addAction(menuTitle(item));
        connect(a, &QAction::triggered, this, [this, k] { goForwardTo(k); });
    }
    const QList<QToolButton *> halves = segmentButtons(directions());
    if (halves.size() == 2) {
        // A direction without pages is disabled, which also keeps its empty menu closed.
        halves.at(0)->setEnabled(!backItems.isEmpty());
        halves.at(1)->setEnabled(!forwardItems.isEmpty());
    }
}

void SimpleWebView::goBackTo(int menuIndex)
{
    if (m_currentTab)
        m_currentTab->goBackToMenuItem(menuIndex);
}

void SimpleWebView::goForwardTo(int menuIndex)
{
    if (m_currentTab)
        m_currentTab->goForwardToMenuItem(menuIndex);
}

// ---------------------------------------------------------------------------------------------
// The page's video

void SimpleWebView::runVideoScript(const QString &script)
{
    // Without a page the script is dropped; its result is not waited for.
    if (m_currentTab && m_currentTab->page())
        m_currentTab->page()->runJavaScript(script);
}

void SimpleWebView::advanceWebVideo()
{
    runVideoScript(PageVideoScript::stepBy(kVideoStep));
}

void SimpleWebView::rewindWebVideo()
{
    runVideoScript(PageVideoScript::stepBy(-kVideoStep));
}

void SimpleWebView::pausePlayWebVideo()
{
    // Toggles the first video of the document by the state it has in the page at that moment, so
    // no copy of that state is kept here.
    runVideoScript(QStringLiteral("(function(){var v=document.getElementsByTagName('video')[0];"
                                  "if(v){if(v.paused){v.play();}else{v.pause();}}})();"));
}

// ---------------------------------------------------------------------------------------------
// Find and zoom

void SimpleWebView::showSearchField()
{
    if (m_searchShown)
        return;
    // Set before layOutWeb(), which reserves the find row by this flag.
    m_searchShown = true;
    search()->show();
    search()->raise();
    m_frame->findNextButton()->show();
    m_frame->findNextButton()->raise();
    layOutWeb();
}

void SimpleWebView::hideSearchField()
{
    m_searchShown = false;
    search()->hide();
    m_frame->findNextButton()->hide();
    layOutWeb();
}

void SimpleWebView::focusSearchField()
{
    showSearchField();
    search()->setFocus(Qt::ShortcutFocusReason);
    search()->selectAll();
}

// Connected to Return, not to typing: edits go to m_findState.textTyped(). The state compares the
// text and decides whether this Return also searches.
void SimpleWebView::searchTextDidChange()
{
    if (m_findState.returnPressed(search()->text()))
        findNext();
}

// Shows the find row and searches the current page in the given direction. With an empty text it
// closes the row instead, so finding nothing is the way to dismiss it.
void SimpleWebView::find(bool backward)
{
    showSearchField();
    const QString text = search()->text();
    if (text.isEmpty()) {
        hideSearchField();
        return;
    }
    if (!m_currentTab || !m_currentTab->page())
        return;
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    m_currentTab->page()->findText(text, flags);
}

void SimpleWebView::findNext(QObject *)
{
    find(false);
}

void SimpleWebView::findPrev(QObject *)
{
    find(true);
}

// Falls back to 1.0, the natural size, when there is no page to ask.
double SimpleWebView::zoomFactor() const
{
    return m_currentTab && m_currentTab->page() ? m_currentTab->page()->zoomFactor() : 1.0;
}

void SimpleWebView::zoomIn()
{
    if (m_currentTab && m_currentTab->page())
        m_currentTab->page()->setZoomFactor(TabStripMath::zoomIn(zoomFactor()));
}

void SimpleWebView::zoomOut()
{
    if (m_currentTab && m_currentTab->page())
        m_currentTab->page()->setZoomFactor(TabStripMath::zoomOut(zoomFactor()));
}

// ---------------------------------------------------------------------------------------------
// Visited pages and the note's clock

QString SimpleWebView::currentURL() const
{
    return m_currentTab ? m_currentTab->url() : QString();
}

// Records a visit when the browser is its own tab owner. A surrounding pane has its own version,
// which ends in addSourceToListTitle().
void SimpleWebView::addURLToListTitleForTab(const QString &url, const QString &title, TabButton *tab)
{
    if (tab == m_currentTab)
        m_urlField->setStringValue(url);
    const WebPositions::Added added = m_positions.addURLToListTitle(url, title);
    if (added != WebPositions::Added::Unchanged)
        visitedPagesChanged(added == WebPositions::Added::Appended, !(tab && tab->comesBack()));
    // Every page the browser shows is a visit in the application's history, also a repeat.
    if (KVQNote *note = owner(); note && note->menuHost())
        note->menuHost()->pageVisited(url, title);
}

// Touches the list and what depends on it, and leaves the address field to the caller. The extra
// values are passed on to be kept with the entry.
void SimpleWebView::addSourceToListTitle(const QString &url, const QString &title, const QVariantMap &extra,
                                         bool usersStep)
{
    const WebPositions::Added added = m_positions.addURLToListTitle(url, title, extra);
    if (added != WebPositions::Added::Unchanged)
        visitedPagesChanged(added == WebPositions::Added::Appended, usersStep);
}

// Compares addresses exactly, so a difference in a fragment or a final slash counts as another
// page. The leftmost match wins.
TabButton *SimpleWebView::tabShowing(const QString &url) const
{
    for (TabButton *tab : m_tabs)
        if (tab->url() == url)
            return tab;
    return nullptr;
}

// Called after the list has changed. A new entry also updates the menus and the status and may add
// an undo step, while a change to an existing entry just publishes the history and tells the
// listeners.
void SimpleWebView::visitedPagesChanged(bool appended, bool usersStep)
{
    publishHistory();
    if (appended) {
        updateForwardBackButtons();
        // The note is edited: its list of pages is part of it. A page that came by itself while a
        // page of the note came back (a restored tab, a word's page) is listed for what is written
        // on it from now on, but the user changed nothing; the next save keeps it all the same.
        if (KVQNote *note = owner(); note && usersStep)
            note->undoLists()->addUndo(note->undoLists()->undoNothing());
        updateStatusText();
    }
    emit urlListChanged();
}

void SimpleWebView::publishHistory()
{
    KVQNote *note = owner();
    // Only a browser in the active window publishes, so a page that loads in the background does
    // not replace the history of the note in front.
    if (note && note->menuHost() && window() && window()->isActiveWindow())
        note->menuHost()->setHistory(m_positions.historyList());
}

// Answers -1 without a current tab; otherwise the list's index and the position on the page are
// joined in one number, which setCurrentTime() takes apart again.
double SimpleWebView::currentTime() const
{
    if (!m_currentTab)
        return -1.0;
    return m_positions.timeFor(m_currentTab->url(), m_currentTab->getCurrentTimecode());
}

void SimpleWebView::setCurrentTime(double t)
{
    if (!m_currentTab)
        return;
    // 2.75 gives index 2 and position 0.75. If the list has no such index, the current page stays
    // and moves to the position.
    const int i = int(std::trunc(t));
    const double f = t - i;
    const QString url = m_positions.urlAt(i);
    qCDebug(lcWeb) << "Trying to load" << t << f << i << "URL is" << url;
    if (!url.isEmpty())
        m_currentTab->setURL(url);
    // A page that is still loading, or has yet to start, cannot be scrolled properly, so the tab
    // keeps the position for later.
    if (m_currentTab->isLoading() || m_currentTab->hasDeferredLoad())
        m_currentTab->setLoadScrollPoint(f);
    else
        m_currentTab->setCurrentTimecode(f);
}

UniversalTimecode SimpleWebView::getUniversalTimeCode() const
{
    return WebTabStamp::forTab(m_currentTab, m_positions, WebTabStamp::NoRecordingTime);
}

// Goes to the tab that shows the record's page, or brings the page back in the current tab. The
// video's time is set apart from the page position, and only if the record has one that is not
// negative.
void SimpleWebView::setUniversalCurrentTime(const UniversalTimecode &r)
{
    const QString u = m_positions.urlAt(r.urlIndex);
    if (u.isEmpty() || !m_currentTab)
        return;
    if (TabButton *tab = tabShowing(u)) {
        m_tabOwner->makeCurrentTab(tab);
        tab->setCurrentTimecode(r.timecode);
        if (r.has(UniversalTimecode::HasEmbeddedVideoTimecode) && r.embeddedVideoTimecode >= 0.0)
            tab->setEmbeddedVideoTimecode(r.embeddedVideoTimecode);
        return;
    }
    qCDebug(lcWeb) << "set url" << u;
    if (u.startsWith(QLatin1String("localfile://")) || u.startsWith(QLatin1String("video://")) ||
        u.startsWith(QLatin1String("previewItem://"))) {
        // A page already open is not replaced by these three kinds of address. The new tab becomes
        // current through the owner, so the line below picks it up; at the limit of tabs the old
        // one is used after all.
        if (!m_currentTab->url().isEmpty())
            m_tabOwner->newBlankTab();
    }
    TabButton *tab = m_currentTab;
    tab->revisitURL(u);
    tab->setCurrentTimecode(r.timecode);
    if (r.has(UniversalTimecode::HasEmbeddedVideoTimecode) && r.embeddedVideoTimecode >= 0.0)
        tab->setEmbeddedVideoTimecode(r.embeddedVideoTimecode);
    m_tabOwner->makeCurrentTab(tab);
}

QVariantMap SimpleWebView::representation() const
{
    QVariantMap record;
    QVariantList tabs;
    for (TabButton *tab : m_tabs)
        tabs << tab->representation();
    record.insert(QStringLiteral("tabs"), tabs);
    // The index is the tab's place in the list, which loadRepresentation() uses to choose it
    // again; it is -1 without a current tab.
    record.insert(QStringLiteral("currentTab"), int(m_tabs.indexOf(m_currentTab.data())));
    m_positions.writeTo(record);
    return record;
}

// Restores the list of pages and the tabs, and then removes the tabs that were there before.
// Damaged tab records are skipped one by one, and the answer is true even if none could be
// restored.
bool SimpleWebView::loadRepresentation(const QVariantMap &record)
{
    m_warning->hide();
    m_positions.readFrom(record);
    // The cache is keyed by index, and after readFrom() an index may stand for another page.
    m_imageCache.clear();
    const QVariant tabsValue = record.value(QStringLiteral("tabs"));
    const QVariantList tabRecords =
        tabsValue.typeId() == QMetaType::QVariantList ? tabsValue.toList() : QVariantList();
    // The record replaces the tabs shown (a note that reads another working folder keeps its
    // pane); the earlier ones go once the restored ones are in.
    const QList<TabButton *> earlier = m_tabs;
    QList<TabButton *> restored;
    for (const QVariant &v : tabRecords) {
        if (v.typeId() != QMetaType::QVariantMap) {
            qCWarning(lcWeb) << "pane record: a tab is not a dictionary; skipped";
            continue;
        }
        auto *tab = makeTab();
        tab->setOwner(m_tabOwner);
        if (!tab->loadRepresentation(v.toMap())) {
            // This tab has not entered the list, so it is closed and deleted here instead of
            // through removeTab().
            tab->close();
            delete tab;
            continue;
        }
        addTab(tab);
        restored << tab;
    }
    qCDebug(lcWeb) << "Loaded" << restored.size() << "tabs";
    if (!restored.isEmpty()) {
        // The stored index counts the restored tabs.
        const QVariant c = record.value(QStringLiteral("currentTab"));
        // A text in place of a number counts as 0, and an index outside the restored tabs leads to
        // the first of them.
        const int index = c.canConvert<int>() && c.typeId() != QMetaType::QString ? c.toInt() : 0;
        m_tabOwner->makeCurrentTab(index >= 0 && index < restored.size() ? restored.at(index)
                                                                         : restored.first());
        // A restored tab is current by now, so removing the earlier ones neither selects a
        // neighbour nor opens a blank tab.
        for (TabButton *tab : earlier)
            m_tabOwner->removeTab(tab);
    } else if (!(earlier.size() == 1 && earlier.first()->url().isEmpty())) {
        // Nothing stored: one blank tab, as a new pane has (the last removal makes it).
        for (TabButton *tab : earlier)
            m_tabOwner->removeTab(tab);
    }
    emit urlListChanged();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Icons and margin labels

void SimpleWebView::setIconForURLForTab(const QImage &icon, const QString &url, TabButton *tab)
{
    QByteArray iconData;
    QBuffer buffer(&iconData);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    // The whole cache goes, because it is kept by index and the same address may stand under
    // several.
    if (m_positions.setIconDataForURL(iconData, url))
        m_imageCache.clear();
    if (tab == m_currentTab) {
        m_pageIcon->setImage(icon);
        m_pageIcon->setUrl(QUrl(url));
    }
}

// Tries the stored icon, then the desktop theme's icon for a web page, then the style's file icon.
// Stored data that cannot be read as an image falls through to the generic ones; an empty address
// gives an empty image.
QImage SimpleWebView::iconForURL(const QString &url) const
{
    if (url.isEmpty())
        return {};
    const QByteArray iconData = m_positions.iconDataForURL(url);
    if (!iconData.isEmpty()) {
        const QImage image = QImage::fromData(iconData);
        if (!image.isNull())
            return image;
    }
    qCDebug(lcWeb) << "No icon, returning webloc icon for" << url;
    QIcon generic = QIcon::fromTheme(QStringLiteral("text-html"));
    if (generic.isNull())
        generic = style()->standardIcon(QStyle::SP_FileIcon);
    return generic.pixmap(32, 32).toImage();
}

// Keeps the decoded image by index, so that drawing the margin does not decode it again for each
// line.
QImage SimpleWebView::iconForPage(int index)
{
    const QString url = m_positions.urlAt(index);
    if (url.isEmpty())
        return {};
    if (auto it = m_imageCache.constFind(index); it != m_imageCache.constEnd())
        return *it;
    const QImage image = iconForURL(url);
    // The generic page icon is not cached: the host's own may still come.
    if (!m_positions.iconDataForURL(url).isEmpty())
        m_imageCache.insert(index, image);
    return image;
}

QString SimpleWebView::toolTipForPage(int index)
{
    return m_positions.toolTipForPage(index);
}

// Draws a record's label in one of three forms: an icon with an optional time, two times one above
// the other, or a single time. WebMarginLabel chooses the form and the texts; empty texts and
// "00:00" are mostly left out here.
void SimpleWebView::renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(
    QPainter &painter, const UniversalTimecode &record, const QPointF &at, double lineHeight,
    const QFont &font, const QFont &twoLineFont)
{
    const int index = record.urlIndex;
    const QString url = m_positions.urlAt(index);
    const WebMarginLabel label = WebMarginLabel::forRecord(record, url);
    if (label.layout == WebMarginLabel::Layout::Nothing && !label.drawIcon)
        return;
    const double L = lineHeight;
    const double S = std::max(8.0, L - 4.0);
    const double top = at.y() + 2.0;
    painter.setPen(palette().color(QPalette::WindowText));
    auto visible = [](const QString &t) { return !t.isEmpty() && t != QLatin1String("00:00"); };
    if (label.layout == WebMarginLabel::Layout::Icon) {
        const QImage icon = iconForPage(index);
        // An icon with no time beside it and no tool tip is moved in by 6, and otherwise starts at
        // the left edge.
        const double x = label.first.isEmpty() && !label.toolTip ? 6.0 : 0.0;
        if (!icon.isNull())
            painter.drawImage(QRectF(x, top, S, S), icon);
        if (visible(label.first)) {
            painter.setFont(twoLineFont);
            painter.drawText(QRectF(L - 3.0, top, 50, L), Qt::AlignLeft | Qt::AlignVCenter, label.first);
        }
        return;
    }
    painter.setFont(font);
    if (!label.second.isEmpty()) {
        painter.drawText(QRectF(4, top - 1, 50, L / 2 + 2), Qt::AlignLeft | Qt::AlignTop, label.first);
        if (visible(label.second))
            painter.drawText(QRectF(2, top + 9, 50, L / 2 + 2), Qt::AlignLeft | Qt::AlignTop, label.second);
        return;
    }
    if (!visible(label.first))
        return;
    const double w = QFontMetricsF(font).horizontalAdvance(label.first);
    // Aligns the right end of the time at 42: a text 30 wide starts at 12. One of 42 or wider
    // starts at 1 and runs past that edge.
    const double x = 42.0 - w > 0 ? 42.0 - w : 1.0;
    painter.drawText(QRectF(x, top, 50, L), Qt::AlignLeft | Qt::AlignVCenter, label.first);
}

// ---------------------------------------------------------------------------------------------
// Drops onto the pane

void SimpleWebView::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts a drag with addresses of whatever kind; dropEvent() looks at the address itself and
    // may still turn it down.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SimpleWebView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    // A web address dropped beside the page opens in the current tab; local files and scripts
    // are never opened from a drop.
    const QUrl url = urls.first();
    // Looks at the first address alone and loads it only on a plain Load decision; the other
    // decisions, such as LoadInNewTab, count as a refusal here.
    if (WebAddress::decide(url, WebAddress::Origin::Dropped) == WebAddress::Decision::Load && m_currentTab) {
        m_currentTab->setURL(url.toString());
        event->acceptProposedAction();
        return;
    }
    qCWarning(lcWeb) << "a dropped address was not opened:" << url.scheme();
    event->ignore();
}

void SimpleWebView::printDocument()
{
    printWebPage(m_currentTab ? m_currentTab->webView() : nullptr, this);
}
