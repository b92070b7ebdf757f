#include "NoteArrangement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "ColoredView.h"
#include "IconDelegate.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NoteBookPane.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteSplitView.h"
#include "NoteTopBar.h"
#include "NoteVideoPane.h"
#include "NoteWindowLayout.h"
#include "RichTextView.h"
#include "UISegmentedControl.h"

namespace L = NoteWindowLayout;

NoteArrangement::NoteArrangement(KVQNoteWindow &window) : QObject(&window), m_window(window)
{
    m_splitview = new NoteSplitView(Qt::Horizontal, &m_window);
    m_splitviewHorizontal = new NoteSplitView(Qt::Vertical, &m_window);
    for (NoteSplitView *split : {m_splitview, m_splitviewHorizontal}) {
        split->hide();
        split->setConstrainer([this, split](int p) { return constrainSplitPosition(split, p); });
    }
}

void NoteArrangement::updateSizeLimits()
{
    int minimum = L::MinimumWindowWidth;
    if (m_wrapToPage)
        minimum = L::WrapToPageWidth;
    else if (paneArrangement() == KVQNoteWindowInterface::SideBySide)
        minimum = L::MinimumSideBySideWidth;
    m_window.setMinimumWidth(minimum);
    m_window.setMaximumWidth(m_wrapToPage ? L::WrapToPageWidth : QWIDGETSIZE_MAX);
}

void NoteArrangement::setWrapToPage(bool on)
{
    m_wrapToPage = on;
    updateSizeLimits();
    m_window.resize(m_window.windowWillResizeToSize(m_window.size()));
}

void NoteArrangement::toggleWrapToPage()
{
    if (m_wrapToPage) {
        m_wrapToPage = false;
        updateSizeLimits();
        return;
    }
    setWrapToPage(true);
}

void NoteArrangement::placeCentral(QWidget *widget)
{
    if (m_window.centralWidget() == widget)
        return;
    // setCentralWidget deletes the widget it replaces; the former content is kept instead.
    if (QWidget *old = m_window.takeCentralWidget()) {
        old->setParent(&m_window);
        old->hide();
    }
    m_window.setCentralWidget(widget);
    widget->show();
    updateSizeLimits();
}

void NoteArrangement::fillSplit(NoteSplitView *split)
{
    split->insertWidget(0, m_pane);
    if (m_videoWindow)
        m_videoWindow->hide(); // the pane has left its own window
    split->insertWidget(1, m_window.tmpv());
    // A window resize goes to the page; the pane keeps its size.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // Beside the pane, a narrowing window takes the pane's width once the page is as narrow as its
    // bar of controls allows (a drag to the edge still folds the page away).
    m_window.tmpv()->setMinimumWidth(split->orientation() == Qt::Horizontal ? L::MinimumBarWidth : 0);
    m_pane->show();
    m_window.tmpv()->show();
}

NoteArrangement::PaneArrangement NoteArrangement::paneArrangement() const
{
    if (m_pane && m_videoWindow && m_pane->parent() == m_videoWindow)
        return KVQNoteWindowInterface::Windowed;
    if (m_window.centralWidget() == m_splitview)
        return KVQNoteWindowInterface::SideBySide;
    if (m_window.centralWidget() == m_splitviewHorizontal)
        return KVQNoteWindowInterface::Stacked;
    return KVQNoteWindowInterface::PageOnly;
}

void NoteArrangement::horizontal()
{
    using enum KVQNoteWindowInterface::PaneArrangement;
    qCDebug(lcNote) << "Start of horizontal";
    if (!m_pane)
        return;
    if (!m_window.inInitialWindowLoad() && paneArrangement() == SideBySide && m_splitview->count() == 2)
        return;
    const PaneArrangement before = paneArrangement();
    const double ratio = m_window.height() > 0 ? double(m_window.tmpv()->height()) / m_window.height() : 1.0;
    fillSplit(m_splitview);
    placeCentral(m_splitview);
    const int newWidth = L::widthForSideBySide(m_window.width(), m_window.restoring());
    if (newWidth != m_window.width()) {
        qCDebug(lcNote) << "Adjusted window size in horizontal";
        m_window.resize(newWidth, m_window.height());
    }
    m_splitview->resize(m_window.width(), m_splitview->height());
    // The page's share carries over from the stacked arrangement; coming from the page alone
    // there is no share to carry (it would leave the pane collapsed), so the pane takes the
    // share of a new pane.
    const double divider = before == Stacked ? L::dividerForSideBySide(ratio * m_window.height(),
                                                                       m_window.height(), m_window.width())
                                             : L::dividerForNewPane(m_window.width());
    setDividerPosition(int(std::lround(divider)));
    m_window.resizetmpv();
}

