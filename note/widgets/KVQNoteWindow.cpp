#include "KVQNoteWindow.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cmath>

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "Background.h"
#include "BarNotice.h"
#include "BarNoticeArea.h"
#include "CharacterPickerPalette.h"
#include "CharacterStamps.h"
#include "ColoredView.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "ExclusionTextLayout.h"
#include "KVQNote.h"
#include "MDTextView.h"
#include "NoteArrangement.h"
#include "NoteAudio.h"
#include "NoteBookPane.h"
#include "NoteCommands.h"
#include "NoteFind.h"
#include "NoteFindBar.h"
#include "NoteKindFlags.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NotePrinting.h"
#include "NoteSeeking.h"
#include "NoteSplitView.h"
#include "NoteStorage.h"
#include "NoteToolPopover.h"
#include "NoteTopBar.h"
#include "NoteWindowLayout.h"
#include "NoteWiring.h"
#include "PhotoManager.h"
#include "RecordingControls.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"
#include "TakeAwareAlert.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"
#include "WindowPlacement.h"
#include "WordCompletion.h"

namespace L = NoteWindowLayout;

namespace {

// Nested split-view layouts of all notes (the layout they trigger calls them again).
int SplitResizeDepth = 0;

// A control that is clicked, not typed into: buttons (and the segments made of them), sliders and
// scroll bars, tab bars, pop-up lists that cannot be edited.
bool isClickedControl(const QWidget *widget)
{
    if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QAbstractSlider *>(widget) ||
        qobject_cast<const QTabBar *>(widget))
        return true;
    if (const auto *list = qobject_cast<const QComboBox *>(widget))
        return !list->isEditable();
    return false;
}

