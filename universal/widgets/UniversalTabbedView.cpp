/*
 * Stands between a note and the one browser widget that fills the pane, and chooses by the kind of
 * the current tab whether a request goes to the browser or to the tab's own PDF, video or preview
 * pane. A stamp's source index leads through the browser's list to an address, and the address to
 * a tab that is switched to or loaded. Pen settings and the markups of closed PDF tabs are kept
 * here because they must outlive single tabs. When the current tab or its kind changes, the tools
 * and menus have to be refreshed after the browser has switched.
 */
#include "UniversalTabbedView.h"

#include "UniversalTimecode.h"
#include "WebPagePrinting.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QToolButton>
#include <QWebEngineView>

#include <cmath>
#include <memory>

#include "KVQNote.h"
#include "NoteMenuHost.h"
#include "PageWebView.h"
#include "PaneRecord.h"
#include "ProgressTextField.h"
#include "QLPreviewView.h"
#include "SimpleVideoView.h"
#include "UISegmentedControl.h"
#include "URLIcon.h"
#include "UniversalAddress.h"
#include "UniversalLog.h"
#include "UniversalMarginLabel.h"
#include "UniversalSeekPlan.h"
#include "UniversalTab.h"
#include "WebAddress.h"
#include "WebTabStamp.h"

UniversalTabbedView::UniversalTabbedView(KVQNote *owner, QWidget *parent)
    : QWidget(parent), m_web(new SimpleWebView(owner, this))
{
    // The pane has no layout: it starts at the browser's size and minimum, and resizeEvent() keeps
    // the browser filling it from then on.
    resize(m_web->size());
    setMinimumSize(m_web->minimumSize());
    // Drops land on the pane, which imports files.
    m_web->setAcceptDrops(false);
    setAcceptDrops(true);
    // With the pane as tab owner, a tab's requests arrive here first, so the tools can follow
    // before or after the browser does its part.
    m_web->setTabOwner(this);
    m_web->warning()->hide();
    // The browser's first tab makes way for a blank universal one.
    m_web->setTabMaker([this] { return makeTab(); });
}

UniversalTabbedView::~UniversalTabbedView()
{
    // Set before closeTabs(), so that a removeTab() coming back from it does not update tools and
    // menus of a pane that is going away.
    m_closing = true;
    closeTabs();
    // The note hears of the closing after the tabs have been closed, and may itself be absent.
    if (KVQNote *note = owner())
        note->paneWillClose(this);
}

void UniversalTabbedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_web->setGeometry(rect());
}

TabButton *UniversalTabbedView::makeTab()
{
    auto *tab = new UniversalTab(owner(), m_autosavePath);
    // The tab is captured because tabKindChanged() must tell a background tab from the current
    // one.
    connect(tab, &UniversalTab::kindChanged, this, [this, tab] { tabKindChanged(tab); });
    return tab;
}

UniversalTab *UniversalTabbedView::currentUniversalTab() const
{
    // Null covers two cases, no current tab and a tab of another type, so callers have to check
    // the result.
    return dynamic_cast<UniversalTab *>(currentTab());
}

QList<UniversalTab *> UniversalTabbedView::universalTabs() const
{
    // Other tab types are left out, so a position in this list need not be the tab's position in
    // the browser's strip.
    QList<UniversalTab *> list;
    for (TabButton *tab : m_web->tabs())
        if (auto *u = dynamic_cast<UniversalTab *>(tab))
            list << u;
    return list;
}

QString UniversalTabbedView::autosavePath() const
{
    // Where there is a note, its folder wins even if it is empty; the stored folder counts just
    // for a pane without a note.
    KVQNote *note = owner();
    return note ? note->autoSavePath() : m_autosavePath;
}

void UniversalTabbedView::setAutosavePath(const QString &folder)
{
    m_autosavePath = folder;
    for (UniversalTab *tab : universalTabs())
        tab->setAutosavePath(folder);
}

