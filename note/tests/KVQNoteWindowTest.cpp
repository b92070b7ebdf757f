#include <QAction>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "WaitSteady.h"
#include <algorithm>
#include <memory>

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "AudioQueueTestDevice.h"
#include "Background.h"
#include "CharacterPickerPalette.h"
#include "ColoredView.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "InkFontControls.h"
#include "InkToolPanel.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MediaTestSupport.h"
#include "NoteArrangement.h"
#include "NoteAudio.h"
#include "NoteAudioBars.h"
#include "NoteCommands.h"
#include "NoteKindFlags.h"
#include "NotePage.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "NoteSplitView.h"
#include "NoteStorage.h"
#include "NoteTestSupport.h"
#include "NoteToolPopover.h"
#include "NoteTopBar.h"
#include "NoteTransport.h"
#include "NoteWindowLayout.h"
#include "PaperStyles.h"
#include "PhotoManager.h"
#include "RecordingControls.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"
#include "UISegmentedControl.h"

namespace {

// A new side pane takes a quarter of the window, less where the page would be left narrower than
// its bar of controls needs.
double newPaneDivider(KVQNoteWindow &w)
{
    return std::min(0.75 * w.width(), double(w.width() - NoteWindowLayout::MinimumBarWidth -
                                             w.arrangement()->splitview()->handleWidth()));
}

// Bars that do nothing; the page keys reach the note's transport.
struct SilentBars : NoteAudioBars
{
    void hideVolume() override {}
    void showMode(NoteMode) override {}
    void relayout() override {}
    void showAlert(const QString &) override {}
    void showTakeNotice(const QString &, bool) override {}
};

// A side pane: a plain widget that answers the pane operations.
class FakePane : public QWidget, public NotePane
{
public:
    double currentTime() const override { return -1; }
    void setCurrentTime(double) override {}
};

class FakePaneFactory : public NotePaneFactory
{
public:
    NotePane *makePane(KVQNote &, NotePaneKind kind) override
    {
        if (kind == NotePaneKind::PageCounter)
            return nullptr;
        auto pane = std::make_unique<FakePane>();
        made.push_back(std::move(pane));
        return made.back().get();
    }
    std::vector<std::unique_ptr<FakePane>> made;
};

// A note and its shown window; the window goes before the note.
struct Shown
{
    explicit Shown(const KVQNoteRequest &request = {})
    {
        note = std::make_unique<KVQNote>(request);
        window = std::make_unique<KVQNoteWindow>(note.get());
        window->setAlertHandler([this](const QString &m) { alerts << m; });
        window->page()->setAlertHandler([this](const QString &m) { alerts << m; });
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~Shown()
    {
        window.reset();
        note.reset();
    }
    // Waits for the resize burst that a show or a resize starts to begin and to end, and for the
    // page's text to keep its size.
    void settle()
    {
        (void)QTest::qWaitFor([&] { return window->liveResizeStarted() || window->liveResizeEnded(); }, 500);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !window->liveResizeStarted() && !window->liveResizeEnded(); }, 60000));
        EXPECT_TRUE(waitUntilSteady<QSize>([&] { return window->page()->playText()->size(); }));
    }

    std::unique_ptr<KVQNote> note;
    std::unique_ptr<KVQNoteWindow> window;
    QStringList alerts;
};