QRectF toStoredFrame(const QRect &rect, double screenHeight)
{
    return QRectF(rect.x(), screenHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace

KVQNoteWindow::KVQNoteWindow(KVQNote *note, QWidget *parent)
    : QMainWindow(parent), m_note(note), m_page(new NotePage(note, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_inInitialWindowLoad = true;
    m_page->setInInitialWindowLoad(true);
    m_alert = [this](const QString &message) {
        TakeAwareAlert::show(this, QMessageBox::Information, QString(), message);
    };

    connect(qApp, &QApplication::focusChanged, this, &KVQNoteWindow::keepKeysWithPage);

    m_tmpv = new ColoredView(this);
    m_tmpv->setBgColor(Qt::transparent);
    m_tmpv->installEventFilter(this);

    m_barArea = new QWidget(m_tmpv);
    m_bars = new AudioBarsController(note, m_barArea, this);
    connect(m_bars, &AudioBarsController::relayoutRequested, this, &KVQNoteWindow::resizetmpv);
    // The bars' notices show in a band of their own under the bars: the page makes room for them,
    // so none lies over the text being typed or the bars' controls.
    m_notices = new BarNoticeArea(m_tmpv);
    m_bars->setNoticeArea(m_notices);
    connect(m_notices, &BarNoticeArea::noticesChanged, this, &KVQNoteWindow::noticesChanged);
    connect(m_bars, &AudioBarsController::modeRequested, this, [this](NoteMode mode) {
        if (m_note)
            m_note->setMode(mode);
    });
    // The page and the bars reach the note, and the note them, through this wiring only.
    NoteWiring::Views views;
    m_page->addToWiring(views);
    m_bars->addToWiring(views);
    m_wiring = std::make_unique<NoteWiring>(note, views);

    m_sv = new QScrollArea(m_tmpv);
    m_sv->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sv->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_sv->setFrameShape(QFrame::NoFrame);
    m_sv->setWidgetResizable(false);
    if (m_page->bg())
        m_sv->setWidget(m_page->bg());
    // Every scroll of the page reaches the note: the follow leaves the page alone for a while after
    // the user's, and pen and camera modes lengthen the page near its bottom.
    connect(m_sv->verticalScrollBar(), &QScrollBar::valueChanged, this, &KVQNoteWindow::boundsDidChange);
    for (QWidget *w : {static_cast<QWidget *>(m_page->playText()), static_cast<QWidget *>(m_page->drawing())})
        if (w)
            w->installEventFilter(this);

    m_find = new NoteFind(note, m_page, m_tmpv, this);
    // The editable text is as tall as its text and scrolls inside the page's scroll view, so the
    // caret is kept in sight there while the user types, pastes or moves it.
    if (SpellCheckedTextView *text = m_page->text())
        connect(text, &QTextEdit::cursorPositionChanged, this, &KVQNoteWindow::scrollCaretIntoView,
                Qt::QueuedConnection);
    connect(m_find, &NoteFind::findRowShownChanged, this, &KVQNoteWindow::resizetmpv);

    m_topBar = new NoteTopBar(
        m_tmpv, note, m_page, [this](const QString &message) { showAlert(message); }, this);
    connect(m_topBar, &NoteTopBar::relayoutRequested, this, &KVQNoteWindow::resizetmpv);
    m_toolPopover = new NoteToolPopover(this, note, m_page, m_topBar->playModes());

    m_arrangement = new NoteArrangement(*this);
    for (NoteSplitView *split : {m_arrangement->splitview(), m_arrangement->splitviewHorizontal()})
        connect(split, &QSplitter::splitterMoved, this, &KVQNoteWindow::splitViewDidResizeSubviews);

    m_liveResizeEnd.setSingleShot(true);
    m_liveResizeEnd.setInterval(300);
    connect(&m_liveResizeEnd, &QTimer::timeout, this, [this] {
        if (m_fullScreenChange != FullScreenChange::None)
            windowDidChangeFullScreen(m_fullScreenChange == FullScreenChange::Entering);
        else
            windowDidEndLiveResize();
    });
    m_delayedResizeTimer.setSingleShot(true);
    m_delayedResizeTimer.setInterval(300);
    connect(&m_delayedResizeTimer, &QTimer::timeout, this, &KVQNoteWindow::delayedResizeAdjustment);

    m_arrangement->placeCentral(m_tmpv);
    if (note) {
        note->setNoteWindow(this);
        connect(note, &Document::displayNameChanged, this, &KVQNoteWindow::updateWindowTitle);
        // The desktop's own mark for unsaved changes in the title bar. The note tells its state
        // at every typed key; each setting renames the window on the desktop.
        connect(note, &Document::editedChanged, this, [this](bool edited) {
            if (edited != isWindowModified())
                setWindowModified(edited);
        });
        // A note that became a book (or paper book) before it had this window: the margin labels
        // show pages from the start.
        if (RichTextView *pt = m_page->playText(); pt && note->kind().bookMode())
            pt->setBookMode(true);
        // Likewise a web or universal note: its margin shows the pane's records from the first
        // word on.
        if (note->universalMode()) {
            setWebMode(note->kind().webMode());
            setUniversalMode(true);
        }
    }
    updateWindowTitle();
    finishLoading();
}

void KVQNoteWindow::keepKeysWithPage(QWidget *old, QWidget *now)
{
    const bool oldHere = old && old->window() == this;
    if (!now) {
        // The holder of the keys was hidden (a bar swapped away under the pointer) and Qt found
        // no one to take them: the page takes them once the hiding is over.
        if (oldHere && QApplication::activeWindow() == this)
            QTimer::singleShot(0, this, [this] {
                if (!QApplication::focusWidget() && QApplication::activeWindow() == this)
                    if (QWidget *page = pageKeyView())
                        page->setFocus(Qt::OtherFocusReason);
            });
        return;
    }
    if (now->window() != this || !isClickedControl(now))
        return;
    QWidget *back = oldHere && !isClickedControl(old) ? old : pageKeyView();
    if (back && back != now && back->isVisible() && back->isEnabled())
        back->setFocus(Qt::OtherFocusReason);
}

QWidget *KVQNoteWindow::pageKeyView() const
{
    if (m_note && m_note->currentMode() == NoteMode::Text && m_page->text())
        return m_page->text();
    return m_page->playText();
}

void KVQNoteWindow::updateWindowTitle()
{
    if (!m_note)
        return;
    // "[*]" is where the unsaved-changes mark goes; one in the name itself is shown as it is.
    QString name = m_note->displayName();
    name.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    setWindowTitle(name + QLatin1String("[*]"));
    setWindowModified(m_note->isDocumentEdited());
}

void KVQNoteWindow::closeEvent(QCloseEvent *event)
{
    KVQNote *note = m_note;
    if (!note || note->isClosed()) {
        // A print under way ends now, writing nothing: the window itself may go only after the
        // event loop has (the application quitting).
        if (m_printJob)
            m_printJob->cancel();
        event->accept();
        return;
    }
    // The question may save first (an edited note with a file) or ask Save / Don't Save / Cancel
    // (an edited untitled note). An answer that comes later than this event closes the note then,
    // and the note's close closes this window.
    auto answer = std::make_shared<int>(-1); // -1 not yet, 0 refused, 1 may close
    auto late = std::make_shared<bool>(false);
    QPointer<KVQNote> guard(note);
    note->canCloseDocumentWithDelegateShouldCloseSelectorContextInfo([answer, late, guard](bool may) {
        *answer = may ? 1 : 0;
        if (*late && may && guard)
            guard->close();
    });
    if (*answer != 1) {
        *late = *answer == -1;
        event->ignore();
        return;
    }
    event->accept();
    note->close();
}

KVQNoteWindow::~KVQNoteWindow()
{
    // The page goes below: focus moves while it does are no longer this window's to follow.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // A print under way ends writing nothing, before the progress window it holds here goes.
    delete m_printJob;
    m_wiring.reset();
    if (m_note && m_note->noteWindow() == this)
        m_note->setNoteWindow(nullptr);
    // The pane belongs to the note's pane maker, not to the split view it sat in.
    m_arrangement->releasePane();
    if (m_pageCounter)
        m_pageCounter->setParent(nullptr);
    // The note's text outlives the page views; its layout must not measure with a view that the
    // page is about to delete.
    if (m_note)
        if (QAbstractTextDocumentLayout *layout = m_note->textDocument()->documentLayout())
            layout->setPaintDevice(nullptr);
    delete m_page;
}

KVQNote *KVQNoteWindow::note() const
{
    return m_note;
}

UISegmentedControl *KVQNoteWindow::paperType() const
{
    return m_topBar->paperType();
}

KVQNoteWindow *KVQNoteWindow::windowForNote(const KVQNote *note)
{
    return note ? dynamic_cast<KVQNoteWindow *>(note->noteWindow()) : nullptr;
}

// --- construction ---

void KVQNoteWindow::finishLoading()
{
    applyLoadedNoteToPage();
    // A note from before anchors were stored records them after its first layout; the text lays
    // out only once the window is shown.
    m_anchorsPending = m_note && !m_note->dict().isEmpty() &&
                       !m_note->dict().value(QStringLiteral("StoredAnchorOffsets")).toBool();
    // A note with a pane shows it beside the page.
    m_arrangement->attachPane();
    if (m_arrangement->sidePane()) {
        m_arrangement->fillSplit(m_arrangement->splitview());
        m_arrangement->placeCentral(m_arrangement->splitview());
    }
    // Size: the window keeps its origin; the rules answer for a window with nothing stored.
    const bool restored = m_note && m_note->restoreWindowPosition();
    if (!restored) {
        resize(windowWillResizeToSize(QSize(L::NewWindowWidth, L::DefaultWindowHeight)));
        if (m_arrangement->sidePane()) {
            m_arrangement->horizontal();
            m_arrangement->setDividerPosition(int(std::lround(L::dividerForNewPane(width()))));
        }
    }
    updatePageCounter();
    showReadOnlyIfTooLong();

    if (SpellCheckedTextView *text = m_page->text()) {
        QTextCursor c = text->textCursor();
        const QString plain = m_note ? m_note->plainText() : text->toPlainText();
        const int end = std::max(0, text->document()->characterCount() - 1);
        c.setPosition(std::clamp(L::caretAfterLoading(plain), 0, end));
        text->setTextCursor(c);
    }

    if (m_note)
        m_note->setMode(NoteMode::Text);
    resizetmpv();
    if (m_page->text())
        m_page->initialProcessText();

    m_inInitialWindowLoad = false;
    m_page->setInInitialWindowLoad(false);
    m_initialWindowLoadCompleted = true;
    {
        const NoteSeeking::OwnScroll own(m_note ? m_note->seeking() : nullptr);
        m_sv->verticalScrollBar()->setValue(0);
        // The text view scrolls itself only where it cannot be as tall as its text (a text of
        // millions of lines): placing the caret at the end scrolled it there, and every repaint of
        // the top of the page would then lay the text out down to the end.
        if (m_page->text())
            m_page->text()->verticalScrollBar()->setValue(0);
    }
    resizetmpv();

    // First responder: the text in text mode, else the page view.
    if (QWidget *first = pageKeyView())
        first->setFocus();

    m_topBar->updateICloudBadge();
    if (m_note)
        connect(m_note, &Document::fileURLChanged, this, [this] {
            // The save that moved the note sets its saved file right after the move.
            QTimer::singleShot(0, m_topBar, &NoteTopBar::updateICloudBadge);
        });
}

void KVQNoteWindow::applyLoadedNoteToPage()
{
    // A note read from its file before it had a window kept its ink, photos and paper in its page
    // model only; the page made now shows them. Without this the page would show none of the
    // ink and photos and the next save would write the note without them.
    if (!m_note || m_note->dict().isEmpty())
        return;
    m_page->showPageModel();
    m_page->applyHighlighting();
}

namespace {

// The caret still moves and selects, by keys and by the mouse; nothing changes the text.
void showTextReadOnly(SpellCheckedTextView *text)
{
    if (!text)
        return;
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

} // namespace

void KVQNoteWindow::showReadOnlyIfTooLong()
{
    if (!m_note || !m_note->isTooLongToSave())
        return;
    showTextReadOnly(m_page->text());
    if (m_bars->audio())
        m_bars->audio()->setViewOnly(true);
    if (m_bars->recorder())
        m_bars->recorder()->setViewOnly(true);
    if (!m_tooLongNotice) {
        m_tooLongNotice = new QLabel(m_tmpv);
        m_tooLongNotice->setObjectName(QStringLiteral("tooLongNotice"));
        m_tooLongNotice->setTextFormat(Qt::PlainText);
        m_tooLongNotice->setWordWrap(true);
        m_tooLongNotice->setFrameShape(QFrame::StyledPanel);
        m_tooLongNotice->setAutoFillBackground(true);
        m_tooLongNotice->setMargin(6);
        m_tooLongNotice->setFocusPolicy(Qt::NoFocus);
    }
    m_tooLongNotice->setText(m_note->tooLongToSaveNotice());
    m_tooLongNotice->show();
    resizetmpv();
}

void KVQNoteWindow::anchorOlderNote()
{
    if (!m_anchorsPending || !m_note)
        return;
    m_anchorsPending = false;
    // Anchors against this first layout, so that later edits and resizes move the ink and the
    // photos with their lines.
    if (RichTextView *view = m_page->playText())
        view->setDisableTextSizing(false);
    recordAnchors();
}

bool KVQNoteWindow::isRestorable() const
{
    return m_note &&
           (!m_note->storage().savePath().isEmpty() || m_note->hasEdited() || m_note->storage().hasContent());
}

// --- page container layout ---

void KVQNoteWindow::resizetmpv()
{
    // Laying out resizes the page, whose height fitting asks for this again: run once more
    // instead of nesting.
    if (m_layingOut) {
        m_layoutAgain = true;
        return;
    }
    m_layingOut = true;
    const NoteSeeking::OwnScroll own(m_note ? m_note->seeking() : nullptr);
    for (int round = 0; round < 3; ++round) {
        m_layoutAgain = false;

        L::ContainerInput in;
        in.width = m_tmpv->width();
        in.height = m_tmpv->height();
        RichTextView *pt = m_page->playText();
        if (pt)
            in.playText = QRectF(pt->geometry());
        if (m_note) {
            in.audioMode = m_note->kind().audioMode();
            in.hideAudioControls = m_note->kind().hideAudioControls();
            in.showPageCounter = m_note->kind().showPageCounter();
        }
        in.showingFind = m_find->showingFind();
        in.findButtonHeight = NoteFindBar::RowHeight;
        // However long the notices, most of the page stays; a longer text scrolls in its notice.
        in.noticeHeight = m_notices->heightFor(int(in.width), std::max(60, int(in.height) / 3));
        const L::ContainerFrames f = L::layOutContainer(in);
        const double H = in.height;
        m_headerSize = f.headerSize;

        if (pt && f.playTextResized)
            m_page->setPageWidth(f.playText.width());
        if (pt && f.pageMinimumHeight > 0 && f.pageMinimumHeight != pt->MIN_HEIGHT()) {
            pt->setMIN_HEIGHT(f.pageMinimumHeight);
            if (!m_inInitialWindowLoad)
                m_page->processText();
        }
        if (Background *bg = m_page->bg())
            bg->setOffset(-44.0);

        m_sv->setGeometry(L::toWidget(f.sv, H));
        if (m_tooLongNotice) {
            // Over the foot of the page, clear of its scroll bar.
            const QRect page = m_sv->geometry();
            const int w = std::max(1, page.width() - m_sv->verticalScrollBar()->sizeHint().width());
            const int h = std::min(page.height(), m_tooLongNotice->heightForWidth(w));
            m_tooLongNotice->setGeometry(page.left(), page.bottom() + 1 - h, w, h);
            m_tooLongNotice->raise();
        }
        m_barArea->setGeometry(L::toWidget(f.audio, H));
        const QRect notices = L::toWidget(f.notices, H);
        m_notices->setGeometry(notices.isEmpty() ? QRect(0, m_sv->y(), int(in.width), 0) : notices);
        m_notices->raise();
        const bool barsShown = in.audioMode && !in.hideAudioControls && !in.showPageCounter;
        m_barArea->setVisible(barsShown);
        // In a note window both bars take their compact two-row layout: the record button and the
        // transport above, the band's segment controls below.
        if (in.audioMode && (barsShown || in.showPageCounter)) {
            if (m_bars->audio() && !m_bars->audio()->KVQMode())
                m_bars->audio()->setKVQMode(true);
            if (m_bars->recorder() && !m_bars->recorder()->KVQMode())
                m_bars->recorder()->setKVQMode(true);
        }
        if (m_pageCounter) {
            m_pageCounter->setVisible(in.showPageCounter);
            if (in.showPageCounter) {
                m_pageCounter->setGeometry(L::toWidget(f.pageCounter, H));
                m_pageCounter->raise();
            }
        }

        if (NoteFindBar *bar = m_find->bar()) {
            bar->setVisible(in.showingFind);
            if (in.showingFind)
                bar->setGeometry(L::toWidget(f.search.united(f.findNext), H));
        }

        m_topBar->layOut(f, H);
        if (!m_layoutAgain)
            break;
    }
    m_layingOut = false;
    if (m_toolPopover->popover()->isVisible()) {
        m_toolPopover->placePopover();
        keepPageClearOfTools();
    }
}

void KVQNoteWindow::keepPageClearOfTools()
{
    // The drawing tools lie under the tool-mode segments, over the top of the page where its
    // first lines are: the page starts below them while they are shown.
    QWidget *tools = m_toolPopover->popover();
    QRect page = m_sv->geometry();
    const QRect toolsRect(tools->mapToGlobal(QPoint(0, 0)), tools->size());
    const QRect pageRect(m_sv->parentWidget()->mapToGlobal(page.topLeft()), page.size());
    if (!toolsRect.intersects(pageRect))
        return;
    const int covered = toolsRect.bottom() + 1 - pageRect.top();
    // Only tools lying over the page's top edge push it down, and never most of it away.
    if (covered <= 0 || covered > page.height() / 2)
        return;
    page.setTop(page.top() + covered);
    m_sv->setGeometry(page);
}

void KVQNoteWindow::fixViewHeights()
{
    if (m_fvhLevel >= L::NestingCap)
        return;
    ++m_fvhLevel;
    m_page->fixViewHeights();
    resizetmpv();
    --m_fvhLevel;
}

QSize KVQNoteWindow::windowWillResizeToSize(QSize proposed)
{
    const QSize answer =
        L::windowWillResizeToSize(proposed, m_arrangement->wrapToPage(), paneArrangement() == SideBySide);
    if (answer.width() != proposed.width())
        qCDebug(lcNote) << "rtn Window contstrained" << proposed << "->" << answer;
    resizetmpv();
    return answer;
}

bool KVQNoteWindow::restoring() const
{
    return m_restoring || (m_note && m_note->kind().restoring());
}

// --- arrangement ---

KVQNoteWindowInterface::PaneArrangement KVQNoteWindow::paneArrangement() const
{
    return m_arrangement->paneArrangement();
}

void KVQNoteWindow::horizontal()
{
    m_arrangement->horizontal();
}

void KVQNoteWindow::vertical()
{
    m_arrangement->vertical();
}

void KVQNoteWindow::windowed()
{
    m_arrangement->windowed();
}

double KVQNoteWindow::dividerFraction() const
{
    return m_arrangement->dividerFraction();
}

void KVQNoteWindow::setDividerFraction(double fraction)
{
    m_arrangement->setDividerFraction(fraction);
}

void KVQNoteWindow::setStackedDividerPosition(double points)
{
    m_arrangement->setStackedDividerPosition(points);
}

void KVQNoteWindow::paneChanged()
{
    m_arrangement->paneChanged();
}

void KVQNoteWindow::layOutAfterRestore()
{
    resize(windowWillResizeToSize(size()));
    m_page->initialProcessText();
    resizetmpv();
}

QRectF KVQNoteWindow::windowFrame() const
{
    const QScreen *s = screen();
    return toStoredFrame(geometry(), s ? s->geometry().height() : 0);
}

void KVQNoteWindow::setWindowFrame(const QRectF &frame)
{
    if (frame.isEmpty())
        return;
    const QSize size = windowWillResizeToSize(frame.size().toSize());
    // A Wayland client cannot place its window: only the size comes back there.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        resize(size);
        return;
    }
    const QScreen *s = screen();
    const double screenHeight = s ? s->geometry().height() : 0;
    const QRect qt = L::toWidget(QRectF(frame.topLeft(), QSizeF(size)), screenHeight);
    // A frame stored on a larger screen, or of a maximised window (whose title bar lay above the
    // screen's top), is kept whole on this one.
    WindowPlacement::setGeometryOnScreen(this, qt);
}

QSizeF KVQNoteWindow::screenSize() const
{
    const QScreen *s = screen();
    return s ? QSizeF(s->geometry().size()) : QSizeF();
}

void KVQNoteWindow::updatePageCounter()
{
    if (!m_note || !m_note->kind().showPageCounter() || m_pageCounter)
        return;
    NotePaneFactory *factory = NotePanes::factory();
    NotePane *counter = m_note->panes().fpv;
    if (!counter && factory) {
        counter = factory->makePane(*m_note, NotePaneKind::PageCounter);
        if (counter)
            m_note->setPageCounterPane(counter);
    }
    if (QWidget *w = counter ? dynamic_cast<QWidget *>(counter) : nullptr) {
        m_pageCounter = w;
        w->setParent(m_tmpv);
        pageCounterTitleChanged();
    }
}

void KVQNoteWindow::pageCounterTitleChanged()
{
    if (NoteBookPane *counter = m_note ? paneRole<NoteBookPane>(m_note->panes().fpv) : nullptr)
        counter->setTitle(m_note->kind().offlineBookTitle());
}

// --- page view modes, commands ---

void KVQNoteWindow::applyMode(NoteMode mode)
{
    // The symbol palette belongs to the text: every switch puts it away (the symbol command
    // switches first and shows it again).
    if (m_characterPalette)
        m_characterPalette->hide();
    m_page->applyMode(mode);
    // Text mode makes the text editable again; a note too long to be saved keeps it read-only.
    if (mode == NoteMode::Text && m_note && m_note->isTooLongToSave())
        showTextReadOnly(m_page->text());
    // Lists are started in the text; the symbol control stays usable in every mode because its
    // command switches to text mode itself.
    m_topBar->bulletPoint()->setEnabled(mode == NoteMode::Text);
    if (mode == NoteMode::Text)
        m_topBar->symbolInserter()->setEnabled(true);
    m_topBar->playModes()->setSelectedSegment(segmentForNoteMode(mode));
    m_toolPopover->showPopover(mode == NoteMode::Drawing);
    // The page makes room for the tools, or takes it back.
    resizetmpv();
}

void KVQNoteWindow::setBookMode(bool on)
{
    if (RichTextView *pt = m_page->playText()) {
        pt->setBookMode(on);
        pt->update();
    }
    updatePageCounter();
    resizetmpv();
}

void KVQNoteWindow::setWebMode(bool on)
{
    if (RichTextView *pt = m_page->playText())
        pt->setWebMode(on);
}

void KVQNoteWindow::setUniversalMode(bool on)
{
    if (RichTextView *pt = m_page->playText())
        pt->setUniversalMode(on);
    if (Drawing *ink = m_page->drawing())
        ink->setUniversalMode(on);
}

void KVQNoteWindow::setShowSystemTime(bool on)
{
    if (RichTextView *pt = m_page->playText()) {
        pt->setShowSystemTime(on);
        pt->update();
    }
}

void KVQNoteWindow::performFindPanelAction(int action)
{
    m_find->performFindPanelAction(action);
}

void KVQNoteWindow::showAlert(const QString &message)
{
    if (m_alert)
        m_alert(message);
}

void KVQNoteWindow::showCharacterPanel()
{
    if (!m_characterPalette) {
        m_picker = std::make_unique<CharacterPicker>(UserDefaults::standard());
        m_picker->setOwner(this);
        auto *palette = new CharacterPickerPalette(*m_picker, this);
        palette->setWindowFlags(Qt::Tool);
        palette->setWindowTitle(tr("Symbols"));
        palette->setAlertHandler([this](const QString &message) { showAlert(message); });
        m_characterPalette = palette;
    }
    m_characterPalette->show();
    m_characterPalette->raise();
}

void KVQNoteWindow::insertCharacter(const QString &symbol)
{
    if (SpellCheckedTextView *text = m_page->text())
        text->minsertText(symbol);
}

void KVQNoteWindow::themeChanged(bool dark)
{
    m_topBar->themeChanged(dark);
}

void KVQNoteWindow::bringToFront()
{
    show();
    raise();
    activateWindow();
}

// --- menu commands ---

NoteMenuState KVQNoteWindow::menuState() const
{
    NoteMenuState state = m_note ? m_note->commands().menuState() : NoteMenuState();
    state.backgroundStyle = m_page->backgroundStyle();
    state.smoothingDisabled = SmoothingDisabled;
    if (SpellCheckedTextView *text = m_page->text()) {
        const QTextCursor c = text->textCursor();
        state.selectionLength = c.selectionEnd() - c.selectionStart();
        state.fontPointSize = c.charFormat().font().pointSizeF();
    }
    if (m_bars)
        state.showingVolume = m_bars->recorder()->showingVolume();
    return state;
}

QTextEdit *KVQNoteWindow::editedText() const
{
    if (QTextEdit *box = NoteToolPopover::focusedTextBox(this))
        return box;
    return m_page->text();
}

void KVQNoteWindow::printDocument()
{
    if (showRunningPrintJob())
        return;
    QString why;
    NotePrintJob *job = newPrintDocument(note(), this, m_printPanel, &why);
    if (job)
        watchPrintJob(job, tr("The note could not be printed."),
                      tr("The note was printed without all of its paper."));
    else if (!why.isEmpty())
        showAlert(tr("The note could not be printed.") + QStringLiteral("\n\n") + why);
}

void KVQNoteWindow::exportAsPDF()
{
    if (showRunningPrintJob())
        return;
    QString why;
    NotePrintJob *job = exportNoteAsPDF(note(), this, m_pdfSavePanel, &why);
    if (job)
        watchPrintJob(job, tr("The note could not be exported as PDF."),
                      tr("The note was exported without all of its paper."));
    else if (!why.isEmpty())
        showAlert(tr("The note could not be exported as PDF.") + QStringLiteral("\n\n") + why);
}

bool KVQNoteWindow::showRunningPrintJob()
{
    if (!m_printJob)
        return false;
    // One job at a time per note: its progress window comes forward.
    qCInfo(lcNote) << "print or export asked for while one runs" << windowTitle();
    if (QWidget *progress = m_printJob->progress()) {
        progress->show();
        progress->raise();
    }
    return true;
}

void KVQNoteWindow::watchPrintJob(NotePrintJob *job, const QString &failed, const QString &incomplete)
{
    m_printJob = job;
    connect(job, &NotePrintJob::finished, this,
            [this, job, failed, incomplete](bool ok, const QString &why, const QString &notice) {
                if (m_printJob == job)
                    m_printJob = nullptr;
                job->deleteLater();
                if (!ok && !why.isEmpty())
                    showAlert(failed + QStringLiteral("\n\n") + why);
                else if (ok && !notice.isEmpty())
                    showAlert(incomplete + QStringLiteral("\n\n") + notice);
                emit printJobFinished(ok);
            });
}

void KVQNoteWindow::completeWord()
{
    SpellCheckedTextView *text = m_page->text();
    if (!m_note || !text)
        return;
    // One per window: repeated use cycles through the candidates it remembers.
    if (!m_completion)
        m_completion = new WordCompletion(m_note->textStamping(), this);
    text->completeWord(m_completion);
}

void KVQNoteWindow::smoothDrawings()
{
    DrawingModel::smoothDrawings(UserDefaults::standard());
    if (Drawing *ink = m_page->drawing())
        ink->update();
}

// --- keys ---

bool KVQNoteWindow::keyDown(QKeyEvent *event)
{
    // The recordings of a note just opened may still be coming out of its file: the keys are
    // taken then too, and the note holds their commands until the recordings are out.
    const auto transport = [this] {
        return m_note && m_note->audio().audioBars() &&
               (m_note->audio().recordingsLoading() || m_note->audio().totalDuration() > 0) &&
               !m_note->audio().isRecording();
    };
    // The skips go to the note, which moves its transport (the bars show the move).
    switch (event->key()) {
    case Qt::Key_Space:
        if (event->text() != QLatin1String(" "))
            return false;
        if (transport())
            m_note->audio().play();
        return true;
    case Qt::Key_Left:
        if (transport())
            m_note->commands().performCommand(NoteCommand::RwdPressed);
        return true;
    case Qt::Key_Right:
        if (transport())
            m_note->commands().performCommand(NoteCommand::FfwdPressed);
        return true;
    case Qt::Key_PageUp:
        m_sv->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        return true;
    case Qt::Key_PageDown:
        m_sv->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return true;
    default:
        return false;
    }
}

bool KVQNoteWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tmpv && event->type() == QEvent::Resize) {
        resizetmpv();
    } else if (event->type() == QEvent::KeyPress &&
               (watched == m_page->playText() || watched == m_page->drawing())) {
        if (keyDown(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- resizing, live resize, full screen ---

void KVQNoteWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_inInitialWindowLoad || !isVisible())
        return;
    if (!m_liveResizeEnd.isActive() && m_fullScreenChange == FullScreenChange::None)
        windowWillStartLiveResize();
    m_liveResizeEnd.start();
    // The text that was visible stays visible.
    int topCharacter = -1;
    if (SpellCheckedTextView *text = m_page->text()) {
        const QPoint top = text->mapFrom(m_sv->viewport(), QPoint(0, 0));
        topCharacter = text->cursorForPosition(top).position();
    }
    resizetmpv();
    if (SpellCheckedTextView *text = m_page->text(); text && topCharacter >= 0) {
        const NoteSeeking::OwnScroll own(m_note ? m_note->seeking() : nullptr);
        QTextCursor c(text->document());
        c.setPosition(std::min(topCharacter, text->document()->characterCount() - 1));
        const QRect r = text->cursorRect(c);
        const QPoint inBg = text->mapTo(m_page->bg(), r.topLeft());
        m_sv->ensureVisible(inBg.x(), inBg.y(), 0, 0);
    }
}

void KVQNoteWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_toolPopover->popover()->isVisible())
        m_toolPopover->placePopover();
}

// The tool popover is a window of its own: it goes and comes back with the note window.
void KVQNoteWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_anchorsPending)
        QTimer::singleShot(0, this, &KVQNoteWindow::anchorOlderNote);
    if (m_note && m_note->currentMode() == NoteMode::Drawing) {
        m_toolPopover->showPopover(true);
        resizetmpv();
    }
}

void KVQNoteWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    m_toolPopover->popover()->hide();
}

void KVQNoteWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        m_topBar->paletteChanged(palette());
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (m_note)
            m_note->windowDidBecomeMain();
        emit becameMain();
    }
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    const bool was = change->oldState() & Qt::WindowFullScreen;
    const bool is = windowState() & Qt::WindowFullScreen;
    if (was == is)
        return;
    qCInfo(lcNote) << (is ? "window will enter fullcreen" : "window will exit fullscreen");
    recordAnchors();
    m_fullScreenChange = is ? FullScreenChange::Entering : FullScreenChange::Leaving;
    // The resize of the transition follows; its end (or this timer alone) finishes the change.
    m_liveResizeEnd.start();
}

void KVQNoteWindow::windowDidChangeFullScreen(bool entered)
{
    m_fullScreenChange = FullScreenChange::None;
    qCInfo(lcNote) << (entered ? "window did enter fullcreen" : "window did exit fullscreen");
    qCDebug(lcNote) << "End of live resize";
    rescaleToAnchors();
    if (!entered)
        fixViewHeights();
}

void KVQNoteWindow::windowWillStartLiveResize()
{
    qCDebug(lcNote) << "start of live resize";
    RichTextView *pt = m_page->playText();
    if (pt && !pt->disableTextSizing())
        recordAnchors();
    if (PhotoManager *pm = m_page->pm())
        pm->setStoreLocationUntilRestored(true);
    m_liveResizeStarted = true;
    m_liveResizeIsActuallyLive = false;
    m_page->setLiveResizeStarted(true);
}

