// A real note window recording from the test audio device: a take leaves the note's tool and its
// keyboard alone, the silence warning waits for input that is really silent, the recording time
// shows in full wherever the band puts it, and the band's buttons carry drawn images.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "AudioQueueTestDevice.h"
#include "CharacterStamps.h"
#include "ColoredView.h"
#include "ExclusionTextLayout.h"
#include "InkToolPanel.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MediaTestSupport.h"
#include "NoteArrangement.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteSplitView.h"
#include "NoteToolPopover.h"
#include "NoteTopBar.h"
#include "RecordingControls.h"
#include "SpellCheckedTextView.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"
#include "VolumeView.h"

namespace {

std::vector<int16_t> toneFeed()
{
    return mediatest::tone(16000, 1.0, 440.0, 8000.0);
}

// A shown note window whose alerts are collected instead of shown.
struct RecordingWindow
{
    explicit RecordingWindow(const KVQNoteRequest &request = {})
    {
        // The touch-tool hint after a first take has been seen; it would change the tool.
        UserDefaults::standard().setIntegerForKey(1, QStringLiteral("SelectionDialog"));
        note = std::make_unique<KVQNote>(request);
        window = std::make_unique<KVQNoteWindow>(note.get());
        window->setAlertHandler([this](const QString &m) { alerts << m; });
        window->page()->setAlertHandler([this](const QString &m) { alerts << m; });
        window->bars()->setAlertHandler([this](const QString &m) { alerts << m; });
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~RecordingWindow()
    {
        note->audio().endTake();
        window.reset();
        note.reset();
    }
    AudioBarsController *bars() const { return window->bars(); }
    // The record button of the playback bar and the stop button of the recording bar.
    QAbstractButton *recordButton() const
    {
        return bars()->audio()->findChild<QToolButton *>(QStringLiteral("recordSimple"));
    }
    QAbstractButton *stopButton() const
    {
        return bars()->recorder()->findChild<QPushButton *>(QStringLiteral("recordSimple"));
    }
    void startTake()
    {
        ASSERT_TRUE(recordButton() && recordButton()->isVisible());
        recordButton()->click();
        ASSERT_TRUE(bars()->isRecording());
        ASSERT_TRUE(bars()->recordingBarShown());
    }
    void stopTake()
    {
        ASSERT_TRUE(stopButton() && stopButton()->isVisible());
        stopButton()->click();
        ASSERT_FALSE(bars()->isRecording());
    }

    std::unique_ptr<KVQNote> note;
    std::unique_ptr<KVQNoteWindow> window;
    QStringList alerts;
};

// The recording bar's time text, as the user sees it: whole, and clear of the button and meter.
void expectTimeTextShownWhole(RecordingControls *bar)
{
    const QLabel *label = bar->timecode();
    const QFontMetrics metrics(label->font());
    const QString text = label->text();
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(label->isVisibleTo(bar));
    EXPECT_LE(metrics.horizontalAdvance(text), label->contentsRect().width());
    EXPECT_LE(metrics.height(), label->contentsRect().height());
    EXPECT_GE(label->x(), 0);
    EXPECT_LE(label->geometry().right(), bar->width() - 1);
    const QWidget *button = bar->findChild<QPushButton *>(QStringLiteral("recordSimple"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(label->geometry().intersects(button->geometry()));
    EXPECT_FALSE(label->geometry().intersects(bar->volume()->geometry()));
}

} // namespace

TEST(NoteWindowRecordingTest, TakeKeepsTheTextToolAndTheTypedKeys)
{
    AudioQueueTestDevice device;
    device.setInput(toneFeed(), true, 16000, true);
    RecordingWindow w;
    SpellCheckedTextView *text = w.window->page()->text();
    ASSERT_EQ(w.note->currentMode(), NoteMode::Text);
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("before "));

    w.startTake();
    EXPECT_EQ(w.note->currentMode(), NoteMode::Text);
    EXPECT_FALSE(w.window->toolPopover()->popover()->isVisible());
    EXPECT_EQ(w.bars()->recorder()->selectedMode(), 0); // the text segment
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bars()->recordTime() >= 0.3f; }, 60000));
    QTest::keyClicks(text, QStringLiteral("during"));
    EXPECT_TRUE(w.note->plainText().startsWith(QStringLiteral("before during")));
    const int during = int(QStringLiteral("before ").size());
    EXPECT_GE(w.note->stamps().charTimecodes.at(during), 0.3); // stamped with the take's time
    EXPECT_TRUE(w.alerts.isEmpty());

    w.stopTake();
    EXPECT_EQ(w.note->currentMode(), NoteMode::Text);
    QTest::keyClicks(text, QStringLiteral(" after"));
    EXPECT_TRUE(w.note->plainText().startsWith(QStringLiteral("before during after")));
}