// ---------------------------------------------------------------------------------------------
// Tabs

void UniversalTabbedView::makeCurrentTab(TabButton *tab)
{
    // The browser switches first, since updateToolsForTab() asks it which tab is current.
    m_web->makeCurrentTab(tab);
    updateToolsForTab();
}

void UniversalTabbedView::tabKindChanged(UniversalTab *tab)
{
    // A background tab that changes kind is repainted in the strip but leaves the tools of the
    // current tab alone.
    if (tab == currentTab()) {
        updateToolsForTab();
        emit currentTabChanged();
    }
    tab->update();
}

void UniversalTabbedView::updateToolsForTab()
{
    // A warning belongs to the tab it was raised for, so it goes at each refresh of the tools.
    m_web->warning()->hide();
    UniversalTab *tab = currentUniversalTab();
    // The address field, stop/reload and back/forward serve web pages; a file tab has its own
    // tools in its pane.
    const bool web = !tab || tab->isWebpage();
    m_web->urlField()->setVisible(web);
    m_web->stopReloadButton()->setVisible(web);
    m_web->pageIcon()->setVisible(web);
    m_web->directions()->setVisible(web);
    m_web->updateResidentStrip();
    updateMenus();
}

void UniversalTabbedView::removeTab(TabButton *tab)
{
    // The markup is read before the browser removes the tab, because the tab cannot be relied on
    // afterwards. It is filed under the file's address, where pdfMarkupFor() looks it up, and
    // replaces an earlier entry for that address.
    if (auto *u = dynamic_cast<UniversalTab *>(tab); u && u->spv() && !u->packageFileURL().isEmpty()) {
        const PdfMarkup markup = u->markup();
        if (!markup.isEmpty())
            m_pdfMarkups.insert(u->packageFileURL(), markup);
    }
    m_web->removeTab(tab);
    if (!m_closing)
        updateToolsForTab();
}

TabButton *UniversalTabbedView::newBlankTab()
{
    // Unlike newBlankFileTab(), this also prepares the page, which whoever asked for a window
    // needs at once.
    TabButton *tab = m_web->newBlankTab();
    if (auto *u = dynamic_cast<UniversalTab *>(tab))
        u->preparePage();
    return tab;
}

TabButton *UniversalTabbedView::newTabForRequest(const QUrl &url)
{
    TabButton *tab = m_web->newTabForRequest(url);
    if (auto *u = dynamic_cast<UniversalTab *>(tab))
        u->preparePage();
    return tab;
}

UniversalTab *UniversalTabbedView::newBlankFileTab()
{
    // Goes straight to the browser and skips preparePage(), as the tab may be about to show a
    // file. Null when the browser gives no universal tab, which the callers check.
    return dynamic_cast<UniversalTab *>(m_web->newBlankTab());
}

// ---------------------------------------------------------------------------------------------
// Lists

void UniversalTabbedView::addURLToListTitleForTab(const QString &url, const QString &title, TabButton *tab)
{
    // Imported files are sources of the note, not visits of the application's web history.
    if (UniversalAddress::isPseudoAddress(url))
        m_web->addSourceToListTitle(url, title);
    else
        m_web->addURLToListTitleForTab(url, title, tab);
}

QString UniversalTabbedView::titleForURL(const QString &url) const
{
    for (const QVariant &v : m_web->positions().urlList()) {
        const QVariantMap entry = v.toMap();
        // Addresses are compared as exact strings, so a trailing slash makes a different source.
        // An entry found with an empty title returns that empty title, not the fallback.
        if (entry.value(QStringLiteral("url")).toString() == url)
            return entry.value(QStringLiteral("title")).toString();
    }
    qCDebug(lcUniversal) << "no title for" << url;
    return QStringLiteral("No Title");
}

PdfMarkup UniversalTabbedView::pdfMarkupFor(const QString &url) const
{
    return m_pdfMarkups.value(url);
}

