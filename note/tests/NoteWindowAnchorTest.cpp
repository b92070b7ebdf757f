// Ink and photos anchored to a line of a note in its real window move with that line as text is
// typed above it.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NotePage.h"
#include "Photo.h"
#include "PhotoManager.h"
#include "PhotoRecord.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"

class NoteWindowAnchorTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(NoteWindowAnchorTest, TypingAboveMovesInkAndPhotoWithTheirLine)
{
    const bool recordFirst = GetParam();
    auto note = std::make_unique<KVQNote>();
    auto window = std::make_unique<KVQNoteWindow>(note.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(700); // the first layout and resize burst
    NotePage *page = window->page();
    RichTextView *view = page->playText();
    const double lineTop = view->locationForCharacter(12).y();

    PhotoRecord record;
    record.filename = "x.png";
    record.rect = QRectF(450, lineTop, 100, 60);
    Photo *photo = page->pm()->addPhoto(record);
    ASSERT_TRUE(photo);

    DrawingModel &ink = page->drawing()->model();
    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(200, lineTop), 1.0);
    packet->addPoint(QPointF(260, lineTop + 10));
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    ASSERT_EQ(ink.strokeGroups().size(), 1u);
    StrokeGroup *group = ink.strokeGroups().front().get();

    const double photoY = photo->frame().y();
    const double groupY = group->bounds().y();
    if (recordFirst) {
        // As after opening a note: the anchors are recorded before anyone types.
        page->recordInkAnchors();
        page->recordPhotoAnchors();
        ASSERT_TRUE(group->hasValidStoredLocation());
    }
    note->setMode(1);
    SpellCheckedTextView *text = page->text();
    text->setFocus();
    QTextCursor c(note->textDocument());
    c.setPosition(0);
    text->setTextCursor(c);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClicks(text, "ab");
        QTest::keyClick(text, Qt::Key_Return);
    }
    QTest::qWait(200);
    const double dy = view->locationForCharacter(12 + 9).y() - lineTop;
    ASSERT_GT(dy, 30);
    EXPECT_NEAR(photo->frame().y(), photoY + dy, 1.0);
    EXPECT_NEAR(group->bounds().y(), groupY + dy, 1.0);

    window.reset();
    note.reset();
}

INSTANTIATE_TEST_SUITE_P(Anchors, NoteWindowAnchorTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Recorded" : "New"; });

// A backspace right after a list marker takes the whole marker: ink further down moves back by
// all of it, so that it keeps its anchor character.
TEST(NoteWindowListAnchorTest, BackspaceOverAListMarkerMovesInkBackByTheWholeMarker)
{
    auto note = std::make_unique<KVQNote>();
    auto window = std::make_unique<KVQNoteWindow>(note.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    NotePage *page = window->page();
    RichTextView *view = page->playText();
    note->setMode(NotePage::TextMode);
    SpellCheckedTextView *text = page->text();
    text->setFocus();
    text->setTextCursor(QTextCursor(note->textDocument()));
    QTest::keyClicks(text, "     1. tide");

    const double lineTop = view->locationForCharacter(16).y();
    DrawingModel &ink = page->drawing()->model();
    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(200, lineTop), 1.0);
    packet->addPoint(QPointF(260, lineTop + 10));
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    page->recordInkAnchors();
    const StrokeGroup &group = *ink.strokeGroups().front();
    const int anchor = group.charIndex();
    ASSERT_GT(anchor, 12);

    QTest::keyClick(text, Qt::Key_Return); // the next line starts with "     2. "
    ASSERT_EQ(note->plainText().mid(12, 9), "\n     2. ");
    ASSERT_EQ(group.charIndex(), anchor + 9);
    QTest::keyClick(text, Qt::Key_Backspace);
    ASSERT_EQ(note->plainText().mid(12, 2), "\n\n");
    EXPECT_EQ(group.charIndex(), anchor + 1);

    window.reset();
    note.reset();
}

// Typing below the visible part of the page scrolls the page so the caret stays in sight.
TEST(NoteWindowCaretTest, TypingKeepsTheCaretInSight)
{
    auto note = std::make_unique<KVQNote>();
    auto window = std::make_unique<KVQNoteWindow>(note.get());
    window->resize(800, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(700);
    note->setMode(1);
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    QTextCursor c(note->textDocument());
    c.movePosition(QTextCursor::End);
    text->setTextCursor(c);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClicks(text, "line");
        QTest::keyClick(text, Qt::Key_Return);
    }
    QTest::qWait(50);
    QScrollArea *sv = window->sv();
    const QRect caret = text->cursorRect();
    const QPoint inViewport = text->mapTo(sv->viewport(), caret.center());
    EXPECT_TRUE(sv->viewport()->rect().contains(inViewport))
        << "caret at " << inViewport.y() << " in a viewport of " << sv->viewport()->height();

    window.reset();
    note.reset();
}
