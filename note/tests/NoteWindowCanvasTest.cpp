// The page of a real note window: images dropped where the pointer is, ink and text boxes that
// keep to their lines while the text above them changes, and a click on a text box that seeks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "Background.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MDTextView.h"
#include "MediaTestSupport.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "Photo.h"
#include "PhotoManager.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"
#include "TextForDrawing.h"
#include "UserDefaults.h"

namespace {

// A new note in its window, shown, after the resize burst that follows the first show.
struct NoteWindowFixture
{
    std::unique_ptr<KVQNote> note = std::make_unique<KVQNote>();
    std::unique_ptr<KVQNoteWindow> window;

    NoteWindowFixture()
    {
        window = std::make_unique<KVQNoteWindow>(note.get());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The burst may already be under way, or not yet: wait for it to start, then to end.
        (void)QTest::qWaitFor([&] { return window->liveResizeStarted() || window->liveResizeEnded(); }, 500);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !window->liveResizeStarted() && !window->liveResizeEnded(); }, 60000));
    }
    ~NoteWindowFixture()
    {
        window.reset();
        note.reset();
    }
    NotePage *page() const { return window->page(); }
    RichTextView *view() const { return page()->playText(); }
    SpellCheckedTextView *text() const { return page()->text(); }
    // Types at a character of the note text, as the user does in text mode.
    void typeAt(int position, const QString &keys, int returns = 0)
    {
        note->setMode(NoteMode::Text);
        text()->setFocus();
        QTextCursor c(note->textDocument());
        c.setPosition(position);
        text()->setTextCursor(c);
        QTest::keyClicks(text(), keys);
        for (int i = 0; i < returns; ++i)
            QTest::keyClick(text(), Qt::Key_Return);
    }
    // Top of the line of a character, page coordinates.
    double lineTop(int index) const { return view()->locationForCharacter(index).y(); }
    // A stroke drawn with the mouse on the ink layer, from a page point 60 to the right.
    void drawStroke(const QPointF &page)
    {
        Drawing *ink = this->page()->drawing();
        const QPoint from = page.toPoint() + QPoint(0, int(NotePage::PageTop));
        QTest::mousePress(ink, Qt::LeftButton, {}, from);
        for (int dx = 10; dx <= 60; dx += 10)
            QTest::mouseMove(ink, from + QPoint(dx, dx / 6));
        QTest::mouseRelease(ink, Qt::LeftButton, {}, from + QPoint(60, 10));
    }
    // A text box placed with the text tool, its bottom at a page point, holding `label`.
    TextForDrawing *placeTextBox(const QPointF &page, const QString &label)
    {
        note->setMode(NoteMode::Drawing);
        this->page()->changeDrawingMode(int(InkTool::Text));
        Drawing *ink = this->page()->drawing();
        const int before = int(ink->textDrawings().size());
        QTest::mouseClick(ink, Qt::LeftButton, {}, page.toPoint() + QPoint(0, int(NotePage::PageTop)));
        if (ink->textDrawings().size() != before + 1)
            return nullptr;
        TextForDrawing *box = ink->textDrawings().last();
        QTest::keyClicks(box->text()->editor(), label);
        return box;
    }
};

} // namespace

// The note's mode while the image is dropped: text mode takes it on the editable text, touch mode
// on the page view, which hands it on.
class NoteWindowDropTest : public ::testing::TestWithParam<NoteMode>
{
};

TEST_P(NoteWindowDropTest, DroppedImageLandsUnderThePointerOfAScrolledPage)
{
    NoteWindowFixture f;
    f.typeAt(f.note->textDocument()->characterCount() - 1, QString(), 40);
    f.note->setMode(GetParam());
    QScrollArea *sv = f.window->sv();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sv->verticalScrollBar()->maximum() >= 400; }, 60000))
        << "page not taller than its view: " << sv->verticalScrollBar()->maximum();
    sv->verticalScrollBar()->setValue(400);
    ASSERT_EQ(sv->verticalScrollBar()->value(), 400);

    const QPoint inViewport(300, 150);
    const QPointF onPage =
        QPointF(f.page()->bg()->mapFrom(sv->viewport(), inViewport)) - QPointF(0, NotePage::PageTop);
    QWidget *target = GetParam() == NoteMode::Text ? f.text()->viewport() : static_cast<QWidget *>(f.view());
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QMimeData mime;
    mime.setImageData(image);
    // As a drag arrives: the enter makes the widget the drag's target, the drop goes to it.
    const QPoint at = target->mapFrom(sv->viewport(), inViewport);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);

    ASSERT_EQ(f.page()->pm()->photos().size(), 1);
    const QRectF frame = f.page()->pm()->photos().first()->frame();
    EXPECT_TRUE(frame.contains(onPage)) << "photo at " << frame.x() << "," << frame.y() << " for a drop at "
                                        << onPage.x() << "," << onPage.y();
    EXPECT_NEAR(frame.x(), onPage.x(), 1.0);
    EXPECT_NEAR(frame.y(), onPage.y() - 40, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, NoteWindowDropTest, ::testing::Values(NoteMode::Text, NoteMode::Selection),
                         [](const auto &row) { return row.param == NoteMode::Text ? "Text" : "Touch"; });