// ---------------------------------------------------------------------------------------------
// The note's clock

double UniversalTabbedView::currentTime() const
{
    UniversalTab *tab = currentUniversalTab();
    // A value of -1 means there is no web time to report. Handing it back to setCurrentTime() does
    // nothing, as negative times are ignored there.
    if (!tab || !tab->isWebpage() || !tab->page())
        return -1.0;
    return m_web->currentTime();
}

void UniversalTabbedView::setCurrentTime(double time)
{
    if (time < 0)
        return;
    // One number carries both parts: the whole part is the index into the source list and the
    // fraction is the timecode. For example 3.25 becomes index 3 and timecode 0.25, and 3.0
    // becomes index 3 at 0.0.
    UniversalTimecode r;
    r.setUrlIndex(int(std::trunc(time)));
    r.setTimecode(time - std::trunc(time));
    setUniversalCurrentTime(r);
}

UniversalTimecode UniversalTabbedView::getUniversalTimeCode() const
{
    // The note adds its recording time.
    return WebTabStamp::forTab(currentUniversalTab(), m_web->positions());
}

void UniversalTabbedView::setUniversalCurrentTime(const UniversalTimecode &r)
{
    // Records without a source, and below those whose index leads to no address, end here before a
    // tab is touched.
    if (!r.has(UniversalTimecode::HasUrlIndex) || r.urlIndex < 0)
        return;
    const QString target = m_web->positions().urlAt(r.urlIndex);
    if (target.isEmpty())
        return;
    const QList<UniversalTab *> all = universalTabs();
    // Built in the order of "all", so that the tab number in the plan, which refers to this list,
    // can be used to index "all" as well.
    QStringList addresses;
    for (UniversalTab *tab : all)
        addresses << tab->url();
    // With no current universal tab, indexOf() yields -1 and the last argument is true, the same
    // as for a tab showing a web page.
    UniversalTab *current = currentUniversalTab();
    const UniversalSeekPlan plan = UniversalSeekPlan::forTarget(target, addresses, int(all.indexOf(current)),
                                                                !current || current->isWebpage());
    // A record that names a source but no timecode opens it at 0.0.
    const double position = r.has(UniversalTimecode::HasTimecode) ? r.timecode : 0.0;
    UniversalTab *tab = nullptr;
    switch (plan.action) {
    case UniversalSeekPlan::Action::Nothing:
        // Leaves without applying the position or changing the current tab.
        return;
    case UniversalSeekPlan::Action::SwitchToTab:
        tab = all.at(plan.tab);
        makeCurrentTab(tab);
        break;
    case UniversalSeekPlan::Action::LoadInNewTab:
        tab = newBlankFileTab();
        if (!tab)
            return;
        // The address is set before the shared code below applies the position, since the position
        // belongs to that source.
        tab->setURL(target);
        break;
    case UniversalSeekPlan::Action::LoadInCurrent:
        tab = current;
        if (!tab)
            return;
        tab->setURL(target);
        break;
    }
    tab->setCurrentTimecode(position);
    // An embedded video's time needs a web page to hold the video; zero or less counts as no time
    // given.
    if (r.has(UniversalTimecode::HasEmbeddedVideoTimecode) && r.embeddedVideoTimecode > 0.0 && tab->page())
        tab->setEmbeddedVideoTimecode(r.embeddedVideoTimecode);
    // Runs for all branches that reach it, so the tools and menus are brought in line with the
    // address set above.
    makeCurrentTab(tab);
}

QVariantMap UniversalTabbedView::representation() const
{
    // The browser's record is the base and the markups are added under their own key, so one map
    // can be given to both readers in loadRepresentation().
    QVariantMap record = m_web->representation();
    QVariantMap markups;
    for (auto it = m_pdfMarkups.begin(); it != m_pdfMarkups.end(); ++it)
        markups.insert(it.key(), it.value().representation());
    record.insert(QStringLiteral("pdfMarkups"), markups);
    return record;
}