void sendKey(QWidget *target, int key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

QString screenshotFolder(const QTemporaryDir &fallback)
{
    const QString dir = qEnvironmentVariable("TONEQUILL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return fallback.path();
    QDir().mkpath(dir);
    return dir;
}

// Pixels of the image that are not near white (ink, text, photo).
int darkPixels(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (qGray(image.pixel(x, y)) < 128)
                ++n;
    return n;
}

} // namespace

TEST(KVQNoteWindowTest, WindowRegistersWithItsNote)
{
    KVQNote note;
    NoteTransport *const clock = note.transport();
    {
        KVQNoteWindow window(&note);
        EXPECT_EQ(note.noteWindow(), &window);
        EXPECT_EQ(KVQNoteWindow::windowForNote(&note), &window);
        // The window's page and bars reach the note, and the bars show the note's own clock.
        EXPECT_EQ(note.audio().audioBars(), window.bars());
        EXPECT_EQ(note.seeking()->parts().page, static_cast<NotePageInterface *>(window.page()));
        clock->setRecordOffset(75.5);
        EXPECT_FLOAT_EQ(window.bars()->recorder()->recordOffset(), 75.5f);
    }
    EXPECT_EQ(note.noteWindow(), nullptr);
    EXPECT_EQ(KVQNoteWindow::windowForNote(&note), nullptr);
    // Everything the window handed the note went with it; the clock stays the note's.
    EXPECT_EQ(note.audio().audioBars(), nullptr);
    EXPECT_EQ(note.seeking()->parts().page, nullptr);
    EXPECT_EQ(note.transport(), clock);
}

TEST(KVQNoteWindowTest, NewAudioNoteWindowIsBuilt)
{
    Shown s;
    KVQNoteWindow &w = *s.window;
    // Nothing stored: 567 x 700 asked for, widened to the minimum of 605.
    EXPECT_EQ(w.size(), QSize(605, 700));
    EXPECT_EQ(w.centralWidget(), w.tmpv());
    EXPECT_EQ(w.paneArrangement(), KVQNoteWindowInterface::PageOnly);
    EXPECT_EQ(w.headerSize(), 86);
    // The scroll view fills the container below the band.
    EXPECT_EQ(w.sv()->geometry(), QRect(0, 86, w.tmpv()->width(), w.tmpv()->height() - 86));
    EXPECT_TRUE(w.bars()->audio()->isVisibleTo(&w));

    EXPECT_EQ(w.topBar()->clock()->segmentCount(), 1);
    EXPECT_EQ(w.paperType()->segmentCount(), 5);
    EXPECT_EQ(w.topBar()->bulletPoint()->segmentCount(), 3);
    EXPECT_EQ(w.topBar()->symbolInserter()->segmentCount(), 1);
    EXPECT_EQ(w.topBar()->playModes()->segmentCount(), 5);
    EXPECT_EQ(w.paperType()->toolTipForSegment(4), "Use a PDF for background");
    EXPECT_EQ(w.paperType()->selectedSegment(), PaperStyles::segmentForStyle(w.page()->backgroundStyle()));

    // Loaded in text mode with the caret at the start of the empty note and the text focused.
    EXPECT_EQ(s.note->currentMode(), NoteMode::Text);
    EXPECT_EQ(w.topBar()->playModes()->selectedSegment(), 1);
    EXPECT_EQ(w.page()->text()->textCursor().position(), 0);
    EXPECT_FALSE(w.toolPopover()->popover()->isVisible());
}

TEST(KVQNoteWindowTest, VersionBrowserHidesTheToolsThatChangeTheNoteUntilItIsLeft)
{
    Shown s;
    KVQNoteWindow &w = *s.window;
    QSignalSpy pageTools(w.page(), &NotePage::pageToolsVisibleChanged);
    const QList<QWidget *> recordButtons = {w.bars()->audio()->findChild<QWidget *>("recordSimple"),
                                            w.bars()->recorder()->findChild<QWidget *>("recordSimple")};
    for (QWidget *button : recordButtons) {
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isHidden());
    }

    s.note->storage().windowWillEnterVersionBrowser();
    for (QWidget *button : recordButtons)
        EXPECT_TRUE(button->isHidden());
    ASSERT_EQ(pageTools.size(), 1);
    EXPECT_FALSE(pageTools.last().first().toBool());

    s.note->storage().windowWillExitVersionBrowser();
    for (QWidget *button : recordButtons)
        EXPECT_FALSE(button->isHidden());
    ASSERT_EQ(pageTools.size(), 2);
    EXPECT_TRUE(pageTools.last().first().toBool());
}

TEST(KVQNoteWindowTest, TextOnlyNoteHasNoBarBand)
{
    KVQNoteRequest request;
    request.textOnly = true;
    Shown s(request);
    EXPECT_EQ(s.window->headerSize(), 42);
    EXPECT_FALSE(s.window->bars()->audio()->isVisibleTo(s.window.get()));
    EXPECT_EQ(s.window->sv()->geometry().top(), 42);
}

