#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "ExclusionTextLayout.h"
#include "FakeDrawingOwner.h"
#include "InkAnchoredGroups.h"
#include "Photo.h"
#include "PhotoTextContainer.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A real note text view with the line rule installed: photos and the ink layer's groups.
class TextFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        edit.setFrameStyle(0);
        edit.resize(600, 600);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        edit.document()->setDefaultFont(font);
        layout = ExclusionTextLayout::install(edit.document(), edit.viewport());
        ink.setOwner(&owner);
        rule.setDrawings(&groups);
        // What the note does for every edit before the layout runs: anchors after the replaced
        // range shift by the change of length, anchors inside it become invalid.
        QObject::connect(edit.document(), &QTextDocument::contentsChange,
                         [this](int from, int removed, int added) {
                             auto shift = [&](auto *item) {
                                 if (item->charIndex() >= from + removed)
                                     item->setCharIndex(item->charIndex() + added - removed);
                                 else if (item->charIndex() >= from)
                                     item->setHasValidStoredLocation(false);
                             };
                             for (Photo *p : rule.photos())
                                 shift(p);
                             for (const auto &g : ink.strokeGroups())
                                 shift(g.get());
                         });
    }

    // Top of the row holding document position `pos`.
    qreal rowTop(int pos) const
    {
        layout->ensureLaidOut();
        const QTextBlock b = edit.document()->findBlock(pos);
        const QTextLine line = b.layout()->lineForTextPosition(pos - b.position());
        return b.layout()->position().y() + line.y();
    }

    std::unique_ptr<Photo> photo(const QRectF &frame, int charIndex, bool valid)
    {
        auto p = std::make_unique<Photo>(nullptr, QString());
        p->setFrame(frame);
        p->setCharIndex(charIndex);
        p->setHasValidStoredLocation(valid);
        return p;
    }

    QTextEdit edit;
    ExclusionTextLayout *layout = nullptr;
    FakeDrawingOwner owner;
    DrawingModel ink;
    InkAnchoredGroups groups{&ink};
    PhotoTextContainer rule{QSizeF(600, 100000)};
};

} // namespace