void KVQNoteWindow::windowDidEndLiveResize()
{
    m_liveResizeEnded = true;
    m_liveResizeStarted = false;
    m_page->setLiveResizeStarted(false);
    qCDebug(lcNote) << "End of live resize1";
    // The page moves ink and photos to their anchors at its next height fitting.
    m_page->setLiveResizeEnded(true);
    m_page->initialProcessText();
    rescaleInkToAnchors();
    resize(windowWillResizeToSize(size()));
    m_delayedResizeTimer.start();
}

void KVQNoteWindow::delayedResizeAdjustment()
{
    PhotoManager *pm = m_page->pm();
    if (pm && pm->storeLocationUntilRestored()) {
        qCDebug(lcNote) << "Was not actually live";
        m_page->processText();
        resize(windowWillResizeToSize(size()));
        pm->setStoreLocationUntilRestored(false);
    }
    m_liveResizeStarted = m_liveResizeEnded = m_liveResizeIsActuallyLive = false;
    m_page->setLiveResizeStarted(false);
    m_page->setLiveResizeEnded(false);
}

void KVQNoteWindow::recordAnchors()
{
    m_page->recordInkAnchors();
    m_page->recordPhotoAnchors();
}

void KVQNoteWindow::rescaleToAnchors()
{
    // The page's full layout moves the photos by their anchors once the resize has ended.
    m_page->setLiveResizeEnded(true);
    m_page->initialProcessText();
    m_page->setLiveResizeEnded(false);
    rescaleInkToAnchors();
}

