#include "ExclusionTextLayout.h"

#include "SplitRowNavigator.h"

#include <QSyntaxHighlighter>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct PlacedLine
{
    QRectF rect; // document coordinates
    int start;   // document position
};

class ExclusionTextLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        edit.setFrameStyle(0);
        edit.resize(400, 400);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        edit.document()->setDefaultFont(font);
        layout = ExclusionTextLayout::install(edit.document(), edit.viewport());
        QString words;
        for (int i = 0; i < 120; ++i)
            words += QStringLiteral("word%1 ").arg(i % 10);
        edit.setPlainText(words);
    }

    QList<PlacedLine> lines() const
    {
        QList<PlacedLine> out;
        layout->ensureLaidOut();
        for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next()) {
            const QTextLayout *tl = b.layout();
            for (int i = 0; i < tl->lineCount(); ++i) {
                const QTextLine l = tl->lineAt(i);
                out << PlacedLine{QRectF(tl->position() + l.position(), QSizeF(l.width(), l.height())),
                                  b.position() + l.textStart()};
            }
        }
        return out;
    }

    QTextEdit edit;
    ExclusionTextLayout *layout = nullptr;
};

} // namespace

TEST_F(ExclusionTextLayoutTest, RowsBesideARectangleInTheMiddleAreSplitInTwo)
{
    const QRectF photo(150, 0, 100, 60);
    layout->setExclusionRects({photo});
    const QList<PlacedLine> all = lines();
    ASSERT_GT(all.size(), 4);
    // The first row holds two lines at the same y, one on each side of the rectangle.
    EXPECT_EQ(all.at(0).rect.y(), all.at(1).rect.y());
    EXPECT_LE(all.at(0).rect.right(), photo.left());
    EXPECT_GE(all.at(1).rect.left(), photo.right());
    for (const PlacedLine &l : all) {
        if (l.rect.top() < photo.bottom()) {
            EXPECT_FALSE(l.rect.intersects(photo)) << l.rect.x() << "," << l.rect.y();
        }
    }
    // Below the rectangle, lines take the full width again; rows never go up.
    EXPECT_GT(all.last().rect.width(), 300);
    for (int i = 1; i < all.size(); ++i)
        EXPECT_GE(all.at(i).rect.y(), all.at(i - 1).rect.y());
    // Text order is kept: the right piece continues where the left piece stopped.
    EXPECT_GT(all.at(1).start, all.at(0).start);
}

TEST_F(ExclusionTextLayoutTest, RowsMeetingARectangleAtTheEdgeAreShortened)
{
    const QRectF photo(250, 0, 300, 50);
    layout->setExclusionRects({photo});
    const QList<PlacedLine> all = lines();
    int shortened = 0;
    for (const PlacedLine &l : all) {
        if (l.rect.top() < photo.bottom()) {
            EXPECT_LE(l.rect.right(), photo.left() + 0.01);
            ++shortened;
        }
    }
    EXPECT_GE(shortened, 2);
    EXPECT_GT(all.last().rect.width(), 300);
    // Removing the rectangle lays the text out at full width again.
    layout->setExclusionRects({});
    EXPECT_GT(lines().first().rect.width(), 300);
}

TEST_F(ExclusionTextLayoutTest, HitTestMissesTheGapExactlyButFindsTheNearestPieceFuzzily)
{
    layout->setExclusionRects({QRectF(150, 0, 100, 60)});
    const QList<PlacedLine> all = lines();
    const QPointF inGap(200, all.at(0).rect.center().y());
    EXPECT_EQ(layout->hitTest(inGap, Qt::ExactHit), -1);
    const int fuzzy = layout->hitTest(inGap, Qt::FuzzyHit);
    EXPECT_GE(fuzzy, all.at(0).start);
    EXPECT_LE(fuzzy, all.at(2).start);
    EXPECT_EQ(layout->hitTest(all.at(1).rect.topLeft() + QPointF(0.5, 2), Qt::ExactHit), all.at(1).start);
}