bool UniversalTabbedView::loadRepresentation(const QVariantMap &record)
{
    PaneRecord read;
    // A record that cannot be read is refused before anything in the pane changes.
    if (!read.initWithRepresentation(record))
        return false;
    // Markups go in before the browser loads its part, so pdfMarkupFor() can already answer for
    // tabs opened by that load. They are merged: the same address is replaced, other entries stay.
    for (auto it = read.pdfMarkups.begin(); it != read.pdfMarkups.end(); ++it)
        m_pdfMarkups.insert(it.key(), it.value());
    const bool ok = m_web->loadRepresentation(record);
    // Done even when the browser reports failure, as its tabs may have changed by then.
    updateToolsForTab();
    return ok;
}

void UniversalTabbedView::setNoteMode(NoteMode mode)
{
    for (UniversalTab *tab : universalTabs())
        tab->setNoteMode(mode);
    // The browser also keeps the mode, and applyPen() reads it from there for PDF panes made
    // later.
    m_web->setNoteMode(mode);
}

QImage UniversalTabbedView::imageWithSubviews()
{
    UniversalTab *tab = currentUniversalTab();
    if (!tab)
        return {};
    // PDF and video panes compose their own picture, while the preview and the web view are
    // grabbed as widgets. A tab with none of these gives a null image.
    if (tab->spv())
        return tab->spv()->imageWithSubviews();
    if (tab->svv())
        return tab->svv()->imageWithSubviews();
    if (tab->qpv())
        return tab->qpv()->grab().toImage();
    if (tab->webView())
        return tab->webView()->grab().toImage();
    return {};
}

// ---------------------------------------------------------------------------------------------
// Commands

void UniversalTabbedView::forward()
{
    UniversalTab *tab = currentUniversalTab();
    // A PDF tab is moved by one unit of its own time, from 4 to 5 for instance, and the browser's
    // history is left alone. The fast-forward button comes through here too.
    if (tab && tab->spv())
        tab->spv()->setCurrentTime(tab->spv()->currentTime() + 1);
    else
        m_web->forward();
}

void UniversalTabbedView::back()
{
    UniversalTab *tab = currentUniversalTab();
    // The mirror of forward(): a PDF tab at 5 is asked for 4, other tabs go back in the browser.
    if (tab && tab->spv())
        tab->spv()->setCurrentTime(tab->spv()->currentTime() - 1);
    else
        m_web->back();
}

void UniversalTabbedView::showSearchField()
{
    // A PDF tab searches with its own field.
    UniversalTab *tab = currentUniversalTab();
    if (tab && !tab->isWebpage())
        return;
    m_web->showSearchField();
}

void UniversalTabbedView::findInPDF()
{
    UniversalTab *tab = currentUniversalTab();
    // A web or blank tab falls back to the page's find row; a video or preview tab has nothing to
    // search and ignores the command.
    if (tab && tab->spv())
        tab->spv()->focusSearchField();
    else if (tab && tab->isWebpage())
        focusSearchField();
}

int UniversalTabbedView::menuMask() const
{
    UniversalTab *tab = currentUniversalTab();
    if (!tab)
        return 5;
    // A PDF pane counts once the tab has an address. Until then none of the file cases match and
    // the tab gets 5, like a blank one.
    if (!tab->url().isEmpty() && tab->spv())
        return 9;
    if (tab->svv() || tab->qpv())
        return 1;
    return 5;
}

void UniversalTabbedView::updateMenus()
{
    KVQNote *note = owner();
    if (!note || !note->menuHost())
        return;
    // The application's menus follow the front note only.
    if (!window() || !window()->isActiveWindow())
        return;
    note->menuHost()->universalBecameMain(menuMask());
}