TEST_F(TextFlowTest, TypingAboveMovesAnchoredPhotoAndStrokeGroupWithTheirLine)
{
    QString text;
    for (int k = 0; k < 12; ++k)
        text += QStringLiteral("line %1\n").arg(k);
    edit.setPlainText(text);
    const int anchor = edit.document()->findBlockByNumber(8).position() + 2;

    auto pic = photo(QRectF(450, 150, 100, 80), anchor, true);
    auto locked = photo(QRectF(450, 400, 100, 80), anchor, true);
    locked->setAbsolutePosition(true);
    rule.setPhotos({pic.get(), locked.get()});

    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(300, 160), 1.0);
    packet->addPoint(QPointF(340, 175));
    DrawingPacket *stroke = ink.adoptPacket(std::move(packet));
    ink.addDrawingPacketUsingRedo(stroke, true);
    ASSERT_EQ(ink.strokeGroups().size(), 1u);
    StrokeGroup *group = ink.strokeGroups().front().get();
    group->setCharIndex(anchor + 1);
    group->setOldY(0);
    group->setHasValidStoredLocation(true);

    layout->setLineRule(&rule);
    layout->ensureLaidOut(); // the first pass brings both to their line
    // The anchor line's bottom is the next line's top; anchors keep it plus the view's margin of 8.
    const qreal anchorBottom = rowTop(edit.document()->findBlockByNumber(9).position()) + 8;
    EXPECT_NEAR(pic->oldY(), anchorBottom, 1.5);
    EXPECT_FLOAT_EQ(group->oldY(), pic->oldY());
    const double photoY = pic->frame().y();
    const double groupY = group->bounds().y();
    const double strokeY = stroke->extremes().y();
    const qreal lineY = rowTop(anchor);

    // Two lines typed a few lines above, as the user types them: the layout redoes the text from
    // that block on, not from the top.
    const int typedAt = edit.document()->findBlockByNumber(2).position();
    QTextCursor cursor(edit.document());
    cursor.setPosition(typedAt);
    cursor.insertText(QStringLiteral("typed above\n"));
    cursor.insertText(QStringLiteral("and more\n"));
    layout->ensureLaidOut(); // photos and stroke groups follow their lines as it runs
    const int newAnchor = anchor + 21;
    ASSERT_EQ(pic->charIndex(), newAnchor);
    const qreal dy = rowTop(newAnchor) - lineY;
    ASSERT_GT(dy, 20);

    EXPECT_NEAR(pic->frame().y(), photoY + dy, 0.01);
    EXPECT_NEAR(group->bounds().y(), groupY + dy, 0.01);
    EXPECT_NEAR(stroke->extremes().y(), strokeY + dy, 0.01);
    EXPECT_TRUE(group->hasValidStoredLocation());
    EXPECT_EQ(locked->frame().y(), 400); // a locked photo keeps its place

    // Deleting them moves both back; deleting the anchor line leaves them where they are.
    cursor.setPosition(typedAt);
    cursor.setPosition(typedAt + 21, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    layout->ensureLaidOut();
    EXPECT_NEAR(pic->frame().y(), photoY, 0.01);
    EXPECT_NEAR(group->bounds().y(), groupY, 0.01);

    cursor.setPosition(edit.document()->findBlockByNumber(7).position());
    cursor.setPosition(edit.document()->findBlockByNumber(9).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    layout->ensureLaidOut();
    EXPECT_FALSE(pic->hasValidStoredLocation());
    EXPECT_NEAR(pic->frame().y(), photoY, 0.01);
    EXPECT_NEAR(group->bounds().y(), groupY, 0.01);
}

TEST_F(TextFlowTest, PhotoInTheMiddleSplitsARealLine)
{
    QString words;
    for (int k = 0; k < 200; ++k)
        words += QStringLiteral("word%1 ").arg(k % 10);
    edit.setPlainText(words);
    // Unanchored: it stays put and still cuts the lines beside it.
    auto pic = photo(QRectF(300, 40, 100, 80), 0, false);
    rule.setPhotos({pic.get()});
    layout->setLineRule(&rule);
    layout->ensureLaidOut();

    // The box the text keeps clear of: 60 to the left and 20 wider, from 3 above the frame.
    const QRectF keepClear(240, 40 + Photo::PageOffset - 25, 120, 80);
    const QTextLayout *tl = edit.document()->begin().layout();
    int splitRows = 0;
    for (int i = 0; i < tl->lineCount(); ++i) {
        const QTextLine a = tl->lineAt(i);
        const qreal top = tl->position().y() + a.y();
        const bool beside = top < keepClear.bottom() && top + a.height() > keepClear.top();
        const bool overlaps = a.x() < keepClear.right() && a.x() + a.naturalTextWidth() > keepClear.left();
        EXPECT_FALSE(beside && overlaps) << "row at " << top;
        if (i + 1 == tl->lineCount() || tl->lineAt(i + 1).y() != a.y())
            continue;
        const QTextLine b = tl->lineAt(i + 1);
        ++splitRows;
        EXPECT_TRUE(beside) << "row at " << top;
        EXPECT_LE(a.x() + a.naturalTextWidth(), keepClear.left() + 0.5);
        EXPECT_GE(b.x(), keepClear.right() - 0.5);
        EXPECT_GT(b.textLength(), 0);
        EXPECT_EQ(b.textStart(), a.textStart() + a.textLength()); // reading order kept
    }
    EXPECT_GE(splitRows, 3);
    EXPECT_EQ(pic->frame().y(), 40);
}

namespace {

// Rows of the text that run into a photo's keep-clear box (60 to the left, 20 wider, from 3
// above the frame).
std::string rowsInto(const QTextDocument *doc, const Photo &photo)
{
    const QRectF f = photo.frame();
    const QRectF keepClear(f.x() - 60, f.y() + Photo::PageOffset - 25, f.width() + 20, f.height());
    QStringList rows;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextLayout *tl = b.layout();
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            const QRectF r = line.naturalTextRect().translated(tl->position());
            if (line.naturalTextWidth() > 1 && r.adjusted(0.5, 0.5, -0.5, -0.5).intersects(keepClear))
                rows << b.text().mid(line.textStart(), line.textLength());
        }
    }
    return rows.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

// A photo whose line lies far higher than when its anchor was taken (the window grew wider) goes
// up to it during the layout, after the rows above its anchor were laid out; those rows flow
// around where it is now, not where it was.
TEST_F(TextFlowTest, RowsAboveAPhotoThatMovedUpToItsLineFlowAroundIt)
{
    QString text;
    for (int k = 0; k < 30; ++k)
        text += QStringLiteral("Observation %1: tide, gulls and boats with the wind\n").arg(k);
    edit.setPlainText(text);
    const int anchor = edit.document()->findBlockByNumber(12).position();
    const qreal anchorBottom = rowTop(edit.document()->findBlockByNumber(13).position());
    auto pic = photo(QRectF(200, anchorBottom - 60 + 300, 200, 150), anchor, true);
    pic->setOldY(float(anchorBottom + 8 + 300));
    rule.setPhotos({pic.get()});

    layout->setLineRule(&rule);
    layout->ensureLaidOut();
    EXPECT_LT(pic->frame().y(), anchorBottom);
    EXPECT_EQ(rowsInto(edit.document(), *pic), "");
    EXPECT_FLOAT_EQ(pic->oldY() - float(pic->frame().y()), 68.0f); // its distance to its anchor
}

// A photo anchored just below its top edge: the rows it cuts beside it push its anchor down, and
// once it has moved down they no longer do. It settles at one place with the text around it and
// its distance to its anchor as stored, and the next layout leaves it there.
TEST_F(TextFlowTest, PhotoThatItsOwnRowsMoveSettlesWithTheTextAroundIt)
{
    QString text;
    for (int k = 0; k < 30; ++k)
        text += QStringLiteral("Observation %1: tide, gulls and boats with the wind\n").arg(k);
    edit.setPlainText(text);
    const int anchor = edit.document()->findBlockByNumber(6).position();
    const qreal anchorBottom = rowTop(edit.document()->findBlockByNumber(7).position());
    const qreal top = anchorBottom - 30;
    auto pic = photo(QRectF(200, top, 200, 150), anchor, true);
    pic->setOldY(float(anchorBottom + 8));
    rule.setPhotos({pic.get()});

    layout->setLineRule(&rule);
    layout->ensureLaidOut();
    const QRectF settled = pic->frame();
    EXPECT_EQ(rowsInto(edit.document(), *pic), "");
    EXPECT_NEAR(pic->oldY() - settled.y(), 38.0, 0.01);

    layout->setLineRule(&rule); // a full layout of the same text, as after any photo change
    layout->ensureLaidOut();
    EXPECT_EQ(pic->frame(), settled);
    EXPECT_EQ(rowsInto(edit.document(), *pic), "");
}