TEST(NoteWindowRecordingTest, TakeLeavesEveryToolAsItWasAndTheBarsShowIt)
{
    AudioQueueTestDevice device;
    device.setInput(toneFeed(), true, 16000, true);
    UserDefaults::standard().setObjectForKey(QStringLiteral("PhotoFirstUse"),
                                             QStringLiteral("PhotoFirstUse"));
    RecordingWindow w;
    for (int mode : {0, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        w.note->setMode(NoteMode(mode));
        EXPECT_EQ(w.bars()->recorder()->selectedMode(), std::max(mode - 1, 0));
        w.startTake();
        EXPECT_EQ(w.note->currentMode(), NoteMode(mode));
        EXPECT_EQ(w.window->toolPopover()->popover()->isVisible(), mode == 2);
        EXPECT_EQ(w.bars()->recorder()->selectedMode(), std::max(mode - 1, 0));
        w.stopTake();
        EXPECT_EQ(w.note->currentMode(), NoteMode(mode));
        EXPECT_EQ(w.window->topBar()->playModes()->selectedSegment(), mode);
    }
    // A click on a segment of the recording bar still chooses the tool.
    w.note->setMode(NoteMode::Text);
    w.startTake();
    const auto segments = w.bars()->recorder()->findChildren<QToolButton *>();
    QToolButton *pen = nullptr;
    for (QToolButton *b : segments)
        if (b->toolTip() == QStringLiteral("Drawing Tool"))
            pen = b;
    ASSERT_TRUE(pen);
    pen->click();
    EXPECT_EQ(w.note->currentMode(), NoteMode::Drawing);
    w.stopTake();
    EXPECT_TRUE(w.alerts.isEmpty());
}

TEST(NoteWindowRecordingTest, SilenceWarningWaitsForTheInputAndComesOnceForRealSilence)
{
    AudioQueueTestDevice device; // gives nothing yet: a sound server slow to start
    RecordingWindow w;
    w.startTake();
    // Over a second with no buffer at all: the meter reads 0 throughout, which is not silence.
    RecordingControls *bar = w.bars()->recorder();
    EXPECT_FALSE(QTest::qWaitFor([&] { return bar->silenceNotice() != nullptr; }, 1200));
    device.setInput(toneFeed(), true, 16000, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bars()->recordTime() >= 1.0f; }, 60000));
    EXPECT_EQ(bar->silenceNotice(), nullptr);
    w.stopTake();

    // Input of nothing but zeros is pointed out once, in a notice by the bar that never takes the
    // keyboard; the take records on and its clock goes on.
    device.setInput(std::vector<int16_t>(16000, 0), true, 16000, true);
    const float start = bar->recordOffset();
    w.startTake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->silenceNotice() != nullptr; }, 60000));
    const QString shown = bar->timecodeText();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->timecodeText() != shown; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bars()->recordTime() >= start + 1.5f; }, 60000));
    EXPECT_TRUE(w.alerts.isEmpty()) << "the warning never comes as an alert";
    EXPECT_TRUE(w.bars()->isRecording());
    w.stopTake();
}

// The silence notice comes up over the window while the user types on: its coming, and its going,
// leave the text laid out as it was, at the width it had.
TEST(NoteWindowRecordingTest, SilenceNoticeLeavesTheTextLaidOutAsItWas)
{
    AudioQueueTestDevice device;
    device.setInput(toneFeed(), true, 16000, true);
    RecordingWindow w;
    SpellCheckedTextView *text = w.window->page()->text();
    text->setFocus();
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("a paragraph of words long enough to wrap over a line or two of the page\n");
    text->textCursor().insertText(words);
    QTextDocument *doc = w.note->textDocument();
    auto *layout = qobject_cast<ExclusionTextLayout *>(doc->documentLayout());
    ASSERT_TRUE(layout);

    w.startTake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bars()->recordTime() >= 0.5f; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !layout->isLayoutDue(); }, 60000));
    const qreal width = doc->pageSize().width();
    QSignalSpy relaidOut(layout, &QAbstractTextDocumentLayout::update);
    RecordingControls *bar = w.bars()->recorder();
    device.setInput(std::vector<int16_t>(16000 * 8, 0), true, 16000, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->silenceNotice() != nullptr; }, 60000));
    QTest::qWait(300); // no layout pass may follow
    EXPECT_EQ(relaidOut.count(), 0);
    EXPECT_EQ(doc->pageSize().width(), width);
    EXPECT_FALSE(layout->isLayoutDue());

    auto *dismiss =
        bar->silenceNotice()->findChild<QAbstractButton *>(QStringLiteral("dismissSilenceNotice"));
    ASSERT_TRUE(dismiss);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    ASSERT_EQ(bar->silenceNotice(), nullptr);
    QTest::qWait(300); // no layout pass may follow
    EXPECT_EQ(relaidOut.count(), 0);
    EXPECT_EQ(doc->pageSize().width(), width);
    EXPECT_TRUE(text->hasFocus());
    w.stopTake();
}

