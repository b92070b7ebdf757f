#include "KVQNoteWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QUndoStack>
#include <QWindowStateChangeEvent>
#include <cmath>

#include "AppIcons.h"
#include "AudioBarsController.h"
#include "AudioControls.h"
#include "Background.h"
#include "CharacterPickerPalette.h"
#include "ColoredView.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "InkFontControls.h"
#include "InkToolPanel.h"
#include "KVQNote.h"
#include "MDTextView.h"
#include "NoteAudioBars.h"
#include "NoteBookPane.h"
#include "NoteFind.h"
#include "NoteFindBar.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "NotePane.h"
#include "NotePrinting.h"
#include "NoteSeeking.h"
#include "NoteSplitView.h"
#include "NoteWindowLayout.h"
#include "NoteWiring.h"
#include "PhotoManager.h"
#include "RecordingControls.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"
#include "TextForDrawing.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"
#include "WordCompletion.h"

namespace L = NoteWindowLayout;

namespace {

// Nested split-view layouts of all notes (the layout they trigger calls them again).
int SplitResizeDepth = 0;

// Images of the top-bar segments and the tool modes, from the program's line art. Without an
// ink they take the palette's button text colour whenever they are painted.
enum class Glyph
{
    Clock,
    BlankPaper,
    LinedPaper,
    LegalPaper,
    GraphPaper,
    PDFPaper,
    Bullet,
    Number,
    Letter,
    Symbols,
    Touch,
    Text,
    Pen,
    Highlighter,
    Camera,
};

QIcon glyph(Glyph g, const QColor &ink = QColor())
{
    static const char *const names[] = {
        "clock",       "paper-blank", "paper-lined", "paper-legal", "paper-graph",
        "paper-pdf",   "list-bullet", "list-number", "list-letter", "symbols",
        "tool-touch",  "tool-text",   "tool-pen",    "tool-highlighter", "tool-photo",
    };
    return AppIcons::icon(QLatin1String(names[int(g)]), ink);
}

// A glyph in the ink of the light or the dark appearance.
QIcon appearanceGlyph(Glyph g, bool dark)
{
    return glyph(g, dark ? QColor(230, 230, 230) : QColor(40, 40, 40));
}

// The application's appearance is dark when its window colour is (the paper and the ink decide
// the same way).
bool isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

UISegmentedControl *segments(const QList<Glyph> &glyphs, const QStringList &toolTips, QWidget *parent)
{
    QList<QIcon> icons;
    for (Glyph g : glyphs)
        icons << glyph(g);
    return new UISegmentedControl(icons, toolTips, parent);
}

// A text box of the ink layer (the note text never takes the pen's colour or font).
QTextEdit *focusedTextBox(QWidget *window)
{
    auto *edit = qobject_cast<QTextEdit *>(window->focusWidget());
    if (!edit || qobject_cast<SpellCheckedTextView *>(edit))
        return nullptr;
    return edit;
}

// Whether a path lies in the shared cloud folder; set by the application (none: every file is local).
std::function<bool(const QString &)> &cloudPathTest()
{
    static std::function<bool(const QString &)> test;
    return test;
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
        QMessageBox box(QMessageBox::Information, QString(), message, QMessageBox::Ok, this);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    };

    m_tmpv = new ColoredView(this);
    m_tmpv->setBgColor(Qt::transparent);
    m_tmpv->installEventFilter(this);