TEST(KVQNoteWindowTest, PageCounterOffLeavesNoEmptyBand)
{
    Shown s;
    KVQNoteWindow &w = *s.window;
    s.note->commands().toggleShowPageCounter();
    ASSERT_TRUE(s.note->kind().showPageCounter());
    w.resizetmpv();
    EXPECT_EQ(w.headerSize(), 79);
    EXPECT_FALSE(w.bars()->audio()->isVisibleTo(&w));

    s.note->commands().toggleShowPageCounter();
    ASSERT_FALSE(s.note->kind().showPageCounter());
    w.resizetmpv();
    EXPECT_EQ(w.headerSize(), 86);
    EXPECT_TRUE(w.bars()->audio()->isVisibleTo(&w));
    // Band and scroll view meet; the scroll view reaches the bottom.
    EXPECT_EQ(w.sv()->geometry().top(), 86);
    EXPECT_EQ(w.sv()->geometry().bottom(), w.tmpv()->height() - 1);
}

TEST(KVQNoteWindowTest, DrawingToolsPopoverFollowsTheMode)
{
    Shown s;
    KVQNoteWindow &w = *s.window;
    QWidget *popover = w.toolPopover()->popover();
    ASSERT_TRUE(w.toolPopover()->inkTools());

    s.note->setMode(NoteMode::Drawing);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(w.topBar()->playModes()->selectedSegment(), 2);
    // Anchored at the tool-mode segments, on their top edge or, without room above them inside
    // the window, on their bottom edge.
    const QRect modes(w.topBar()->playModes()->mapToGlobal(QPoint(0, 0)), w.topBar()->playModes()->size());
    EXPECT_TRUE(popover->geometry().bottom() + 1 == modes.top() ||
                popover->geometry().top() == modes.bottom() + 1);

    // Eraser: shorter panel; text box: font pop-ups instead of the width slider.
    const int fullHeight = popover->height();
    w.toolPopover()->inkTools()->selectTool(InkTool::Eraser);
    w.toolPopover()->inkTools()->changeDrawingMode();
    EXPECT_LT(popover->height(), fullHeight);
    w.toolPopover()->inkTools()->selectTool(InkTool::Text);
    w.toolPopover()->inkTools()->changeDrawingMode();
    EXPECT_TRUE(w.toolPopover()->drawingFontControls()->isVisibleTo(popover));
    EXPECT_FALSE(w.toolPopover()->inkTools()->brushSize()->isVisibleTo(popover));
    w.toolPopover()->inkTools()->selectTool(InkTool::Pen);
    w.toolPopover()->inkTools()->changeDrawingMode();
    EXPECT_FALSE(w.toolPopover()->drawingFontControls()->isVisibleTo(popover));
    EXPECT_TRUE(w.toolPopover()->inkTools()->brushSize()->isVisibleTo(popover));

    // It goes and comes back with its window.
    w.hide();
    EXPECT_FALSE(popover->isVisible());
    w.show();
    EXPECT_TRUE(popover->isVisible());

    for (int mode : {0, 0, 1, 3}) {
        SCOPED_TRACE(mode);
        s.note->setMode(NoteMode(mode));
        EXPECT_FALSE(popover->isVisible());
        EXPECT_EQ(w.topBar()->playModes()->selectedSegment(), mode);
    }
}

TEST(KVQNoteWindowTest, ToolModeSegmentsSwitchTheNote)
{
    Shown s;
    emit s.window->topBar()->playModes()->selectedSegmentChanged(0);
    EXPECT_EQ(s.note->currentMode(), NoteMode::Selection);
    emit s.window->topBar()->playModes()->selectedSegmentChanged(2);
    EXPECT_EQ(s.note->currentMode(), NoteMode::Drawing);
    EXPECT_TRUE(s.window->toolPopover()->popover()->isVisible());
}