TEST(NoteWindowRecordingTest, RecordingTimeShowsWholeAtEveryWindowWidth)
{
    AudioQueueTestDevice device;
    device.setInput(toneFeed(), true, 16000, true);
    RecordingWindow w;
    w.startTake();
    RecordingControls *bar = w.bars()->recorder();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->timecodeText().startsWith(QStringLiteral("Recording")); }, 60000));
    ASSERT_TRUE(bar->KVQMode());
    for (int width : {605, 700, 900, 1440}) {
        SCOPED_TRACE(width);
        w.window->resize(width, 700);
        ASSERT_EQ(bar->width(), w.window->tmpv()->width());
        expectTimeTextShownWhole(bar);
    }
    w.stopTake();
    expectTimeTextShownWhole(bar); // "Paused" in the same place
}

TEST(NoteWindowRecordingTest, RecordingTimeShowsWholeBesideAPane)
{
    class Pane : public QWidget, public NotePane
    {
    public:
        double currentTime() const override { return -1; }
        void setCurrentTime(double) override {}
    };
    class Panes : public NotePaneFactory
    {
    public:
        NotePane *makePane(KVQNote &, NotePaneKind kind) override
        {
            if (kind == NotePaneKind::PageCounter)
                return nullptr;
            made.push_back(std::make_unique<Pane>());
            return made.back().get();
        }
        std::vector<std::unique_ptr<Pane>> made;
    } panes;
    NotePanes::setFactory(&panes);
    {
        AudioQueueTestDevice device;
        device.setInput(toneFeed(), true, 16000, true);
        KVQNoteRequest universal;
        universal.universal = true;
        RecordingWindow w(universal);
        ASSERT_EQ(w.window->paneArrangement(), KVQNoteWindowInterface::SideBySide);
        w.startTake();
        RecordingControls *bar = w.bars()->recorder();
        // The page at its narrowest beside the pane takes the two-row band.
        NoteSplitView *split = w.window->arrangement()->splitview();
        for (int page : {500, 560, 640}) {
            SCOPED_TRACE(page);
            split->dragDividerTo(split->width() - page);
            ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(bar->width() - page) <= split->handleWidth(); },
                                        60000));
            expectTimeTextShownWhole(bar);
        }
        w.stopTake();
    }
    NotePanes::setFactory(nullptr);
}

TEST(NoteWindowRecordingTest, BandAndToolButtonsCarryDrawnImages)
{
    RecordingWindow w;
    KVQNoteWindow &win = *w.window;
    QList<UISegmentedControl *> controls{
        win.topBar()->clock(),       win.paperType(),
        win.topBar()->bulletPoint(), win.topBar()->symbolInserter(),
        win.topBar()->playModes(),   win.toolPopover()->inkTools()->drawTools()};
    controls += w.bars()->audio()->findChildren<UISegmentedControl *>();
    controls += w.bars()->recorder()->findChildren<UISegmentedControl *>();
    for (UISegmentedControl *control : controls) {
        for (int i = 0; i < control->segmentCount(); ++i) {
            SCOPED_TRACE(control->toolTipForSegment(i).toStdString());
            const QImage image = control->imageForSegment(i).pixmap(QSize(24, 24)).toImage();
            ASSERT_FALSE(image.isNull());
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inked += qAlpha(image.pixel(x, y)) > 128;
            EXPECT_GT(inked, 20); // a drawing, not an empty square
        }
    }
    // The transport buttons too.
    for (QToolButton *button : w.bars()->audio()->findChildren<QToolButton *>())
        if (button->isVisibleTo(w.bars()->audio()) && button->toolTip() != QString()) {
            EXPECT_FALSE(button->icon().isNull()) << button->toolTip().toStdString();
        }
}