    m_barArea = new QWidget(m_tmpv);
    m_bars = new AudioBarsController(note, m_barArea, this);
    connect(m_bars, &AudioBarsController::relayoutRequested, this, &KVQNoteWindow::resizetmpv);
    connect(m_bars, &AudioBarsController::modeRequested, this, [this](int mode) {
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

    buildControls();
    buildToolPopover();

    m_splitview = new NoteSplitView(Qt::Horizontal, this);
    m_splitviewHorizontal = new NoteSplitView(Qt::Vertical, this);
    for (NoteSplitView *split : {m_splitview, m_splitviewHorizontal}) {
        split->hide();
        split->setConstrainer([this, split](int p) { return constrainSplitPosition(split, p); });
        connect(split, &QSplitter::splitterMoved, this, &KVQNoteWindow::splitViewDidResizeSubviews);
    }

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

    placeCentral(m_tmpv);
    if (note) {
        note->setNoteWindow(this);
        connect(note, &Document::displayNameChanged, this, &KVQNoteWindow::updateWindowTitle);
    }
    updateWindowTitle();
    finishLoading();
}

void KVQNoteWindow::updateWindowTitle()
{
    if (m_note)
        setWindowTitle(m_note->displayName());
}

void KVQNoteWindow::closeEvent(QCloseEvent *event)
{
    KVQNote *note = m_note;
    if (!note || note->isClosed()) {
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
    m_wiring.reset();
    if (m_note && m_note->noteWindow() == this)
        m_note->setNoteWindow(nullptr);
    // The pane belongs to the note's pane maker, not to the split view it sat in.
    if (m_pane)
        m_pane->setParent(nullptr);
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

InkToolPanel *KVQNoteWindow::inkTools() const
{
    return m_inkTools;
}

KVQNoteWindow *KVQNoteWindow::windowForNote(const KVQNote *note)
{
    return note ? dynamic_cast<KVQNoteWindow *>(note->noteWindow()) : nullptr;
}

// --- construction ---

void KVQNoteWindow::buildControls()
{
    m_clock = segments({Glyph::Clock}, {tr("Change the timecode for the selected text to the current time.")},
                       m_tmpv);
    connect(m_clock, &UISegmentedControl::selectedSegmentChanged, this, &KVQNoteWindow::clockPressed);

    m_paperType = segments(
        {Glyph::BlankPaper, Glyph::LinedPaper, Glyph::LegalPaper, Glyph::GraphPaper, Glyph::PDFPaper},
        {tr("Blank Paper"), tr("Lined Paper"), tr("Legal Paper"), tr("Graph Paper"),
         tr("Use a PDF for background")},
        m_tmpv);
    m_paperType->setEnabled(true);
    m_paperType->setSelectedSegment(m_page->paperSegment());
    connect(m_paperType, &UISegmentedControl::selectedSegmentChanged, this,
            &KVQNoteWindow::paperSelectionChanged);
    connect(m_page, &NotePage::paperSegmentChanged, m_paperType, &UISegmentedControl::setSelectedSegment);

    m_bulletPoint =
        segments({Glyph::Bullet, Glyph::Number, Glyph::Letter},
                 {tr("Start a bullet list"), tr("Start a number list"), tr("Start a letter list")}, m_tmpv);
    connect(m_bulletPoint, &UISegmentedControl::selectedSegmentChanged, this, &KVQNoteWindow::bulletPressed);

    m_symbolInserter = segments({Glyph::Symbols}, {tr("Show Symbol Inserter")}, m_tmpv);
    connect(m_symbolInserter, &UISegmentedControl::selectedSegmentChanged, this,
            &KVQNoteWindow::symbolPressed);

    m_playModes = segments(
        {Glyph::Touch, Glyph::Text, Glyph::Pen, Glyph::Highlighter, Glyph::Camera},
        {tr("Touch tool - click on a word or drawing to jump to the time in the recording when it was made."),
         tr("Text tool"), tr("Pen Tool"), tr("Highlighter tool"), tr("Photo tool")},
        m_tmpv);
    m_playModes->setSelectedSegment(0);
    connect(m_playModes, &UISegmentedControl::selectedSegmentChanged, this, [this](int segment) {
        if (m_note)
            m_note->changeMode(segment);
    });
    // The appearance in force now; palette changes swap the images later.
    themeChanged(isDarkPalette(palette()));
}

void KVQNoteWindow::buildToolPopover()
{
    // A frameless tool window rather than a popup: a popup would take every click, and the pen
    // must keep drawing on the page while the tools are shown.
    // A Wayland client cannot place a window of its own, so there the tools lie over the page
    // inside the note window instead.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        m_popover = new QWidget(this);
    else
        m_popover = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint);
    m_popover->setAutoFillBackground(true);
    m_popover->setObjectName(QStringLiteral("drawingToolsPopover"));
    m_inkTools = m_page->drawBackground();
    if (m_inkTools) {
        m_inkTools->setParent(m_popover);
        m_inkTools->move(0, 0);
        m_inkTools->show();
        connect(m_inkTools, &InkToolPanel::toolChanged, this, [this] { layOutToolPopover(); });
        connect(m_inkTools, &InkToolPanel::colorChanged, this, [this] {
            changeColor();
            forwardPenSettings();
        });
        connect(m_inkTools->brushSize(), &QSlider::valueChanged, this, &KVQNoteWindow::forwardPenSettings);
        m_fontControls = new InkFontControls(m_inkTools);
        connect(m_fontControls, &InkFontControls::drawingFontChange, this, &KVQNoteWindow::drawingFontChange);
    }
    connect(m_page, &NotePage::toolPanelWanted, this, &KVQNoteWindow::showPopover);
    connect(m_page, &NotePage::drawingFontWanted, this, &KVQNoteWindow::drawingFontChange);
    connect(m_page, &NotePage::drawingFontShown, this, &KVQNoteWindow::setDrawingFontColor);
    layOutToolPopover();
}

void KVQNoteWindow::finishLoading()
{
    applyLoadedNoteToPage();
    // A note from before anchors were stored records them after its first layout; the text lays
    // out only once the window is shown.
    m_anchorsPending = m_note && !m_note->dict().isEmpty() &&
                       !m_note->dict().value(QStringLiteral("StoredAnchorOffsets")).toBool();
    // A note with a pane shows it beside the page.
    attachPane();
    if (m_pane) {
        fillSplit(m_splitview);
        placeCentral(m_splitview);
    }
    // Size: the window keeps its origin; the rules answer for a window with nothing stored.
    const bool restored = m_note && m_note->restoreWindowPosition();
    if (!restored) {
        resize(windowWillResizeToSize(QSize(L::NewWindowWidth, L::DefaultWindowHeight)));
        if (m_pane) {
            horizontal();
            setDividerPosition(int(std::lround(L::dividerForNewPane(width()))));
        }
    }
    updatePageCounter();

    if (SpellCheckedTextView *text = m_page->text()) {
        QTextCursor c = text->textCursor();
        const QString plain = m_note ? m_note->plainText() : text->toPlainText();
        const int end = std::max(0, text->document()->characterCount() - 1);
        c.setPosition(std::clamp(L::caretAfterLoading(plain), 0, end));
        text->setTextCursor(c);
    }

    if (m_note)
        m_note->setMode(1);
    resizetmpv();
    if (m_page->text())
        m_page->initialProcessText();

    m_inInitialWindowLoad = false;
    m_page->setInInitialWindowLoad(false);
    m_initialWindowLoadCompleted = true;
    {
        const NoteSeeking::OwnScroll own(m_note ? m_note->seeking() : nullptr);
        m_sv->verticalScrollBar()->setValue(0);
    }
    resizetmpv();

    // First responder: the text in text mode, else the page view.
    QWidget *first = (m_note && m_note->currentMode() == 1) ? static_cast<QWidget *>(m_page->text())
                                                            : static_cast<QWidget *>(m_page->playText());
    if (first)
        first->setFocus();

    updateICloudBadge();
    if (m_note)
        connect(m_note, &Document::fileURLChanged, this, [this] {
            // The save that moved the note sets its saved file right after the move.
            QTimer::singleShot(0, this, &KVQNoteWindow::updateICloudBadge);
        });
}

void KVQNoteWindow::applyLoadedNoteToPage()
{
    // A note read from its file before it had a window kept only its text and stamps; the page
    // made now takes the rest of what was read. Without this the page would show none of the
    // ink and photos and the next save would write the note without them.
    if (!m_note || m_note->dict().isEmpty())
        return;
    const QVariantMap &d = m_note->dict();
    m_page->setCharacterStamps(&m_note->stamps());
    if (Drawing *ink = m_page->drawing();
        ink && ink->model().strokeGroups().empty() && d.contains(QStringLiteral("drawing")))
        m_page->loadDrawingRepresentation(d.value(QStringLiteral("drawing")).toMap());
    if (m_page->pm() && m_page->pm()->photos().isEmpty() && d.contains(QStringLiteral("images")))
        m_page->loadPhotos(d.value(QStringLiteral("images")).toList());
    if (d.contains(QStringLiteral("backgroundStyle"))) {
        const int style = d.value(QStringLiteral("backgroundStyle")).toInt();
        m_page->setBackgroundStyle(style); // the paper control follows the page's signal
        // PDF paper lies in the working folder; only its file name is taken from the note.
        const QString name = QFileInfo(d.value(QStringLiteral("PDFBackgroundPath")).toString()).fileName();
        if (style == 3 && !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."))
            m_page->setPDFBackgroundPath(m_note->autoSavePath() + QLatin1Char('/') + name);
    }
    m_page->applyHighlighting();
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

void KVQNoteWindow::setCloudPathTest(std::function<bool(const QString &)> test)
{
    cloudPathTest() = std::move(test);
}

void KVQNoteWindow::updateICloudBadge()
{
    // Only a note with a saved file is decided; one without keeps what it has.
    if (!m_note || m_note->TARSaveFileURL().isEmpty())
        return;
    const QString path = m_note->TARSaveFileURL().toLocalFile();
    const bool inCloud = cloudPathTest() && cloudPathTest()(path);
    if (inCloud && !m_iCloudBadge) {
        m_iCloudBadge = new QLabel(m_tmpv);
        m_iCloudBadge->setObjectName(QStringLiteral("iCloudBadge"));
        m_iCloudBadge->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(16, 16));
        m_iCloudBadge->setToolTip(tr("This note is saved in the shared cloud folder."));
        m_iCloudBadge->show();
        resizetmpv();
    } else if (!inCloud && m_iCloudBadge) {
        delete m_iCloudBadge;
        m_iCloudBadge = nullptr;
    }
}

bool KVQNoteWindow::isRestorable() const
{
    return m_note && (!m_note->savePath().isEmpty() || m_note->hasEdited() || m_note->hasContent());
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
            in.audioMode = m_note->audioMode();
            in.hideAudioControls = m_note->hideAudioControls();
            in.showPageCounter = m_note->showPageCounter();
        }
        in.showingFind = m_find->showingFind();
        in.findButtonHeight = NoteFindBar::RowHeight;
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
        m_barArea->setGeometry(L::toWidget(f.audio, H));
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

        m_paperType->setGeometry(L::toWidget(f.paperType, H));
        m_clock->setGeometry(L::toWidget(f.clock, H));
        m_symbolInserter->setGeometry(L::toWidget(f.symbolInserter, H));
        m_bulletPoint->setGeometry(L::toWidget(f.bulletPoint, H));
        if (!f.playModes.isEmpty()) {
            m_playModes->setParent(m_tmpv);
            m_playModes->setGeometry(L::toWidget(f.playModes, H));
            m_playModes->show();
        }
        for (QWidget *w : {static_cast<QWidget *>(m_paperType), static_cast<QWidget *>(m_clock),
                           static_cast<QWidget *>(m_symbolInserter), static_cast<QWidget *>(m_bulletPoint),
                           static_cast<QWidget *>(m_playModes)})
            w->raise();
        // The cloud badge sits at the right end of the band, level with the paper control.
        if (m_iCloudBadge) {
            const QRect paper = m_paperType->geometry();
            m_iCloudBadge->setGeometry(m_tmpv->width() - 26, paper.y() + (paper.height() - 16) / 2, 16, 16);
            m_iCloudBadge->raise();
        }
        if (!m_layoutAgain)
            break;
    }
    m_layingOut = false;
    if (m_popover->isVisible())
        placePopover();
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
    const QSize answer = L::windowWillResizeToSize(proposed, m_wrapToPage, paneArrangement() == SideBySide);
    if (answer.width() != proposed.width())
        qCDebug(lcNote) << "rtn Window contstrained" << proposed << "->" << answer;
    resizetmpv();
    return answer;
}

void KVQNoteWindow::updateSizeLimits()
{
    int minimum = L::MinimumWindowWidth;
    if (m_wrapToPage)
        minimum = L::WrapToPageWidth;
    else if (paneArrangement() == SideBySide)
        minimum = L::MinimumSideBySideWidth;
    setMinimumWidth(minimum);
    setMaximumWidth(m_wrapToPage ? L::WrapToPageWidth : QWIDGETSIZE_MAX);
}

void KVQNoteWindow::setWrapToPage(bool on)
{
    m_wrapToPage = on;
    updateSizeLimits();
    resize(windowWillResizeToSize(size()));
}

bool KVQNoteWindow::restoring() const
{
    return m_restoring || (m_note && m_note->restoring());
}

// --- arrangement ---

void KVQNoteWindow::placeCentral(QWidget *widget)
{
    if (centralWidget() == widget)
        return;
    // setCentralWidget deletes the widget it replaces; the former content is kept instead.
    if (QWidget *old = takeCentralWidget()) {
        old->setParent(this);
        old->hide();
    }
    setCentralWidget(widget);
    widget->show();
    updateSizeLimits();
}

void KVQNoteWindow::fillSplit(NoteSplitView *split)
{
    split->insertWidget(0, m_pane);
    split->insertWidget(1, m_tmpv);
    // A window resize goes to the page; the pane keeps its size.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    m_pane->show();
    m_tmpv->show();
}

KVQNoteWindowInterface::PaneArrangement KVQNoteWindow::paneArrangement() const
{
    if (centralWidget() == m_splitview)
        return SideBySide;
    if (centralWidget() == m_splitviewHorizontal)
        return Stacked;
    return PageOnly;
}

void KVQNoteWindow::horizontal()
{
    qCDebug(lcNote) << "Start of horizontal";
    if (!m_pane)
        return;
    if (!m_inInitialWindowLoad && paneArrangement() == SideBySide && m_splitview->count() == 2)
        return;
    const PaneArrangement before = paneArrangement();
    const double ratio = height() > 0 ? double(m_tmpv->height()) / height() : 1.0;
    fillSplit(m_splitview);
    placeCentral(m_splitview);
    const int newWidth = L::widthForSideBySide(width(), restoring());
    if (newWidth != width()) {
        qCDebug(lcNote) << "Adjusted window size in horizontal";
        resize(newWidth, height());
    }
    m_splitview->resize(width(), m_splitview->height());
    // The page's share carries over from the stacked arrangement; coming from the page alone
    // there is no share to carry (it would leave the pane collapsed), so the pane takes the
    // share of a new pane.
    const double divider = before == Stacked ? L::dividerForSideBySide(ratio * height(), height(), width())
                                             : L::dividerForNewPane(width());
    setDividerPosition(int(std::lround(divider)));
    resizetmpv();
}

void KVQNoteWindow::vertical()
{
    if (!m_pane)
        return;
    if (!m_inInitialWindowLoad && paneArrangement() == Stacked && m_splitviewHorizontal->count() == 2)
        return;
    const PaneArrangement before = paneArrangement();
    const double ratio = width() > 0 ? double(m_tmpv->width()) / width() : 1.0;
    fillSplit(m_splitviewHorizontal);
    placeCentral(m_splitviewHorizontal);
    // From the page alone there is no share to carry: pane and page take half each.
    const double divider =
        before == SideBySide ? L::dividerForStacked(ratio * width(), width(), height()) : height() / 2.0;
    setDividerPosition(int(std::lround(divider)));
    resizetmpv();
}

void KVQNoteWindow::windowed()
{
    // Only a video pane has a window of its own; no pane of that kind exists in a note window yet.
    qCDebug(lcNote) << "windowed: no video pane";
}

int KVQNoteWindow::dividerPosition() const
{
    switch (paneArrangement()) {
    case SideBySide:
        return m_splitview->dividerPosition();
    case Stacked:
        return m_splitviewHorizontal->dividerPosition();
    default:
        return 0;
    }
}

void KVQNoteWindow::setDividerPosition(int position)
{
    NoteSplitView *split = paneArrangement() == SideBySide ? m_splitview
                           : paneArrangement() == Stacked  ? m_splitviewHorizontal
                                                           : nullptr;
    if (!split || split->count() < 2)
        return;
    const int length = split->orientation() == Qt::Horizontal ? split->width() : split->height();
    split->setSizes({position, std::max(0, length - position - split->handleWidth())});
    split->setPositionOfDividerAtIndex(position, 0);
}

double KVQNoteWindow::dividerFraction() const
{
    switch (paneArrangement()) {
    case SideBySide:
        return width() > 0 ? double(dividerPosition()) / width() : -1;
    case Stacked:
        return m_splitviewHorizontal->height() > 0
                   ? double(dividerPosition()) / m_splitviewHorizontal->height()
                   : -1;
    default:
        return -1;
    }
}

void KVQNoteWindow::setDividerFraction(double fraction)
{
    if (fraction < 0)
        return;
    if (paneArrangement() == SideBySide)
        setDividerPosition(int(std::lround(fraction * width())));
    else if (paneArrangement() == Stacked)
        setDividerPosition(int(std::lround(fraction * m_splitviewHorizontal->height())));
}

int KVQNoteWindow::constrainSplitPosition(const NoteSplitView *split, int proposed)
{
    const bool sideBySide = split->orientation() == Qt::Horizontal;
    const double length = sideBySide ? split->width() : split->height();
    const L::SplitAnswer answer = L::constrainSplitPosition(sideBySide, length, split->count(), proposed);
    // A stacked pane dragged below its minimum stays shown at 320: hiding it in a splitter would
    // take its divider away too, and the pane could not be dragged back.
    return int(std::lround(answer.position));
}

bool KVQNoteWindow::attachPane()
{
    NotePane *pane = m_note ? m_note->pane() : nullptr;
    QWidget *widget = pane ? dynamic_cast<QWidget *>(pane) : nullptr;
    if (widget == m_pane)
        return false;
    if (m_pane) {
        m_pane->hide();
        m_pane->setParent(nullptr);
    }
    m_pane = widget;
    if (m_pane) {
        m_pane->hide();
        m_pane->setParent(this);
    } else {
        placeCentral(m_tmpv);
    }
    return true;
}

void KVQNoteWindow::paneChanged()
{
    if (!attachPane())
        return;
    if (!m_pane) {
        resizetmpv();
        return;
    }
    // A pane made for a window that exists: the window is sized for page and pane, then shows
    // them side by side.
    if (!m_inInitialWindowLoad)
        resize(windowWillResizeToSize(QSize(905, L::DefaultWindowHeight)));
    horizontal();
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
    setGeometry(qt);
}

QSizeF KVQNoteWindow::screenSize() const
{
    const QScreen *s = screen();
    return s ? QSizeF(s->geometry().size()) : QSizeF();
}

void KVQNoteWindow::updatePageCounter()
{
    if (!m_note || !m_note->showPageCounter() || m_pageCounter)
        return;
    NotePaneFactory *factory = KVQNote::paneFactory();
    NotePane *counter = m_note->fpv();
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
    if (NoteBookPane *counter = m_note ? paneRole<NoteBookPane>(m_note->fpv()) : nullptr)
        counter->setTitle(m_note->offlineBookTitle());
}

// --- page view modes, commands ---

void KVQNoteWindow::applyMode(int mode)
{
    // The symbol palette belongs to the text: every switch puts it away (the symbol command
    // switches first and shows it again).
    if (m_characterPalette)
        m_characterPalette->hide();
    m_page->applyMode(mode);
    // Lists are started in the text; the symbol control stays usable in every mode because its
    // command switches to text mode itself.
    m_bulletPoint->setEnabled(mode == NotePage::TextMode);
    if (mode == NotePage::TextMode)
        m_symbolInserter->setEnabled(true);
    m_playModes->setSelectedSegment(mode);
    showPopover(mode == NotePage::DrawingMode);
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

void KVQNoteWindow::bringToFront()
{
    show();
    raise();
    activateWindow();
}

void KVQNoteWindow::themeChanged(bool dark)
{
    m_darkAppearance = dark;
    m_clock->setImageForSegment(appearanceGlyph(Glyph::Clock, dark), 0);
    m_bulletPoint->setImageForSegment(appearanceGlyph(Glyph::Bullet, dark), 0);
    m_bulletPoint->setImageForSegment(appearanceGlyph(Glyph::Number, dark), 1);
    m_bulletPoint->setImageForSegment(appearanceGlyph(Glyph::Letter, dark), 2);
    m_symbolInserter->setImageForSegment(appearanceGlyph(Glyph::Symbols, dark), 0);
    m_playModes->setImageForSegment(appearanceGlyph(Glyph::Text, dark), 1);
}

void KVQNoteWindow::paletteChanged()
{
    const bool dark = isDarkPalette(palette());
    if (dark != m_darkAppearance)
        themeChanged(dark);
}

void KVQNoteWindow::minimizeNotes()
{
    if (!m_pane)
        return;
    if (paneArrangement() == SideBySide) {
        const int L = m_splitview->width();
        const bool pageCollapsed = m_pane->width() > L - L::CollapseMargin;
        setDividerPosition(pageCollapsed ? L - L::MinimumPageWidth : L);
    } else if (paneArrangement() == Stacked) {
        const int L = m_splitviewHorizontal->height();
        const bool pageCollapsed = m_pane->height() > L - L::CollapseMargin;
        setDividerPosition(pageCollapsed ? L - 300 : L);
    }
}

void KVQNoteWindow::minimizeBrowser()
{
    if (!m_pane)
        return;
    if (paneArrangement() == SideBySide)
        setDividerPosition(m_sv->width() > m_splitview->width() - 50 ? 400 : 0);
    else if (paneArrangement() == Stacked)
        setDividerPosition(m_sv->height() > m_splitviewHorizontal->height() - 100 ? 400 : 0);
}

// --- menu commands ---

NoteMenuState KVQNoteWindow::menuState() const
{
    NoteMenuState state = m_note ? m_note->menuState() : NoteMenuState();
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

bool KVQNoteWindow::validateMenuItem(QAction *item)
{
    if (!item || !m_note)
        return false;
    const NoteMenuAnswer answer = m_note->validateMenuItem(item->objectName(), item->text(), menuState());
    if (answer.checked) {
        item->setCheckable(true);
        item->setChecked(*answer.checked);
    }
    if (!answer.title.isEmpty())
        item->setText(answer.title);
    if (answer.removeItem)
        item->setVisible(false);
    return answer.enabled;
}

void KVQNoteWindow::setNoteMode(int mode)
{
    if (m_note)
        m_note->setMode(mode);
}

void KVQNoteWindow::performFindPanelAction(QAction *item)
{
    const int tag = item ? item->data().toInt() : 0;
    m_find->performFindPanelAction(tag > 0 ? tag : 1);
}

void KVQNoteWindow::printDocument()
{
    QString why;
    if (!newPrintDocument(note(), this, m_printPanel, &why) && !why.isEmpty())
        showAlert(tr("The note could not be printed.") + QStringLiteral("\n\n") + why);
}

void KVQNoteWindow::exportAsPDF()
{
    QString why;
    if (!exportNoteAsPDF(note(), this, m_pdfSavePanel, &why) && !why.isEmpty())
        showAlert(tr("The note could not be exported as PDF.") + QStringLiteral("\n\n") + why);
}

void KVQNoteWindow::searchForNext()
{
    m_find->searchForNext();
}

void KVQNoteWindow::searchForPrev()
{
    m_find->searchForPrev();
}

void KVQNoteWindow::searchForSelection()
{
    m_find->searchForSelection();
}

void KVQNoteWindow::scrollToSelection()
{
    m_find->scrollToSelection();
}

void KVQNoteWindow::highlightSelected()
{
    m_find->highlightSelected(this);
}

void KVQNoteWindow::setBackgroundYellow()
{
    m_page->setPlainBackgroundStyle(0);
}

void KVQNoteWindow::setBackgroundLined()
{
    m_page->setPlainBackgroundStyle(1);
}

void KVQNoteWindow::setBackgroundGraph()
{
    m_page->setPlainBackgroundStyle(2);
}

void KVQNoteWindow::setBackgroundBlank()
{
    m_page->setPlainBackgroundStyle(3);
}

void KVQNoteWindow::setBackgroundFile()
{
    m_page->setBackgroundFile();
}

void KVQNoteWindow::addAudioFromAFile()
{
    m_bars->addAudioFromAFile();
}

void KVQNoteWindow::exportAudioFile()
{
    m_bars->exportAudioFile();
}

void KVQNoteWindow::editAudio()
{
    m_bars->editAudio();
}

// --- menu commands forwarded to the note, its page and its text ---

namespace {

// The text the clipboard commands work on: a focused text box, else the note text.
QTextEdit *commandText(QWidget *window, NotePage *page)
{
    if (QTextEdit *box = focusedTextBox(window))
        return box;
    return page->text();
}

} // namespace

void KVQNoteWindow::undo()
{
    if (m_note && m_note->undoManager())
        m_note->undoManager()->undo();
}

void KVQNoteWindow::redo()
{
    if (m_note && m_note->undoManager())
        m_note->undoManager()->redo();
}

void KVQNoteWindow::cut()
{
    if (QTextEdit *text = commandText(this, m_page))
        text->cut();
}

void KVQNoteWindow::copy()
{
    if (QTextEdit *text = commandText(this, m_page))
        text->copy();
}

void KVQNoteWindow::paste()
{
    if (QTextEdit *text = commandText(this, m_page))
        text->paste();
}

void KVQNoteWindow::selectAll()
{
    if (QTextEdit *text = commandText(this, m_page))
        text->selectAll();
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

void KVQNoteWindow::clock(QAction *)
{
    clockPressed();
}

void KVQNoteWindow::symbol()
{
    if (m_note)
        m_note->symbol();
}

void KVQNoteWindow::makeRichText()
{
    if (m_note)
        m_note->makeRichText();
}

void KVQNoteWindow::useSelectedFontForNewNotes()
{
    m_page->useSelectedFontForNewNotes();
}

void KVQNoteWindow::smoothDrawings()
{
    DrawingModel::smoothDrawings(UserDefaults::standard());
    if (Drawing *ink = m_page->drawing())
        ink->update();
}

void KVQNoteWindow::showSystemTime()
{
    if (m_note)
        m_note->showSystemTimeToggle();
}

void KVQNoteWindow::wrapToPage(QAction *)
{
    if (m_wrapToPage) {
        m_wrapToPage = false;
        updateSizeLimits();
        return;
    }
    setWrapToPage(true);
}

void KVQNoteWindow::resetWidthMatchingPreference()
{
    if (m_note)
        m_note->resetWidthMatchingPreference();
}

void KVQNoteWindow::setFontSize(QAction *item)
{
    if (item)
        m_page->setFontSize(item->text().remove(QLatin1Char('&')));
}

void KVQNoteWindow::recordMenuItem()
{
    if (m_note)
        m_note->recordMenuItem();
}

void KVQNoteWindow::playMenuItem()
{
    if (m_note)
        m_note->playMenuItem();
}

void KVQNoteWindow::ffwdPressed()
{
    if (m_note)
        m_note->ffwdPressed();
}

void KVQNoteWindow::rwdPressed()
{
    if (m_note)
        m_note->rwdPressed();
}

void KVQNoteWindow::ffwd3Pressed()
{
    if (m_note)
        m_note->ffwd3Pressed();
}

void KVQNoteWindow::rwd3Pressed()
{
    if (m_note)
        m_note->rwd3Pressed();
}

void KVQNoteWindow::automaticallyAmplify()
{
    if (m_note)
        m_note->automaticallyAmplify();
}

void KVQNoteWindow::hideVolume()
{
    if (m_note)
        m_note->hideVolume();
}

void KVQNoteWindow::setPlaybackSpeed(QAction *item)
{
    if (m_note && item)
        m_note->setPlaybackSpeed(item->text().remove(QLatin1Char('&')));
}

void KVQNoteWindow::exportVideo()
{
    if (m_note)
        m_note->exportVideo();
}

void KVQNoteWindow::forwardPage()
{
    if (m_note)
        m_note->forwardPage();
}

void KVQNoteWindow::backwardPage()
{
    if (m_note)
        m_note->backwardPage();
}

void KVQNoteWindow::findInPDF()
{
    if (m_note)
        m_note->findInPDF();
}

void KVQNoteWindow::showPageCounter()
{
    if (m_note)
        m_note->toggleShowPageCounter();
}

void KVQNoteWindow::zoomIn()
{
    if (m_note)
        m_note->zoomIn();
}

void KVQNoteWindow::zoomOut()
{
    if (m_note)
        m_note->zoomOut();
}

void KVQNoteWindow::back()
{
    if (m_note)
        m_note->back();
}

void KVQNoteWindow::forward()
{
    if (m_note)
        m_note->forward();
}

void KVQNoteWindow::pausePlayWebVideo()
{
    if (m_note)
        m_note->pausePlayWebVideo();
}

void KVQNoteWindow::advanceWebVideo()
{
    if (m_note)
        m_note->advanceWebVideo();
}

void KVQNoteWindow::rewindWebVideo()
{
    if (m_note)
        m_note->rewindWebVideo();
}

void KVQNoteWindow::performClose()
{
    close();
}

void KVQNoteWindow::exportTextWithTimecodes()
{
    if (m_note)
        m_note->exportTextWithTimecodes();
}

void KVQNoteWindow::saveToiCloud()
{
    if (m_note)
        m_note->saveToiCloud();
}

void KVQNoteWindow::paperSelectionChanged(int segment)
{
    m_page->paperSelectionChanged(segment);
}

void KVQNoteWindow::clockPressed()
{
    m_clock->setSelectedSegment(-1);
    SpellCheckedTextView *text = m_page->text();
    if (!m_note || !text)
        return;
    const QTextCursor c = text->textCursor();
    const QString explanation =
        m_note->clock(m_note->currentMode() == 1, c.selectionStart(), c.selectionEnd() - c.selectionStart());
    if (!explanation.isEmpty())
        showAlert(explanation);
}

void KVQNoteWindow::bulletPressed(int segment)
{
    m_bulletPoint->setSelectedSegment(-1);
    SpellCheckedTextView *text = m_page->text();
    if (!m_note || !text || segment < 0)
        return;
    const int caret = m_note->startList(segment, text->textCursor().position());
    QTextCursor c = text->textCursor();
    c.setPosition(std::clamp(caret, 0, std::max(0, text->document()->characterCount() - 1)));
    text->setTextCursor(c);
    text->setFocus();
}

void KVQNoteWindow::symbolPressed()
{
    m_symbolInserter->setSelectedSegment(-1);
    if (m_note)
        m_note->symbol();
}

// --- drawing-tools popover and pen settings ---

void KVQNoteWindow::layOutToolPopover()
{
    if (!m_inkTools) {
        m_popover->resize(266, 45);
        return;
    }
    const bool textBox = m_inkTools->selectedTool() == InkTool::Text;
    if (textBox) {
        qCDebug(lcNote) << "Text type";
        m_inkTools->brushSize()->hide();
        m_inkTools->brushSizeLabel()->hide();
    } else {
        m_inkTools->brushSize()->show();
        m_inkTools->brushSizeLabel()->show();
    }
    if (m_fontControls) {
        m_fontControls->setVisible(textBox);
        // Name and size pop-ups in the bottom row, 2 points from the panel's lower left.
        m_fontControls->setGeometry(L::toWidget(QRectF(2, 2, 226, 28), m_inkTools->height()));
        m_fontControls->raise();
    }
    m_popover->resize(m_inkTools->size());
    if (m_popover->isVisible())
        placePopover();
}

void KVQNoteWindow::showPopover(bool show)
{
    if (!show) {
        m_popover->hide();
        return;
    }
    // Before the window is shown there is nothing to anchor to; showEvent comes back here.
    if (!isVisible())
        return;
    layOutToolPopover();
    placePopover();
    m_popover->show();
    m_popover->raise();
}

void KVQNoteWindow::placePopover()
{
    if (!m_popover->isWindow()) {
        // Inside the window: right under the tool-mode segments, kept within the window.
        const QPoint below =
            m_playModes->mapTo(this, QPoint(m_playModes->width() / 2, m_playModes->height()));
        const int x =
            std::clamp(below.x() - m_popover->width() / 2, 0, std::max(0, width() - m_popover->width()));
        m_popover->move(x, below.y());
        m_popover->raise();
        return;
    }
    // Centred above the tool-mode segments, its bottom edge on their top edge, where the window
    // leaves room; otherwise below them, as a popover turns to the other edge. It is a window of
    // its own lying over this one, so it is kept inside this window's client area: above that
    // lie the title bar and its buttons, which it must not cover.
    const QRect client(mapToGlobal(QPoint(0, 0)), size());
    const QPoint top = m_playModes->mapToGlobal(QPoint(m_playModes->width() / 2, 0));
    const int w = m_popover->width();
    const int h = m_popover->height();
    int y = top.y() - h;
    if (y < client.top())
        y = top.y() + m_playModes->height();
    y = std::clamp(y, client.top(), std::max(client.top(), client.bottom() + 1 - h));
    const int x = std::clamp(top.x() - w / 2, client.left(), std::max(client.left(), client.right() + 1 - w));
    m_popover->move(x, y);
}

void KVQNoteWindow::changeColor()
{
    Drawing *ink = m_page->drawing();
    if (!ink)
        return;
    if (QTextEdit *box = focusedTextBox(this))
        box->setTextColor(ink->color());
    else if (qobject_cast<SpellCheckedTextView *>(focusWidget()))
        qCDebug(lcNote) << "Not setting main text color";
}

void KVQNoteWindow::forwardPenSettings()
{
    Drawing *ink = m_page->drawing();
    if (!m_note || !ink)
        return;
    for (NotePane *pane : {m_note->spv(), m_note->suv()}) {
        if (NoteBookPane *book = paneRole<NoteBookPane>(pane)) {
            book->setDrawingColor(ink->color());
            book->setLineWidth(ink->lineWidth());
        }
    }
}

void KVQNoteWindow::drawingFontChange()
{
    if (!m_fontControls)
        return;
    // The text box being typed in keeps the pop-up's name as its font name (drawn in the nearest
    // installed face) at the pop-up's size; the note text never takes it.
    QWidget *focus = focusWidget();
    auto *box = focus ? qobject_cast<TextForDrawing *>(focus->parentWidget()) : nullptr;
    qCDebug(lcNote) << "drawing font" << m_fontControls->selectedFontName()
                    << m_fontControls->selectedFontSize() << focus;
    if (box && box->text()->editor() == focus)
        box->text()->setFontNamed(m_fontControls->selectedFontName(), m_fontControls->selectedFontSize());
}

void KVQNoteWindow::setDrawingFontColor(const QFont &font, const QColor &color)
{
    qCDebug(lcNote) << "Trying to select" << font.family() << font.pointSizeF() << color;
    if (color.isValid() && m_inkTools)
        m_inkTools->showColor(color);
    if (m_fontControls)
        m_fontControls->setDrawingFont(font.family(), font.pointSizeF());
}

// --- keys ---

bool KVQNoteWindow::keyDown(QKeyEvent *event)
{
    NoteAudioBars *bars = m_note ? m_note->audioBars() : nullptr;
    const bool transport = bars && m_note->totalDuration() > 0 && !bars->isRecording();
    switch (event->key()) {
    case Qt::Key_Space:
        if (event->text() != QLatin1String(" "))
            return false;
        if (transport)
            m_note->play();
        return true;
    case Qt::Key_Left:
        if (transport)
            bars->rwd();
        return true;
    case Qt::Key_Right:
        if (transport)
            bars->ffwd();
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
    if (m_popover->isVisible())
        placePopover();
}

// The tool popover is a window of its own: it goes and comes back with the note window.
void KVQNoteWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_anchorsPending)
        QTimer::singleShot(0, this, &KVQNoteWindow::anchorOlderNote);
    if (m_note && m_note->currentMode() == NotePage::DrawingMode)
        showPopover(true);
}

void KVQNoteWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    m_popover->hide();
}

void KVQNoteWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        paletteChanged();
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
    m_note->boundsDidChangeNotification(distance, m_page->printing());
}

void KVQNoteWindow::scrollCaretIntoView()
{
    SpellCheckedTextView *text = m_page ? m_page->text() : nullptr;
    if (!text || !text->hasFocus() || !m_page->bg())
        return;
    const QRect r = text->cursorRect();
    const QPoint inBg = text->mapTo(m_page->bg(), r.center());
    m_sv->ensureVisible(inBg.x(), inBg.y(), 20, r.height());
}

void KVQNoteWindow::importPhotoFromVideo()
{
    NotePane *pane = m_note ? m_note->pane() : nullptr;
    if (pane)
        m_page->importPhotoFromVideo(pane->imageWithSubviews());
}
