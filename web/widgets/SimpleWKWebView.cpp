/*
 * Wraps a SimpleWebView in a pane that acts as its tab owner, so the browser's tab changes pass
 * through here before they take effect. The pane adds tabs of class WKTabButton, a grey cover over
 * a blank tab, and the matching of the window's width to the one stored with a timecode. A
 * timecode leads to its page through the browser's list of addresses: the index finds the address,
 * the address finds or loads a tab, and the tab is then moved to the position. The list, its
 * history and the tabs themselves stay in the browser.
 */
#include "SimpleWKWebView.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <functional>

#include "AppIcons.h"
#include "KVQNote.h"
#include "MSearchField.h"
#include "NoteCommands.h"
#include "PageWebView.h"
#include "ProgressTextField.h"
#include "UniversalTimecode.h"
#include "UserDefaults.h"
#include "WKTabButton.h"
#include "WebAddress.h"
#include "WebLog.h"
#include "WebMarginLabel.h"
#include "WebTabStamp.h"
#include "WidthMatching.h"

namespace {

// One question is shared by the panes. While it is empty, fixWindowWidthForTimecode() asks with a
// message box; a function set here answers with the same button numbers instead.
std::function<int()> &widthQuestion()
{
    static std::function<int()> question;
    return question;
}

// Counts seconds from the start of 2001 in UTC, with the milliseconds as the fraction: 1500 ms
// after that moment is 1.5. The time zone of the computer has no influence on it.
double referenceSecondsNow()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

// Looked for anywhere in an address, so the folders before it may differ from one computer to the
// next.
const QString kOldWorkingFolder = QStringLiteral("com.Quorvane.Wharlow/TemporaryFiles");

} // namespace

SimpleWKWebView::SimpleWKWebView(KVQNote *owner, QWidget *parent)
    : QWidget(parent), m_web(new SimpleWebView(owner, this))
{
    resize(m_web->size());
    setMinimumSize(m_web->minimumSize());
    // Has to come before setTabMaker() below: that call exchanges the first tab and makes the new
    // one current through the tab owner.
    m_web->setTabOwner(this);
    m_blankBackground = new QWidget(m_web->contentArea());
    m_blankBackground->setAutoFillBackground(true);
    QPalette p = m_blankBackground->palette();
    p.setColor(QPalette::Window, QColor(230, 230, 230));
    m_blankBackground->setPalette(p);
    // The cover lies above the page area, so mouse events have to pass through it.
    m_blankBackground->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_web->contentArea()->installEventFilter(this);
    connect(m_web, &SimpleWebView::urlListChanged, this, &SimpleWKWebView::updateBlankBackground);
    // The browser's first tab makes way for one of this pane's kind.
    m_web->setTabMaker([this]() -> TabButton * { return new WKTabButton(this); });
    updateBlankBackground();
}

SimpleWKWebView::~SimpleWKWebView()
{
    // The tabs go while the pane is whole: a tab looks at its pane as it closes.
    m_closing = true;
    // A resize of the page area during the teardown no longer reaches eventFilter() and its cover.
    m_web->contentArea()->removeEventFilter(this);
    closeTabs();
    if (KVQNote *note = owner())
        note->paneWillClose(this);
}

void SimpleWKWebView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_web->setGeometry(rect());
}

// Watches without consuming: the base class's answer is returned, so the page area still handles
// its own resize.
bool SimpleWKWebView::eventFilter(QObject *watched, QEvent *event)
{
    // The grey cover of a blank tab fills the page area wherever the browser lays it out.
    if (watched == m_web->contentArea() && event->type() == QEvent::Resize && m_blankBackground) {
        m_blankBackground->setGeometry(m_web->contentArea()->rect());
        updateBlankBackground();
    }
    return QWidget::eventFilter(watched, event);
}

WKTabButton *SimpleWKWebView::currentWKTab() const
{
    return qobject_cast<WKTabButton *>(currentTab());
}