void KVQNoteWindow::rescaleInkToAnchors()
{
    // Each stroke group moves by the distance its anchor character's line bottom moved; a group
    // that the layout already moved is at its anchor and stays.
    Drawing *ink = m_page->drawing();
    RichTextView *pt = m_page->playText();
    if (!ink || !pt)
        return;
    DrawingModel &model = ink->model();
    const int length = int(pt->text().size());
    for (int i = 0; i < int(model.strokeGroups().size()); ++i) {
        const StrokeGroup &group = *model.strokeGroups()[std::size_t(i)];
        if (!group.hasValidStoredLocation() || group.charIndex() < 0 || group.charIndex() >= length)
            continue;
        model.rescaleStrokeGroupToNewAnchorCharacterLocation(
            i, float(pt->locationForBottomOfCharacter(group.charIndex()).y()));
    }
}

void KVQNoteWindow::splitViewDidResizeSubviews()
{
    if (SplitResizeDepth >= L::NestingCap) {
        qCDebug(lcNote) << "Too many levels";
        return;
    }
    ++SplitResizeDepth;
    if (!m_liveResizeEnd.isActive() && !m_inInitialWindowLoad)
        windowWillStartLiveResize();
    if (!m_inInitialWindowLoad)
        m_liveResizeEnd.start();
    resizetmpv();
    --SplitResizeDepth;
}