void NoteArrangement::vertical()
{
    using enum KVQNoteWindowInterface::PaneArrangement;
    if (!m_pane)
        return;
    if (!m_window.inInitialWindowLoad() && paneArrangement() == Stacked &&
        m_splitviewHorizontal->count() == 2)
        return;
    takeBackToolModes(); // the page shows again below the pane
    const PaneArrangement before = paneArrangement();
    const double ratio = m_window.width() > 0 ? double(m_window.tmpv()->width()) / m_window.width() : 1.0;
    fillSplit(m_splitviewHorizontal);
    placeCentral(m_splitviewHorizontal);
    // From the page alone there is no share to carry: pane and page take half each.
    const double divider = before == SideBySide ? L::dividerForStacked(ratio * m_window.width(),
                                                                       m_window.width(), m_window.height())
                                                : m_window.height() / 2.0;
    setDividerPosition(int(std::lround(divider)));
    m_window.resizetmpv();
}

void NoteArrangement::windowed()
{
    // Only a video pane has a window of its own.
    KVQNote *note = m_window.note();
    NoteVideoPane *video = note ? paneRole<NoteVideoPane>(note->panes().first()) : nullptr;
    if (!m_pane || !video) {
        qCDebug(lcNote) << "windowed: no video pane";
        return;
    }
    if (!m_videoWindow) {
        m_videoWindow = new QWidget(&m_window, Qt::Window);
        m_videoWindow->setWindowTitle(m_window.windowTitle());
        auto *layout = new QVBoxLayout(m_videoWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        m_videoWindow->installEventFilter(this);
    }
    const QRect frame = m_window.geometry();
    m_pane->setParent(m_videoWindow);
    m_videoWindow->layout()->addWidget(m_pane);
    m_pane->show();
    placeCentral(m_window.tmpv());
    // The pane's window takes the left half, the page the right. A Wayland client cannot place
    // its windows: there the compositor places the pane's window, a child of the note's.
    const QSizeF paneSize = video->windowWillResizeToSize(QSizeF(frame.width() / 2.0, frame.height()));
    const bool placesWindows = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (placesWindows)
        m_videoWindow->move(frame.topLeft());
    m_videoWindow->resize(paneSize.toSize());
    if (placesWindows)
        m_window.move(frame.x() + frame.width() / 2, frame.y());
    m_window.resize(m_window.windowWillResizeToSize(QSize(frame.width() / 2, frame.height())));
    m_videoWindow->show();
    m_window.resizetmpv();
}

bool NoteArrangement::eventFilter(QObject *watched, QEvent *event)
{
    // Closing the pane's own window brings the pane back above the page.
    if (watched == m_videoWindow && event->type() == QEvent::Close && m_window.isVisible() && m_pane &&
        m_pane->parent() == m_videoWindow) {
        QTimer::singleShot(0, this, [this] {
            if (m_pane && m_window.note() && m_window.note()->panes().first())
                m_window.note()->panes().first()->vertical();
            vertical();
        });
    }
    return QObject::eventFilter(watched, event);
}

int NoteArrangement::dividerPosition() const
{
    switch (paneArrangement()) {
    case KVQNoteWindowInterface::SideBySide:
        return m_splitview->dividerPosition();
    case KVQNoteWindowInterface::Stacked:
        return m_splitviewHorizontal->dividerPosition();
    default:
        return 0;
    }
}

void NoteArrangement::setDividerPosition(int position)
{
    NoteSplitView *split = paneArrangement() == KVQNoteWindowInterface::SideBySide ? m_splitview
                           : paneArrangement() == KVQNoteWindowInterface::Stacked  ? m_splitviewHorizontal
                                                                                   : nullptr;
    if (!split || split->count() < 2)
        return;
    const int length = split->orientation() == Qt::Horizontal ? split->width() : split->height();
    split->setSizes({position, std::max(0, length - position - split->handleWidth())});
    split->setPositionOfDividerAtIndex(position, 0);
}

double NoteArrangement::dividerFraction() const
{
    switch (paneArrangement()) {
    case KVQNoteWindowInterface::SideBySide:
        return m_window.width() > 0 ? double(dividerPosition()) / m_window.width() : -1;
    case KVQNoteWindowInterface::Stacked:
        return m_splitviewHorizontal->height() > 0
                   ? double(dividerPosition()) / m_splitviewHorizontal->height()
                   : -1;
    default:
        return -1;
    }
}

void NoteArrangement::setDividerFraction(double fraction)
{
    if (fraction < 0)
        return;
    if (paneArrangement() == KVQNoteWindowInterface::SideBySide)
        setDividerPosition(int(std::lround(fraction * m_window.width())));
    else if (paneArrangement() == KVQNoteWindowInterface::Stacked)
        setDividerPosition(int(std::lround(fraction * m_splitviewHorizontal->height())));
}

int NoteArrangement::constrainSplitPosition(const NoteSplitView *split, int proposed)
{
    const bool sideBySide = split->orientation() == Qt::Horizontal;
    const double length = sideBySide ? split->width() : split->height();
    const L::SplitAnswer answer = L::constrainSplitPosition(sideBySide, length, split->count(), proposed);
    // A page collapsed beside a book lends its tool modes to the book's strip until a drag
    // leaves room for the page again.
    if (sideBySide && answer.pageCollapsed)
        lendToolModes();
    else if (sideBySide)
        takeBackToolModes();
    // A stacked pane dragged below its minimum stays shown at 320: hiding it in a splitter would
    // take its divider away too, and the pane could not be dragged back.
    return int(std::lround(answer.position));
}

void NoteArrangement::setStackedDividerPosition(double points)
{
    NoteSplitView *split = m_splitviewHorizontal;
    if (split->count() < 2)
        return;
    const L::SplitAnswer answer = L::constrainSplitPosition(false, split->height(), split->count(), points);
    split->setPositionOfDividerAtIndex(int(std::lround(answer.position)), 0);
}

void NoteArrangement::lendToolModes()
{
    KVQNote *note = m_window.note();
    NoteBookPane *book = paneRole<NoteBookPane>(note ? note->panes().spv : nullptr);
    NoteTopBar *bar = m_window.topBar();
    if (!book || !bar || bar->playModesLent())
        return;
    qCDebug(lcNote) << "Adding guest tools";
    bar->setPlayModesLent(true);
    book->setGuestTools(bar->playModes());
}

void NoteArrangement::takeBackToolModes(bool relayOut)
{
    NoteTopBar *bar = m_window.topBar();
    if (!bar || !bar->playModesLent())
        return;
    qCDebug(lcNote) << "removing guest tools";
    bar->setPlayModesLent(false);
    if (relayOut) {
        m_window.resizetmpv(); // the row takes the control back into the page container
    } else {
        bar->playModes()->hide();
        bar->playModes()->setParent(m_window.tmpv());
    }
    KVQNote *note = m_window.note();
    if (NoteBookPane *book = paneRole<NoteBookPane>(note ? note->panes().spv : nullptr))
        book->setGuestTools(nullptr);
}

bool NoteArrangement::attachPane()
{
    KVQNote *note = m_window.note();
    NotePane *pane = note ? note->panes().first() : nullptr;
    QWidget *widget = pane ? dynamic_cast<QWidget *>(pane) : nullptr;
    if (widget == m_pane)
        return false;
    takeBackToolModes();
    if (m_pane) {
        m_pane->hide();
        m_pane->setParent(nullptr);
    }
    m_pane = widget;
    // A browser pane draws the margin labels of the note's text.
    if (NotePage *page = m_window.page(); page && page->playText())
        page->playText()->setIconDelegate(dynamic_cast<IconDelegate *>(pane));
    if (m_pane) {
        if (note && (pane == note->panes().suv || pane == note->panes().swv))
            composeForWebPages();
        m_pane->hide();
        m_pane->setParent(&m_window);
    } else {
        placeCentral(m_window.tmpv());
    }
    return true;
}

// A web page draws through OpenGL, and the first one shown in a window made without it makes the
// toolkit replace the window's native window with a new one: the window jumps, and the keys the
// user types next go elsewhere. A hidden GL child makes a window that shows web pages begin that
// way. Without OpenGL the web view draws in software and nothing is replaced.
void NoteArrangement::composeForWebPages()
{
    static const bool haveOpenGL = [] {
        QOpenGLContext probe;
        return probe.create();
    }();
    if (m_textureMarker || !haveOpenGL)
        return;
    auto *marker = new QOpenGLWidget(&m_window);
    marker->setObjectName(QStringLiteral("webPageComposition"));
    marker->setGeometry(0, 0, 1, 1);
    marker->hide(); // never shown, so it never makes a context of its own
    m_textureMarker = marker;
}

void NoteArrangement::releasePane()
{
    takeBackToolModes(false); // the window is going: no layout
    if (m_pane)
        m_pane->setParent(nullptr);
}

void NoteArrangement::paneChanged()
{
    if (!attachPane())
        return;
    if (!m_pane) {
        m_window.resizetmpv();
        return;
    }
    // A pane made for a window that exists: the window is sized for page and pane, then shows
    // them side by side.
    if (!m_window.inInitialWindowLoad())
        m_window.resize(m_window.windowWillResizeToSize(QSize(905, L::DefaultWindowHeight)));
    horizontal();
}

void NoteArrangement::minimizeNotes()
{
    if (!m_pane)
        return;
    if (paneArrangement() == KVQNoteWindowInterface::SideBySide) {
        const int L = m_splitview->width();
        const bool pageCollapsed = m_pane->width() > L - L::CollapseMargin;
        setDividerPosition(pageCollapsed ? L - L::MinimumPageWidth : L);
    } else if (paneArrangement() == KVQNoteWindowInterface::Stacked) {
        const int L = m_splitviewHorizontal->height();
        const bool pageCollapsed = m_pane->height() > L - L::CollapseMargin;
        setDividerPosition(pageCollapsed ? L - 300 : L);
    }
}

void NoteArrangement::minimizeBrowser()
{
    if (!m_pane)
        return;
    QScrollArea *sv = m_window.sv();
    if (paneArrangement() == KVQNoteWindowInterface::SideBySide)
        setDividerPosition(sv->width() > m_splitview->width() - 50 ? 400 : 0);
    else if (paneArrangement() == KVQNoteWindowInterface::Stacked)
        setDividerPosition(sv->height() > m_splitviewHorizontal->height() - 100 ? 400 : 0);
}