// The cover depends on the current tab's address, so it is worked out again after the browser has
// switched.
void SimpleWKWebView::makeCurrentTab(TabButton *tab)
{
    m_web->makeCurrentTab(tab);
    updateBlankBackground();
}

void SimpleWKWebView::advanceWebVideo()
{
    if (WKTabButton *tab = currentWKTab())
        tab->advanceWebVideo();
}

void SimpleWKWebView::rewindWebVideo()
{
    if (WKTabButton *tab = currentWKTab())
        tab->rewindWebVideo();
}

void SimpleWKWebView::pausePlayWebVideo()
{
    if (WKTabButton *tab = currentWKTab())
        tab->pausePlayWebVideo();
}

// Answers -1 both without a current tab and when that tab is not a WKTabButton, as the cast gives
// null for either.
double SimpleWKWebView::currentTime() const
{
    WKTabButton *tab = currentWKTab();
    if (!tab)
        return -1.0;
    return m_web->positions().timeFor(tab->url(), tab->getCurrentTimecode());
}

void SimpleWKWebView::setCurrentTime(double t)
{
    WKTabButton *tab = currentWKTab();
    if (!tab)
        return;
    // The whole part is an index into the list of addresses and the rest a position on that page:
    // 3.25 is page 3 at 0.25. An index without an address keeps the page shown and just moves it
    // to the position.
    const int i = int(std::trunc(t));
    const QString url = m_web->positions().urlAt(i);
    if (!url.isEmpty())
        tab->setURL(url);
    tab->setCurrentTimecode(t - i);
}

void SimpleWKWebView::setWidthQuestion(std::function<int()> question)
{
    widthQuestion() = std::move(question);
}

// A tab counts as blank while it has no address and is not loading, so the cover goes as soon as a
// load has begun and this runs again. Once m_closing is set, the tabs are no longer looked at.
void SimpleWKWebView::updateBlankBackground()
{
    if (!m_blankBackground || m_closing)
        return;
    const bool blank = !currentTab() || (currentTab()->url().isEmpty() && !currentTab()->isLoading());
    m_blankBackground->setVisible(blank);
    if (blank)
        m_blankBackground->raise();
}

// Asks for the page size on top of what the browser's own method asks for, since this pane
// compares sizes when it returns to a timecode.
UniversalTimecode SimpleWKWebView::getUniversalTimeCode() const
{
    return WebTabStamp::forTab(currentTab(), m_web->positions(),
                               WebTabStamp::NoRecordingTime | WebTabStamp::PageSize);
}

// Prefers a tab that already shows the page, counting its mobile address as the same page, and
// loads the address into the current tab otherwise. The position is applied at the end, to
// whichever tab was chosen.
void SimpleWKWebView::setUniversalCurrentTime(const UniversalTimecode &r)
{
    const QString u = m_web->positions().urlAt(r.urlIndex);
    if (u.isEmpty() || !currentTab()) {
        qCDebug(lcWeb) << "Set a timecode with no url" << r.urlIndex;
        return;
    }
    WKTabButton *tab = nullptr;
    for (TabButton *t : m_web->tabs())
        if (WebAddress::isSamePageOrMobile(t->url(), u)) {
            // The search ends at the first match. If that tab is of another class the cast gives
            // null, and the address is loaded below as if no tab had matched.
            tab = qobject_cast<WKTabButton *>(t);
            break;
        }
    if (tab) {
        makeCurrentTab(tab);
    } else {
        // These three kinds of address do not replace a page that is already open. The tab is read
        // again afterwards, so the address goes to the one that is current by then.
        if ((u.startsWith(QLatin1String("localfile://")) || u.startsWith(QLatin1String("video://")) ||
             u.startsWith(QLatin1String("previewItem://"))) &&
            !currentTab()->url().isEmpty())
            newBlankTab();
        tab = currentWKTab();
        if (!tab)
            return;
        tab->setURL(u);
    }
    // The width comes before the position, because a page flows differently at another width and
    // the same fraction would then fall on other content.
    fixWindowWidthForTimecode(r);
    tab->setCurrentTimecode(r.timecode);
    if (r.has(UniversalTimecode::HasEmbeddedVideoTimecode) && r.embeddedVideoTimecode >= 0.0)
        tab->setEmbeddedVideoTimecode(r.embeddedVideoTimecode);
}