TEST(NoteWindowCanvasTest, TextBoxFollowsItsLineAsTextIsTypedAndDeletedAbove)
{
    NoteWindowFixture f;
    const double top12 = f.lineTop(12);
    TextForDrawing *box =
        f.placeTextBox(QPointF(300, f.view()->locationForBottomOfCharacter(12).y()), "label");
    ASSERT_TRUE(box);
    const int y0 = box->y();

    f.typeAt(0, "ab", 1);
    f.typeAt(3, "cd", 1);
    f.typeAt(6, "ef", 1);
    const double dy = f.lineTop(12 + 9) - top12;
    ASSERT_GT(dy, 30);
    EXPECT_NEAR(box->y(), y0 + dy, 1.0);
    // What is stored follows too.
    EXPECT_NEAR(box->nativeRect().y() - box->nativeRect().height(), box->y(), 1.0);

    // Deleting the new lines takes it back up.
    f.note->setMode(NoteMode::Text);
    QTextCursor c(f.note->textDocument());
    c.setPosition(9);
    f.text()->setTextCursor(c);
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(f.text(), Qt::Key_Backspace);
    ASSERT_NEAR(f.lineTop(12), top12, 0.5);
    EXPECT_NEAR(box->y(), y0, 1.0);
}

TEST(NoteWindowCanvasTest, StrokeGroupsDrawnOutOfOrderKeepAnchorOrderAndFollowTheirLines)
{
    NoteWindowFixture f;
    f.note->setMode(NoteMode::Drawing);
    f.page()->changeDrawingMode(int(InkTool::Pen));
    // The lower group first, then one higher up the page.
    f.drawStroke(QPointF(200, f.lineTop(20) + 4));
    f.drawStroke(QPointF(200, f.lineTop(6) + 4));
    const auto &groups = f.page()->drawing()->model().strokeGroups();
    ASSERT_EQ(groups.size(), 2u);
    StrokeGroup *lower = groups[0].get();
    StrokeGroup *upper = groups[1].get();
    const double lowerY = lower->bounds().y();
    const double upperY = upper->bounds().y();
    const double top2 = f.lineTop(2);

    f.typeAt(0, "ab", 1);
    f.typeAt(3, "cd", 1);
    f.typeAt(6, "ef", 1);
    const double dy = f.lineTop(2 + 9) - top2;
    ASSERT_GT(dy, 30);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].get(), upper);
    EXPECT_EQ(groups[1].get(), lower);
    EXPECT_LT(upper->charIndex(), lower->charIndex());
    EXPECT_NEAR(upper->bounds().y(), upperY + dy, 1.0);
    EXPECT_NEAR(lower->bounds().y(), lowerY + dy, 1.0);
}

TEST(NoteWindowCanvasTest, TouchClickOnATextBoxSeeksThePlaybackBarLessTheSeekOffset)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = QDir(dir.path()).filePath(QStringLiteral("lecture.caf"));
    ASSERT_TRUE(mediatest::writeIMA4Caf(recording, mediatest::speechLike(16000, 10.0)));
    UserDefaults::standard().setDoubleForKey(1.0, QStringLiteral("seekOffset"));

    NoteWindowFixture f;
    QString error;
    ASSERT_TRUE(f.note->audio().importAudioFile(recording, &error)) << error.toStdString();
    AudioControls *audio = f.window->bars()->audio();
    ASSERT_NEAR(audio->totalDuration(), 10.0, 0.1);

    TextForDrawing *box =
        f.placeTextBox(QPointF(300, f.view()->locationForBottomOfCharacter(10).y()), "label");
    ASSERT_TRUE(box);
    box->setTimecode(6.0);
    f.note->setMode(NoteMode::Selection);
    ASSERT_FALSE(box->editing());
    ASSERT_NEAR(audio->currentTime(), 0.0, 0.05);

    QWidget *paper = f.page()->bg();
    const QPoint onBox =
        f.view()->mapFrom(paper, f.page()->drawing()->mapTo(paper, box->geometry().center()));
    QTest::mouseClick(f.view(), Qt::LeftButton, {}, onBox);
    EXPECT_NEAR(audio->currentTime(), 5.0, 0.05);

    UserDefaults::standard().removeObjectForKey(QStringLiteral("seekOffset"));
}