TEST_F(ExclusionTextLayoutTest, UpAndDownMoveBetweenRowsNotBetweenPiecesOfARow)
{
    new SplitRowNavigator(&edit); // owned by the text view
    layout->setExclusionRects({QRectF(150, 0, 100, 60)});
    const QList<PlacedLine> all = lines();
    QTextCursor c = edit.textCursor();
    c.setPosition(all.at(1).start + 1); // in the right piece of the first row
    edit.setTextCursor(c);
    QTest::keyClick(&edit, Qt::Key_Down);
    const int below = edit.textCursor().position();
    EXPECT_GE(below, all.at(3).start); // the right piece of the second row
    EXPECT_LT(below, all.at(4).start);
    QTest::keyClick(&edit, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_GE(edit.textCursor().position(), all.at(1).start);
    EXPECT_LT(edit.textCursor().position(), all.at(2).start);
    EXPECT_EQ(edit.textCursor().anchor(), below);
}

TEST_F(ExclusionTextLayoutTest, TypingKeepsTheTextFlowingAroundTheRectangle)
{
    const QRectF photo(150, 0, 100, 60);
    layout->setExclusionRects({photo});
    QTextCursor c = edit.textCursor();
    c.setPosition(0);
    edit.setTextCursor(c);
    QTest::keyClicks(&edit, QStringLiteral("inserted words here "));
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_TRUE(edit.toPlainText().startsWith(QStringLiteral("inserted words here \n")));
    for (const PlacedLine &l : lines()) {
        if (l.rect.top() < photo.bottom()) {
            EXPECT_FALSE(l.rect.intersects(photo));
        }
    }
    EXPECT_EQ(layout->documentSize().height(),
              layout->blockBoundingRect(edit.document()->lastBlock()).bottom() +
                  edit.document()->documentMargin());
}

TEST_F(ExclusionTextLayoutTest, FullWidthExtraSelectionIsPaintedPerPiece)
{
    const QRectF photo(150, 0, 100, 60);
    layout->setExclusionRects({photo});
    const QList<PlacedLine> all = lines();
    QTextEdit::ExtraSelection line;
    line.cursor = QTextCursor(edit.document());
    line.cursor.setPosition(all.at(0).start + 1);
    line.format.setBackground(QColor(255, 0, 0));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    edit.setExtraSelections({line});
    const QImage image = edit.viewport()->grab().toImage();
    const int y = int(all.at(0).rect.center().y());
    auto isRed = [&](int x) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    // Painted across both pieces of the row (between the glyphs), never across the rectangle.
    int redLeft = 0;
    int redRight = 0;
    int redGap = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (!isRed(x))
            continue;
        if (x < photo.left())
            ++redLeft;
        else if (x >= photo.right())
            ++redRight;
        else
            ++redGap;
    }
    EXPECT_GT(redLeft, 10);
    EXPECT_GT(redRight, 10);
    EXPECT_EQ(redGap, 0);
}

TEST_F(ExclusionTextLayoutTest, PageDownMovesAViewportHeightDown)
{
    new SplitRowNavigator(&edit);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.resize(400, 120);
    layout->setExclusionRects({QRectF(150, 0, 100, 60)});
    const QList<PlacedLine> all = lines();
    QTextCursor c = edit.textCursor();
    c.setPosition(all.at(1).start + 1);
    edit.setTextCursor(c);
    QTest::keyClick(&edit, Qt::Key_PageDown);
    const QTextBlock block = edit.document()->firstBlock();
    const QTextLine line = block.layout()->lineForTextPosition(edit.textCursor().position());
    EXPECT_NEAR(block.layout()->position().y() + line.y(), all.at(1).rect.y() + edit.viewport()->height(),
                line.height() + 1);
    QTest::keyClick(&edit, Qt::Key_PageUp);
    EXPECT_LT(edit.textCursor().position(), all.at(2).start); // back in the first row
}

TEST_F(ExclusionTextLayoutTest, ALongTextReadBeforeItIsWhollyLaidOutIsWhereTheWholeLayoutPutsIt)
{
    QString paragraphs;
    for (int i = 0; i < 2000; ++i)
        paragraphs +=
            QStringLiteral("paragraph %1 of words that wrap onto a second row at this width\n").arg(i);
    edit.setPlainText(paragraphs);
    QTextDocument *doc = edit.document();

    // The size is read first: the top is laid out, the rest is not yet, and its height is guessed.
    // A caret put at the end (as a loaded note's is) does not lay out all the text either.
    const QSizeF guessed = layout->documentSize();
    ASSERT_TRUE(layout->isLayoutDue()) << "the whole text was laid out to answer its size";
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    edit.setTextCursor(end);
    ASSERT_TRUE(layout->isLayoutDue()) << "the whole text was laid out for a caret at its end";
    const QTextBlock last = doc->lastBlock().previous(); // the last paragraph with words
    layout->ensureLaidOutThrough(last.position());
    const QRectF early = layout->blockBoundingRect(last);
    const int hit = layout->hitTest(early.center(), Qt::FuzzyHit);

    // The whole text laid out in one go (a copy laid out from scratch) puts it at the same place.
    QTextEdit whole;
    whole.setFrameStyle(0);
    whole.resize(400, 400);
    whole.document()->setDefaultFont(doc->defaultFont());
    ExclusionTextLayout *wholeLayout = ExclusionTextLayout::install(whole.document(), whole.viewport());
    whole.setPlainText(paragraphs);
    wholeLayout->ensureLaidOut();
    const QTextBlock wholeLast = whole.document()->lastBlock().previous();
    EXPECT_EQ(early, wholeLayout->blockBoundingRect(wholeLast));
    EXPECT_GE(hit, last.position());
    EXPECT_LT(hit, last.position() + last.length());

    // The guess was of the right size, and the slices left for later reach the true height.
    const QSizeF exact = wholeLayout->documentSize();
    EXPECT_NEAR(guessed.height(), exact.height(), exact.height() * 0.1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !layout->isLayoutDue(); }, 60000));
    EXPECT_EQ(layout->documentSize(), exact);
    EXPECT_EQ(layout->blockBoundingRect(doc->lastBlock()),
              wholeLayout->blockBoundingRect(whole.document()->lastBlock()));
}