void KVQNoteWindow::boundsDidChange()
{
    if (!m_note || m_inInitialWindowLoad)
        return;
    const QWidget *paper = m_sv->widget();
    const double distance =
        paper ? paper->height() - (m_sv->verticalScrollBar()->value() + m_sv->viewport()->height()) : 0.0;
    m_note->commands().boundsDidChangeNotification(distance, m_page->printing());
}

void KVQNoteWindow::showNotice(const QString &name, const QString &text)
{
    QPointer<BarNotice> &notice = m_windowNotices[name];
    if (!notice)
        notice = new BarNotice(name, m_notices, m_notices);
    notice->showText(text);
}

QWidget *KVQNoteWindow::notice(const QString &name) const
{
    BarNotice *notice = m_windowNotices.value(name);
    return notice && !notice->isHidden() ? notice : nullptr;
}

bool KVQNoteWindow::caretInView() const
{
    SpellCheckedTextView *text = m_page ? m_page->text() : nullptr;
    if (!text || !text->hasFocus() || !m_page->bg())
        return false;
    const QRect caret = text->cursorRect();
    return m_sv->viewport()->rect().intersects(
        QRect(text->mapTo(m_sv->viewport(), caret.topLeft()), caret.size()));
}

void KVQNoteWindow::noticesChanged()
{
    const bool caretShown = caretInView();
    resizetmpv();
    if (caretShown)
        scrollCaretIntoView();
}