TEST(KVQNoteWindowTest, PageKeysDriveTransportAndScrolling)
{
    AudioQueueTestDevice device; // the player plays into it
    Shown s;
    SilentBars bars;
    s.note->audio().setAudioBars(&bars);
    s.note->setMode(NoteMode::Selection);
    QWidget *page = s.window->page()->playText();
    NoteTransport *transport = s.note->transport();

    // No recordings: space and the arrows do nothing.
    sendKey(page, Qt::Key_Space, QStringLiteral(" "));
    sendKey(page, Qt::Key_Right);
    EXPECT_TRUE(transport->paused());
    EXPECT_EQ(transport->currentTime(), 0.0);

    const QString take = QDir(s.note->autoSavePath()).filePath(QStringLiteral("take.caf"));
    QDir().mkpath(s.note->autoSavePath());
    ASSERT_TRUE(mediatest::writeIMA4Caf(take, mediatest::speechLike(16000, 30.0)));
    s.note->audio().audioFullPaths().append(take);
    transport->updateAudioFiles();
    sendKey(page, Qt::Key_Right);
    EXPECT_NEAR(transport->currentTime(), 14.0, 0.01);
    sendKey(page, Qt::Key_Left);
    EXPECT_NEAR(transport->currentTime(), 0.0, 0.01);

    // While a take runs only the page keys work.
    device.setInput(std::vector<int16_t>(1600, 0), true, 16000, true);
    ASSERT_TRUE(transport->startTake(s.note->audio().newAudioFileName()));
    sendKey(page, Qt::Key_Space, QStringLiteral(" "));
    sendKey(page, Qt::Key_Right);
    EXPECT_TRUE(transport->paused());
    EXPECT_NEAR(transport->currentTime(), 0.0, 0.01);
    transport->endTake();

    // A key press without characters changes nothing; the space bar plays.
    sendKey(page, Qt::Key_Space);
    EXPECT_TRUE(transport->paused());
    sendKey(page, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(transport->paused());
    transport->pause();

    QScrollBar *scroll = s.window->sv()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(0);
    sendKey(page, Qt::Key_PageDown);
    EXPECT_GT(scroll->value(), 0);
    sendKey(page, Qt::Key_PageUp);
    EXPECT_EQ(scroll->value(), 0);
    s.note->audio().setAudioBars(nullptr);
}

TEST(KVQNoteWindowTest, ResizeKeepsTheWidthRulesAndLaysOutTheBand)
{
    Shown s;
    KVQNoteWindow &w = *s.window;
    w.resize(400, 650);
    EXPECT_EQ(w.width(), 605);
    w.resize(900, 650);
    EXPECT_EQ(w.width(), 900);
    EXPECT_EQ(w.headerSize(), 86);
    EXPECT_EQ(w.topBar()->playModes()->geometry(), QRect(w.tmpv()->width() - 195, 86 - 7 - 30, 190, 30));
    EXPECT_EQ(w.paperType()->geometry(), QRect(6, 86 - 7 - 30, 195, 30));
    EXPECT_EQ(w.page()->playText()->width(), w.tmpv()->width() - 15);

    w.arrangement()->setWrapToPage(true);
    EXPECT_EQ(w.width(), 783);
    w.resize(1000, 650);
    EXPECT_EQ(w.width(), 783);
    w.arrangement()->setWrapToPage(false);

    // A resize burst is one live resize, ended 0.3 s after its last event.
    w.resize(800, 640);
    EXPECT_TRUE(w.liveResizeStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.liveResizeStarted() && !w.liveResizeEnded(); }, 60000));
}