// Opens the page in a tab of its own even if another tab shows it already. Nothing happens for an
// index without an address or when no WKTabButton could be made, for instance at the browser's
// limit of tabs.
void SimpleWKWebView::setUniversalCurrentTimeInNewTab(const UniversalTimecode &r)
{
    const QString u = m_web->positions().urlAt(r.urlIndex);
    if (u.isEmpty())
        return;
    auto *tab = qobject_cast<WKTabButton *>(newBlankTab());
    if (!tab)
        return;
    tab->setURL(u);
    fixWindowWidthForTimecode(r);
    tab->setCurrentTimecode(r.timecode);
    if (r.has(UniversalTimecode::HasEmbeddedVideoTimecode) && r.embeddedVideoTimecode >= 0.0)
        tab->setEmbeddedVideoTimecode(r.embeddedVideoTimecode);
    makeCurrentTab(tab);
}

// Compares the page size stored with the timecode to the current view and widens or narrows the
// window by the difference. The stored preference and the window's zoomed state decide whether it
// acts, asks or leaves the width alone.
void SimpleWKWebView::fixWindowWidthForTimecode(const UniversalTimecode &r)
{
    if (!currentTab() || !currentTab()->view())
        return;
    const QWidget *view = currentTab()->view();
    const double diff = WidthMatching::difference(
        r.otherKeys.value(QStringLiteral("pgWidth")).toDouble(), r.timecode,
        r.otherKeys.value(QStringLiteral("pageHeight")).toDouble(), view->width(), view->height());
    UserDefaults &defaults = UserDefaults::standard();
    const int preference = int(defaults.integerForKey(QStringLiteral("matchWidths")));
    const bool zoomed = window()->isMaximized() || window()->isFullScreen();
    WidthMatching::Action action = WidthMatching::actionFor(diff, zoomed, preference);
    if (action == WidthMatching::Action::Ask) {
        // The answers are 0 match, 1 don't match, 2 match from now on, 3 don't match from now on.
        // They follow the order of the buttons in the list below, so the two have to change
        // together.
        int answer = 1;
        if (widthQuestion()) {
            answer = widthQuestion()();
        } else {
            QMessageBox box(
                QMessageBox::Question, tr("Page width"),
                tr("The browser is a different width than when this note was taken. The position on "
                   "the page may be off unless the original page width is matched."),
                QMessageBox::NoButton, window());
            box.setInformativeText(tr("This preference can be changed in the Tools menu"));
            QList<QPushButton *> buttons{box.addButton(tr("Match Width"), QMessageBox::AcceptRole),
                                         box.addButton(tr("Don't Match Width"), QMessageBox::RejectRole),
                                         box.addButton(tr("Always Match"), QMessageBox::YesRole),
                                         box.addButton(tr("Never Match"), QMessageBox::NoRole)};
            box.exec();
            // A box closed without one of these buttons gives -1, which leads to no resizing, as 1
            // does.
            answer = int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
        }
        qCDebug(lcWeb) << "Button index =" << answer;
        if (answer == 2)
            defaults.setIntegerForKey(WidthMatching::kAlways, QStringLiteral("matchWidths"));
        else if (answer == 3)
            defaults.setIntegerForKey(WidthMatching::kNever, QStringLiteral("matchWidths"));
        // The lasting answers also settle this case: 2 resizes now and 3 does not.
        action = answer == 0 || answer == 2 ? WidthMatching::Action::Match : WidthMatching::Action::Nothing;
    }
    // The difference is added to the window, not to the view, and loses its fraction: 40.7 makes
    // the window 40 pixels wider.
    if (action == WidthMatching::Action::Match)
        window()->resize(window()->width() + int(diff), window()->height());
}