void KVQNoteWindow::scrollCaretIntoView()
{
    SpellCheckedTextView *text = m_page ? m_page->text() : nullptr;
    if (!text || !text->hasFocus() || !m_page->bg())
        return;
    // The caret's true place: below the laid-out part of a long text a block's place is estimated.
    if (auto *layout = qobject_cast<ExclusionTextLayout *>(text->document()->documentLayout()))
        layout->ensureLaidOutThrough(text->textCursor().position());
    const QRect r = text->cursorRect();
    const QPoint inBg = text->mapTo(m_page->bg(), r.center());
    m_sv->ensureVisible(inBg.x(), inBg.y(), 20, r.height());
}

int KVQNoteWindow::textSelectionEnd() const
{
    const SpellCheckedTextView *text = m_page->text();
    return text ? text->textCursor().selectionEnd() : -1;
}

QTextCharFormat KVQNoteWindow::typingFormat() const
{
    const SpellCheckedTextView *text = m_page->text();
    return text ? text->currentCharFormat() : QTextCharFormat();
}

void KVQNoteWindow::placeCaretAt(int position)
{
    SpellCheckedTextView *text = m_page->text();
    if (!text)
        return;
    QTextCursor caret(text->document());
    caret.setPosition(std::clamp(position, 0, text->document()->characterCount() - 1));
    text->setTextCursor(caret);
    scrollCaretIntoView();
}

void KVQNoteWindow::importPhotoFromVideo()
{
    NotePane *pane = m_note ? m_note->panes().first() : nullptr;
    if (pane)
        m_page->importPhotoFromVideo(pane->imageWithSubviews());
}