// A keystroke asks for a repaint of its own block, never of the text above it, and of the text
// below it only when that moved.
TEST_F(ExclusionTextLayoutTest, AnEditRepaintsItsOwnBlockAndTheTextItMoved)
{
    struct Case
    {
        const char *name;
        int paragraph;
        const char *typed;
        bool movesTheTextBelow;
    } cases[] = {
        {"a letter", 30, "s", false},
        {"a line break", 30, "\n", true},
        {"a letter in the last paragraph", 39, "s", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString paragraphs;
        for (int i = 0; i < 40; ++i)
            paragraphs += QStringLiteral("\nparagraph %1").arg(i);
        edit.setPlainText(paragraphs.mid(1));
        layout->ensureLaidOut();
        QTextDocument *doc = edit.document();
        const QTextBlock typedIn = doc->findBlockByNumber(c.paragraph);
        const qreal lineTop = typedIn.layout()->position().y();
        // Where the text below begins: the next paragraph, or the end of the text.
        const qreal nextTop = typedIn.next().isValid() ? typedIn.next().layout()->position().y()
                                                       : layout->documentSize().height();
        QList<QRectF> asked;
        const QMetaObject::Connection watching =
            QObject::connect(layout, &QAbstractTextDocumentLayout::update, [&](const QRectF &r) { asked << r; });

        QTextCursor typing(typedIn);
        typing.movePosition(QTextCursor::EndOfBlock);
        typing.insertText(QString::fromLatin1(c.typed));
        layout->ensureLaidOut();
        QObject::disconnect(watching);
        ASSERT_FALSE(asked.isEmpty());
        qreal lowest = 0;
        for (const QRectF &r : asked) {
            EXPECT_GE(r.top(), lineTop - 1) << r.top();
            EXPECT_LE(r.top(), lineTop + 1) << r.top();
            lowest = std::max(lowest, r.bottom());
        }
        if (c.movesTheTextBelow)
            EXPECT_GT(lowest, layout->documentSize().height()); // and the paper below
        else
            EXPECT_LE(lowest, nextTop + 1);
    }
}

namespace {
// Underlines the first word of a paragraph that ends with "!", as a spelling check marks a word
// when a key changes it.
class MarksTheFirstWordOnABang : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override
    {
        if (!text.endsWith(u'!'))
            return;
        QTextCharFormat mark;
        mark.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        setFormat(0, 5, mark);
    }
};
} // namespace