QString UniversalTabbedView::filePath() const
{
    UniversalTab *tab = currentUniversalTab();
    return tab && tab->spv() ? tab->spv()->filePath() : QString();
}

int UniversalTabbedView::pageCount() const
{
    UniversalTab *tab = currentUniversalTab();
    return tab && tab->spv() ? tab->spv()->pageCount() : 0;
}

void UniversalTabbedView::printDocument()
{
    UniversalTab *tab = currentUniversalTab();
    if (!tab)
        return;
    // The PDF case comes first and returns, because its pane prints the markup itself. What is
    // left needs both a web view and an address.
    if (tab->spv()) {
        qCInfo(lcUniversal) << "printing the PDF tab with its highlights and ink";
        tab->spv()->printDocument();
        return;
    }
    PageWebView *view = tab->webView();
    if (!view || tab->url().isEmpty()) {
        qCInfo(lcUniversal) << "nothing to print in this tab";
        return;
    }
    qCInfo(lcUniversal) << "printing the web page" << tab->url();
    printWebPage(view, this);
}

void UniversalTabbedView::applyPen(SimplePDFView *pdfPane) const
{
    // Settings nobody has chosen yet are not passed on, so the pane keeps its own. If just the
    // width was set, colour and tool stay as the pane made them.
    if (!pdfPane)
        return;
    pdfPane->setNoteMode(m_web->noteMode());
    if (m_penColor)
        pdfPane->setDrawingColor(*m_penColor);
    if (m_penWidth)
        pdfPane->setLineWidth(*m_penWidth);
    if (m_inkTool)
        pdfPane->setInkTool(*m_inkTool);
}

void UniversalTabbedView::setDrawingColor(const QColor &color)
{
    // Remembered as well as sent: open PDF panes get it now, and those made later get it from
    // applyPen().
    m_penColor = color;
    for (UniversalTab *tab : universalTabs())
        if (tab->spv())
            tab->spv()->setDrawingColor(color);
}

void UniversalTabbedView::setLineWidth(double width)
{
    // Kept for later PDF panes in the same way as the colour.
    m_penWidth = width;
    for (UniversalTab *tab : universalTabs())
        if (tab->spv())
            tab->spv()->setLineWidth(width);
}

void UniversalTabbedView::setInkTool(int tool)
{
    // The tool number is passed through unchecked by this class, to open panes now and to later
    // ones by applyPen().
    m_inkTool = tool;
    for (UniversalTab *tab : universalTabs())
        if (tab->spv())
            tab->spv()->setInkTool(tool);
}

void UniversalTabbedView::showAlert(const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    // The text can contain file names or messages with markup characters, which must appear as
    // written.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so a drop can finish while the box is showing; the box deletes
    // itself when closed.
    box->open();
}

// ---------------------------------------------------------------------------------------------
// Imports and drops

bool UniversalTabbedView::importFile(const QString &path, QString *errorText)
{
    UniversalTab *tab = currentUniversalTab();
    // Several files land in several tabs: a tab that shows something keeps it.
    if (!tab || !tab->isBlank())
        tab = newBlankFileTab();
    // This failure fills in no reason, so dropEvent() counts the file as not taken but has no line
    // to show for it.
    if (!tab)
        return false;
    return tab->importFileWithAutoSavePath(path, autosavePath(), errorText);
}

bool UniversalTabbedView::acceptDropOfURL(const QUrl &url, QString *errorText)
{
    // A local file is imported, never loaded as an address, so it does not reach the check below.
    if (url.isLocalFile())
        return importFile(url.toLocalFile(), errorText);
    // A dropped address goes through the address field's rules: no scripts, no local files.
    if (WebAddress::decide(url, WebAddress::Origin::Dropped) != WebAddress::Decision::Load) {
        qCWarning(lcUniversal) << "a dropped address was not opened:" << url.scheme();
        if (errorText)
            *errorText = tr("This kind of address is not opened from a drop.");
        return false;
    }
    UniversalTab *tab = currentUniversalTab();
    // A web tab is reused and its page replaced, whereas importFile() keeps whatever a tab already
    // shows.
    if (!tab || !tab->isWebpage())
        tab = newBlankFileTab();
    if (!tab)
        return false;
    tab->setURL(url.toString());
    return true;
}