void SimpleWKWebView::addURLToListTitleForTab(const QString &url, const QString &title, TabButton *tab)
{
    if (url == QLatin1String("about:blank") || title == QLatin1String("about:blank"))
        return;
    if (tab == currentTab()) {
        m_web->urlField()->setStringValue(url);
        updateBlankBackground();
    }
    // The last argument tells the browser whether the user caused the visit. It is false for a tab
    // that is coming back, so no undo step is added; a null tab counts as the user's step.
    m_web->addSourceToListTitle(url, title, {{QStringLiteral("date"), referenceSecondsNow()}},
                                !(tab && tab->comesBack()));
    updateMatchingLines();
}

// Sends the index of each list entry whose address equals the one shown, along with the length of
// the list. With A, B, A in the list and A shown, that is 0 and 2 with a length of 3.
void SimpleWKWebView::updateMatchingLines()
{
    const QString shown = currentURL();
    const QVariantList list = m_web->positions().urlList();
    QList<int> matching;
    if (!shown.isEmpty())
        for (int i = 0; i < list.size(); ++i)
            if (list.at(i).toMap().value(QStringLiteral("url")).toString() == shown)
                matching << i;
    emit displayLinesMatchingMaxIndex(matching, int(list.size()));
}

void SimpleWKWebView::performFindPanelAction(int tag)
{
    switch (tag) {
    case 1:
        focusSearchField();
        break;
    case 2:
        m_web->findNext();
        break;
    case 3:
        m_web->findPrev();
        break;
    case 7:
        // The selection replaces the search text and waits there for Return; without a selection
        // the field stays as it was.
        if (WKTabButton *tab = currentWKTab(); tab && !tab->lastSelection().isEmpty()) {
            m_web->search()->setText(tab->lastSelection());
            focusSearchField();
        }
        break;
    default:
        break;
    }
}