TEST(KVQNoteWindowTest, SidePaneArrangements)
{
    FakePaneFactory factory;
    NotePanes::setFactory(&factory);
    KVQNoteRequest request;
    request.web = true;
    {
        Shown s(request);
        KVQNoteWindow &w = *s.window;
        ASSERT_TRUE(w.arrangement()->sidePane());
        EXPECT_EQ(w.paneArrangement(), KVQNoteWindowInterface::SideBySide);
        EXPECT_EQ(w.centralWidget(), w.arrangement()->splitview());
        EXPECT_GE(w.width(), 1090);
        EXPECT_NEAR(w.arrangement()->dividerPosition(), newPaneDivider(w), 2);

        // Divider drags, side by side.
        NoteSplitView *split = w.arrangement()->splitview();
        const int L = split->width();
        split->dragDividerTo(300);
        EXPECT_EQ(w.arrangement()->dividerPosition(), 440);
        split->dragDividerTo(L - 100);
        EXPECT_EQ(w.arrangement()->dividerPosition(), L - 500);
        split->dragDividerTo(L - 10);
        EXPECT_EQ(w.arrangement()->dividerPosition(), L - split->handleWidth());
        split->dragDividerTo(0);
        EXPECT_EQ(w.arrangement()->dividerPosition(), 0);

        // Side by side never narrower than 765.
        w.resize(600, w.height());
        EXPECT_EQ(w.width(), 765);

        // Stacked from side by side: the pane's share of the width becomes its share of the height.
        w.resize(1100, 700);
        split->dragDividerTo(550);
        const double widthShare = double(w.arrangement()->dividerPosition()) / w.width();
        w.vertical();
        EXPECT_EQ(w.paneArrangement(), KVQNoteWindowInterface::Stacked);
        EXPECT_NEAR(w.arrangement()->dividerPosition(), widthShare * w.height(), 3);
        w.arrangement()->splitviewHorizontal()->dragDividerTo(100);
        EXPECT_EQ(w.arrangement()->dividerPosition(), 320);
        // A book imported into a stacked window puts the divider at 0.5 points: the pane keeps
        // its least height rather than collapsing.
        w.arrangement()->splitviewHorizontal()->dragDividerTo(400);
        w.setStackedDividerPosition(0.5);
        EXPECT_EQ(w.arrangement()->dividerPosition(), 320);

        // Back to side by side keeps the window's width when already wide.
        w.horizontal();
        EXPECT_EQ(w.paneArrangement(), KVQNoteWindowInterface::SideBySide);
        EXPECT_EQ(w.width(), 1100);
        w.windowed();
        EXPECT_EQ(w.paneArrangement(), KVQNoteWindowInterface::SideBySide);
    }
    NotePanes::setFactory(nullptr);
}

TEST(KVQNoteWindowTest, PaneMadeForAnOpenWindowIsShownBesideThePage)
{
    FakePaneFactory factory;
    NotePanes::setFactory(&factory);
    {
        Shown s;
        KVQNoteWindow &w = *s.window;
        ASSERT_EQ(w.paneArrangement(), KVQNoteWindowInterface::PageOnly);
        s.note->setUpWebBrowsing();
        ASSERT_TRUE(w.arrangement()->sidePane());
        EXPECT_EQ(w.paneArrangement(), KVQNoteWindowInterface::SideBySide);
        EXPECT_TRUE(w.arrangement()->sidePane()->isVisible());
        EXPECT_GE(w.width(), 1090);
        // Coming from the page alone the pane is not left collapsed.
        EXPECT_NEAR(w.arrangement()->dividerPosition(), newPaneDivider(w), 2);
    }
    NotePanes::setFactory(nullptr);
}

TEST(KVQNoteWindowTest, CollapsingPageAndBrowser)
{
    FakePaneFactory factory;
    NotePanes::setFactory(&factory);
    KVQNoteRequest request;
    request.web = true;
    {
        Shown s(request);
        KVQNoteWindow &w = *s.window;
        ASSERT_EQ(w.paneArrangement(), KVQNoteWindowInterface::SideBySide);
        const int L = w.arrangement()->splitview()->width();
        w.arrangement()->setDividerPosition(600);
        w.arrangement()->minimizeNotes(); // the page collapses
        EXPECT_GE(w.arrangement()->dividerPosition(), L - w.arrangement()->splitview()->handleWidth());
        w.arrangement()->minimizeNotes(); // and comes back with 500 points
        EXPECT_EQ(w.arrangement()->dividerPosition(), L - 500);
        w.arrangement()->minimizeBrowser(); // the page is not wider than the split less 50: the browser goes
        EXPECT_EQ(w.arrangement()->dividerPosition(), 0);
        w.arrangement()->minimizeBrowser(); // and comes back at 400
        EXPECT_EQ(w.arrangement()->dividerPosition(), 400);
    }
    NotePanes::setFactory(nullptr);
    // Without a pane nothing happens.
    Shown plain;
    plain.window->arrangement()->minimizeNotes();
    plain.window->arrangement()->minimizeBrowser();
    EXPECT_EQ(plain.window->paneArrangement(), KVQNoteWindowInterface::PageOnly);
}