void UniversalTabbedView::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            // One local file among the addresses is enough to choose copying, since an import
            // copies the file.
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
    }
    if (!urls.isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void UniversalTabbedView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    QStringList problems;
    bool any = false;
    for (const QUrl &url : urls) {
        // Fresh for each address, so one item's reason cannot be reported again for the next.
        QString why;
        if (acceptDropOfURL(url, &why))
            any = true;
        else if (!why.isEmpty())
            problems << why;
    }
    if (!problems.isEmpty())
        showAlert(tr("Import"), problems.join(QLatin1Char('\n')));
    // One success is enough to accept: of three files with one refused, the drop is accepted and
    // the alert names one problem.
    if (any)
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---------------------------------------------------------------------------------------------
// Margin labels

QString UniversalTabbedView::toolTipForPage(int index)
{
    // Only web pages carry their title and address over their icon.
    if (UniversalAddress::isPseudoAddress(m_web->positions().urlAt(index)))
        return {};
    return m_web->toolTipForPage(index);
}

void UniversalTabbedView::renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(
    QPainter &painter, const UniversalTimecode &record, const QPointF &at, double lineHeight,
    const QFont &font, const QFont &twoLineFont)
{
    const int index = record.urlIndex;
    const QString url = m_web->positions().urlAt(index);
    // The choice of layout and texts is made there from the record and its address; the code below
    // just places them.
    const WebMarginLabel label = UniversalMarginLabel::forRecord(record, url);
    if (label.layout == WebMarginLabel::Layout::Nothing)
        return;
    const double L = lineHeight;
    // The icon's side is the line height less 4, but at least 8: a line of 20 gives 16, a line of
    // 10 gives 8.
    const double S = std::max(8.0, L - 4.0);
    // The vertical place follows the given point; horizontal places count from the painter's own
    // origin.
    const double top = at.y() + 2.0;
    painter.setPen(palette().color(QPalette::WindowText));
    if (label.layout == WebMarginLabel::Layout::Icon) {
        const QImage icon = iconForPage(index);
        // An icon alone is set in by 6. With text it starts at 0 to make room: at a line height of
        // 20 it ends at 16 and the text starts at 17.
        const double x = label.first.isEmpty() ? 6.0 : 0.0;
        if (!icon.isNull())
            painter.drawImage(QRectF(x, top, S, S), icon);
        if (!label.first.isEmpty()) {
            painter.setFont(twoLineFont);
            painter.drawText(QRectF(L - 3.0, top, 50, L), Qt::AlignLeft | Qt::AlignVCenter, label.first);
        }
        return;
    }
    painter.setFont(font);
    // The second line starts 10 below the first. At a line height of 20 each box is 12 high, so
    // the boxes overlap by 2 to fit both in one line of the note.
    if (!label.second.isEmpty()) {
        painter.drawText(QRectF(4, top - 1, 50, L / 2 + 2), Qt::AlignLeft | Qt::AlignTop, label.first);
        painter.drawText(QRectF(2, top + 9, 50, L / 2 + 2), Qt::AlignLeft | Qt::AlignTop, label.second);
        return;
    }
    // One label ends at x = 42.
    const double w = QFontMetricsF(font).horizontalAdvance(label.first);
    // A label 30 wide starts at 12. One that is 42 or wider would start at 0 or left of it, so it
    // is put at 1 and runs past 42 instead.
    const double x = 42.0 - w > 0 ? 42.0 - w : 1.0;
    painter.drawText(QRectF(x, top, 50, L), Qt::AlignLeft | Qt::AlignVCenter, label.first);
}