// Draws a record's page icon, up to two times beside it and a mark if its page is the one shown.
// For a line height of 20 the icon is 16 wide, the times start at 17 and the mark stands at 53,
// centred on the icon's height.
void SimpleWKWebView::renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(
    QPainter &painter, const UniversalTimecode &record, const QPointF &at, double lineHeight, const QFont &,
    const QFont &twoLineFont)
{
    const int index = record.urlIndex;
    const QString url = m_web->positions().urlAt(index);
    if (url.isEmpty())
        return;
    const double L = lineHeight;
    const double S = std::max(8.0, L - 4.0);
    const double top = at.y() + 2.0;
    const QImage icon = iconForPage(index);
    if (!icon.isNull())
        painter.drawImage(QRectF(0.0, top, S, S), icon);
    // Times below 0 have no text; 00:00 is not worth a label.
    QStringList texts;
    for (const QString &t : {WebMarginLabel::timeText(record.audiotimecode),
                             WebMarginLabel::timeText(record.embeddedVideoTimecode)})
        if (!t.isEmpty() && t != QLatin1String("00:00"))
            texts << t;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(twoLineFont);
    const double textWidth = 36.0;
    if (texts.size() == 1)
        painter.drawText(QRectF(L - 3.0, top, textWidth, L), Qt::AlignLeft | Qt::AlignVCenter, texts.first());
    else if (texts.size() == 2) {
        painter.drawText(QRectF(L - 3.0, top - 1.0, textWidth, L / 2 + 2), Qt::AlignLeft | Qt::AlignTop,
                         texts.at(0));
        painter.drawText(QRectF(L - 3.0, top + L / 2 - 1.0, textWidth, L / 2 + 2),
                         Qt::AlignLeft | Qt::AlignTop, texts.at(1));
    }
    if (url == currentURL()) {
        const double side = std::min(10.0, S);
        // Asked for at the painter's own pixel ratio, so that the mark stays sharp on a dense
        // screen.
        const QImage indicator =
            AppIcons::image(QStringLiteral("indicator"), QSize(int(side), int(side)),
                            painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
        if (!indicator.isNull())
            painter.drawImage(QRectF(L - 3.0 + textWidth, top + (S - side) / 2, side, side), indicator);
    }
}

// Points an address in the old working folder at the file of the same name in the given folder:
// one ending in "/a/photo.png" becomes "photo.png" directly in that folder. Other entries, and
// those without a file name, come back unchanged.
QVariantMap SimpleWKWebView::sanitizedURLEntry(const QVariantMap &entry, const QString &folder)
{
    const QString url = entry.value(QStringLiteral("url")).toString();
    if (!url.contains(kOldWorkingFolder) || folder.isEmpty())
        return entry;
    const QString name = QFileInfo(QUrl(url).path()).fileName();
    if (name.isEmpty())
        return entry;
    QVariantMap relinked = entry;
    relinked.insert(QStringLiteral("url"), QUrl::fromLocalFile(folder + QLatin1Char('/') + name).toString());
    qCDebug(lcWeb) << "urllist Replacing" << url << "with" << relinked.value(QStringLiteral("url"));
    return relinked;
}

bool SimpleWKWebView::loadRepresentation(const QVariantMap &record)
{
    const QString folder = owner() ? owner()->autoSavePath() : QString();
    QVariantMap relinked = record;
    // Files of the working folder the note had when it was saved live in today's folder now.
    auto relinkList = [&](const QString &key) {
        QVariantList list = record.value(key).toList();
        for (QVariant &v : list)
            if (v.typeId() == QMetaType::QVariantMap)
                v = sanitizedURLEntry(v.toMap(), folder);
        // A key the record lacks is not added as an empty list.
        if (record.contains(key))
            relinked.insert(key, list);
    };
    relinkList(QStringLiteral("urlList"));
    // Each tab relinks its own entries (WKTabButton::loadRepresentation).
    const bool ok = m_web->loadRepresentation(relinked);
    updateBlankBackground();
    return ok;
}

// The last tab, if blank, closes the window, because removing it would make the browser open
// another blank one in its place.
void SimpleWKWebView::closeCurrentTab()
{
    if (m_web->tabs().size() == 1 && currentTab() && currentTab()->url().isEmpty()) {
        window()->close();
        return;
    }
    m_web->closeCurrentTab();
}

// A time of 0 still counts as a video; a negative one means there is none.
bool SimpleWKWebView::videoIsPresentOnPage() const
{
    WKTabButton *tab = currentWKTab();
    return tab && tab->getEmbeddedVideoTimecode() >= 0.0;
}

QString SimpleWKWebView::urlForUniversalTimecode(const UniversalTimecode &r) const
{
    return m_web->positions().urlAt(r.urlIndex);
}

// Looks for the exact address and adds it, with itself as the title, if the list lacks it. The
// reference shows the list as it is after the addition, so its size less one is the new entry's
// index.
int SimpleWKWebView::urlIndexForUrlString(const QString &url)
{
    if (url.isEmpty())
        return -1;
    const WebPositions &positions = m_web->positions();
    for (int i = 0; i < positions.urlList().size(); ++i)
        if (positions.urlAt(i) == url)
            return i;
    m_web->addSourceToListTitle(url, url);
    return int(positions.urlList().size()) - 1;
}

void SimpleWKWebView::highlightedText(const QString &text)
{
    // A click that clears the selection reports an empty one: nothing to copy.
    if (text.trimmed().isEmpty())
        return;
    if (UserDefaults::standard().integerForKey(QStringLiteral("automaticallyCopy")) < 1)
        return;
    // After the note's selection, framed by empty lines.
    if (KVQNote *note = owner())
        note->commands().insertHighlightedText(QStringLiteral("\"%1\"").arg(text));
}