TEST(KVQNoteWindowTest, SymbolInserterTypesIntoTheNote)
{
    Shown s;
    KVQNoteWindow &w = *s.window;
    emit w.topBar()->symbolInserter()->selectedSegmentChanged(0);
    EXPECT_EQ(w.topBar()->symbolInserter()->selectedSegment(), -1); // a push button, not a state
    EXPECT_EQ(s.note->currentMode(), NoteMode::Text);
    ASSERT_TRUE(w.characterPalette());
    EXPECT_TRUE(w.characterPalette()->isVisible());
    auto *palette = qobject_cast<CharacterPickerPalette *>(w.characterPalette());
    ASSERT_TRUE(palette);
    palette->showRow(1); // the first built-in set ("Most Used" is still empty)
    ASSERT_GT(palette->symbolGrid()->count(), 0);
    const QString symbol = palette->symbolGrid()->item(0)->text();
    emit palette->symbolGrid()->itemClicked(palette->symbolGrid()->item(0));
    EXPECT_TRUE(s.note->plainText().startsWith(symbol));
}

TEST(KVQNoteWindowTest, StoredFrameRoundTrip)
{
    Shown s;
    const QRectF frame(40, 60, 700, 640);
    s.window->setWindowFrame(frame);
    const QRectF back = s.window->windowFrame();
    EXPECT_EQ(back.size(), frame.size());
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        EXPECT_EQ(back.topLeft(), frame.topLeft());
    }
    // Sizes still follow the rules.
    s.window->setWindowFrame(QRectF(40, 60, 300, 640));
    EXPECT_EQ(s.window->windowFrame().width(), 605);
    // A frame from a larger screen is kept whole on this one, title bar and all.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return; // the compositor places windows there
    s.window->setWindowFrame(QRectF(-100, -80, 2600, 1900));
    const QRect area = s.window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(s.window->frameGeometry()))
        << s.window->frameGeometry().x() << "," << s.window->frameGeometry().y() << " "
        << s.window->frameGeometry().width() << "x" << s.window->frameGeometry().height();
}

TEST(KVQNoteWindowTest, TypeDrawAddPhotoResizeAndScreenshot)
{
    QTemporaryDir dir;
    Shown s;
    KVQNoteWindow &w = *s.window;
    NotePage *page = w.page();

    // Type into the text.
    s.note->setMode(NoteMode::Text);
    page->text()->setFocus();
    QTest::keyClicks(page->text(), QStringLiteral("Lecture notes on tides"));
    EXPECT_TRUE(s.note->plainText().startsWith(QStringLiteral("Lecture notes on tides")));

    // A stroke in drawing mode.
    s.note->setMode(NoteMode::Drawing);
    Drawing *ink = page->drawing();
    QTest::mousePress(ink, Qt::LeftButton, {}, QPoint(120, 200));
    for (int x = 130; x <= 400; x += 10)
        QTest::mouseMove(ink, QPoint(x, 200 + (x % 40)));
    QTest::mouseRelease(ink, Qt::LeftButton, {}, QPoint(400, 220));
    EXPECT_EQ(ink->model().strokes().size(), 1);
    const QImage tools = w.toolPopover()->popover()->grab().toImage();
    EXPECT_TRUE(tools.save(QDir(screenshotFolder(dir)).filePath(QStringLiteral("drawing-tools.png"))));
    s.note->setMode(NoteMode::Text);

    // A photo through the page.
    QImage photo(160, 120, QImage::Format_RGB32);
    photo.fill(QColor(30, 90, 160));
    const QString photoPath = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(photo.save(photoPath));
    EXPECT_TRUE(page->addPhotoFromFileAt(photoPath, QPointF(300, 300)));
    EXPECT_EQ(page->photoRepresentation().size(), 1);

    // Resize and let the burst end.
    w.resize(820, 720);
    s.settle();
    EXPECT_EQ(w.page()->playText()->width(), w.tmpv()->width() - 15);

    const QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(darkPixels(shot, QRect(QPoint(0, w.headerSize()), shot.size() - QSize(1, w.headerSize() + 1))),
              0);
    const QString file = QDir(screenshotFolder(dir)).filePath(QStringLiteral("note-window.png"));
    EXPECT_TRUE(shot.save(file));
}