TEST_F(ExclusionTextLayoutTest, AKeyRepaintsFromTheRowItChangedAndAnEarlierRowOnlyWhenItsMarkChanged)
{
    struct Case
    {
        const char *name;
        int row; // the row of the first paragraph typed at the end of; -1: its last
        const char *typed;
        int firstRepainted; // the first row repainted; -1: the last
        int paragraph;
    } cases[] = {
        {"a letter at the end of the paragraph", -1, "s", -1, 0},
        {"a letter in a row in the middle", 3, "s", 3, 0},
        {"a key that marks a word in the first row", -1, "!", 0, 0},
        {"the same in the last paragraph", -1, "!", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString words;
        for (int i = 0; i < 60; ++i)
            words += QStringLiteral("word%1 ").arg(i % 10);
        edit.setPlainText(words + QStringLiteral("\n") + words);
        MarksTheFirstWordOnABang marks(edit.document());
        marks.rehighlight();
        layout->ensureLaidOut();
        QTextDocument *doc = edit.document();
        const QTextBlock typedIn = doc->findBlockByNumber(c.paragraph);
        const QTextLayout *tl = typedIn.layout();
        ASSERT_GT(tl->lineCount(), 5);
        const int row = c.row < 0 ? tl->lineCount() - 1 : c.row;
        const QTextLine line = tl->lineAt(row);
        // Before the row's last blank: the keys land in that row and the rows keep their breaks.
        QTextCursor typing(doc);
        typing.setPosition(typedIn.position() + line.textStart() + line.textLength() - (c.row < 0 ? 0 : 1));
        // A first key in the paragraph, which may repaint all of it; then the key of the case.
        typing.insertText(QStringLiteral("s"));
        layout->ensureLaidOut();
        const int firstRepainted = c.firstRepainted < 0 ? tl->lineCount() - 1 : c.firstRepainted;
        const qreal expectedTop = tl->position().y() + tl->lineAt(firstRepainted).y();
        QList<QRectF> asked;
        const QMetaObject::Connection watching = QObject::connect(
            layout, &QAbstractTextDocumentLayout::update, [&](const QRectF &r) { asked << r; });
        typing.insertText(QString::fromLatin1(c.typed));
        layout->ensureLaidOut();
        QObject::disconnect(watching);
        ASSERT_FALSE(asked.isEmpty());
        qreal top = asked.first().top();
        qreal bottom = 0;
        for (const QRectF &r : asked) {
            top = std::min(top, r.top());
            bottom = std::max(bottom, r.bottom());
        }
        EXPECT_NEAR(top, expectedTop, 1.0);
        // Nothing below the paragraph: the next one, or the paper below the text.
        EXPECT_LE(bottom, typedIn.next().isValid() ? typedIn.next().layout()->position().y()
                                                   : layout->documentSize().height());
        // The paragraph typed in keeps its shaped glyphs for its repaint; the other does not.
        EXPECT_TRUE(typedIn.layout()->cacheEnabled());
        EXPECT_FALSE((c.paragraph == 0 ? typedIn.next() : typedIn.previous()).layout()->cacheEnabled());
    }
}

TEST_F(ExclusionTextLayoutTest, AnEditAboveTextNotYetLaidOutLaysOutItsOwnRowsAndNotTheTextBetween)
{
    QString paragraphs;
    for (int i = 0; i < 2000; ++i)
        paragraphs +=
            QStringLiteral("paragraph %1 of words that wrap onto a second row at this width\n").arg(i);
    edit.setPlainText(paragraphs);
    QTextDocument *doc = edit.document();
    layout->ensureLaidOutTo(ExclusionTextLayout::EagerHeight);
    ASSERT_TRUE(layout->isLayoutDue());
    const int waiting = layout->firstDueBlock().blockNumber();
    ASSERT_GT(waiting, 10);

    // A word typed into the third paragraph, then the caret's block asked for (as the caret's
    // drawing asks): its rows are laid out, the text below it kept its place and its rows, and
    // what waits is still where the text's first pass had stopped.
    QTextCursor typing(doc->findBlockByNumber(2));
    typing.movePosition(QTextCursor::EndOfWord);
    typing.insertText(QStringLiteral("s"));
    layout->ensureLaidOutThrough(typing.position());
    EXPECT_EQ(layout->firstDueBlock().blockNumber(), waiting);

    // An edit inside what waits adds nothing to it; the text then laid out to its end is where a
    // layout of the whole text from scratch puts it.
    QTextCursor below(doc->findBlockByNumber(waiting + 100));
    below.insertText(QStringLiteral("more "));
    EXPECT_EQ(layout->firstDueBlock().blockNumber(), waiting);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !layout->isLayoutDue(); }, 60000));

    QTextEdit whole;
    whole.setFrameStyle(0);
    whole.resize(400, 400);
    whole.document()->setDefaultFont(doc->defaultFont());
    ExclusionTextLayout *wholeLayout = ExclusionTextLayout::install(whole.document(), whole.viewport());
    whole.setPlainText(doc->toPlainText());
    wholeLayout->ensureLaidOut();
    for (const int number : {2, waiting - 1, waiting, waiting + 100, doc->blockCount() - 1}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(layout->blockBoundingRect(doc->findBlockByNumber(number)),
                  wholeLayout->blockBoundingRect(whole.document()->findBlockByNumber(number)));
    }
    EXPECT_EQ(layout->documentSize(), wholeLayout->documentSize());
}