// The title's mark for unsaved changes is set when typing begins, not again at every key: each
// setting renames the window on the desktop.
TEST(KVQNoteWindowTest, TypingMarksTheTitleOnce)
{
    class MarkSpy : public QObject
    {
    public:
        int marks = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            marks += event->type() == QEvent::ModifiedChange ? 1 : 0;
            return false;
        }
    } spy;
    Shown s;
    KVQNoteWindow &w = *s.window;
    s.note->setMode(NoteMode::Text);
    w.page()->text()->setFocus();
    ASSERT_FALSE(w.isWindowModified());
    w.installEventFilter(&spy);
    QTest::keyClicks(w.page()->text(), QStringLiteral("tides"));
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_EQ(spy.marks, 1);
}

TEST(KVQNoteWindowTest, FullScreenRoundTripKeepsTheLayout)
{
    Shown s;
    KVQNoteWindow &w = *s.window;
    w.showFullScreen();
    s.settle();
    EXPECT_EQ(w.page()->playText()->width(), w.tmpv()->width() - 15);
    w.showNormal();
    s.settle();
    EXPECT_EQ(w.page()->playText()->width(), w.tmpv()->width() - 15);
    EXPECT_EQ(w.sv()->geometry().top(), w.headerSize());
}

TEST(KVQNoteWindowTest, FullScreenKeepsInkWithItsLine)
{
    Shown s;
    KVQNoteWindow &w = *s.window;
    NotePage *page = w.page();
    s.note->setMode(NoteMode::Text);
    QString paragraph;
    for (int i = 0; i < 60; ++i)
        paragraph += QStringLiteral("tide%1 ").arg(i);
    page->text()->minsertText(paragraph + QStringLiteral("\n"));
    page->processText();

    // A stroke below the paragraph, anchored to a line the wider page moves up.
    s.note->setMode(NoteMode::Drawing);
    Drawing *ink = page->drawing();
    RichTextView *pt = page->playText();
    const QPoint start = ink->mapFromGlobal(pt->mapToGlobal(QPoint(200, 245)));
    QTest::mousePress(ink, Qt::LeftButton, {}, start);
    for (int dx = 10; dx <= 150; dx += 10)
        QTest::mouseMove(ink, start + QPoint(dx, 0));
    QTest::mouseRelease(ink, Qt::LeftButton, {}, start + QPoint(150, 0));
    s.note->setMode(NoteMode::Text);
    ASSERT_EQ(ink->model().strokeGroups().size(), 1u);
    page->recordInkAnchors();
    const StrokeGroup &group = *ink->model().strokeGroups().front();
    ASSERT_TRUE(group.hasValidStoredLocation());
    const int anchor = group.charIndex();
    const double anchorBefore = pt->locationForBottomOfCharacter(anchor).y();
    const double offset = group.bounds().top() - anchorBefore;

    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "entered" : "left");
        if (full)
            w.showFullScreen();
        else
            w.showNormal();
        s.settle();
        const StrokeGroup &now = *ink->model().strokeGroups().front();
        ASSERT_EQ(now.charIndex(), anchor);
        const double anchorNow = pt->locationForBottomOfCharacter(anchor).y();
        if (full) {
            ASSERT_NE(anchorNow, anchorBefore); // the paragraph re-wrapped
        }
        EXPECT_NEAR(now.bounds().top() - anchorNow, offset, 1.0);
    }
}
