#include "RichTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "CharacterStamps.h"
#include "ExclusionTextLayout.h"
#include "FakeRichTextViewOwner.h"
#include "IconDelegate.h"
#include "MarginLabelText.h"
#include "PropertyList.h"

namespace {

// 2026-03-02 12:00 local time, as seconds since 2001-01-01 UTC.
double referenceSeconds(const QDate &date)
{
    return double(QDateTime(date, QTime(12, 0)).toSecsSinceEpoch() - 978307200);
}

class RichTextViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        edit.setFrameStyle(0);
        edit.resize(500, 600);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        edit.document()->setDefaultFont(font);
        edit.show(); // the text view gives the document its page width when shown
        view.resize(560, 600);
        view.setAltText(&edit);
        view.setCharacterStamps(&stamps);
        view.setCurrentNote(&owner);
        view.setHighlighter(false);
    }

    // Sets the text; paragraph k's characters get times[k] (all units of the paragraph).
    void setText(const QString &text, const QList<double> &times = {})
    {
        edit.setPlainText(text);
        stamps.seed(text.size(), 1000.0);
        int paragraph = 0;
        for (int i = 0; i < text.size(); ++i) {
            stamps.charTimecodes.set(i, paragraph < times.size() ? times.at(paragraph) : -1);
            if (text.at(i) == QLatin1Char('\n'))
                ++paragraph;
        }
        view.clearLineHeightCache();
    }

    QTextLine firstLineOfBlock(int n) const
    {
        const QTextBlock b = edit.document()->findBlockByNumber(n);
        return b.layout()->lineAt(0);
    }
    double blockTop(int n) const
    {
        const QTextBlock b = edit.document()->findBlockByNumber(n);
        return b.layout()->position().y() + b.layout()->lineAt(0).y();
    }

    // A page point on character i of a one-line paragraph (a little right of its left edge).
    QPointF pointAt(int i) const
    {
        const QTextBlock b = edit.document()->findBlock(i);
        const QString before = b.text().left(i - b.position());
        const double x = QFontMetricsF(edit.document()->defaultFont()).horizontalAdvance(before) + 2;
        return view.locationForCharacter(i) + QPointF(edit.document()->documentMargin() + x, 4);
    }

    QTextEdit edit;
    CharacterStamps stamps;
    FakeRichTextViewOwner owner;
    RichTextView view;
};

} // namespace

TEST(MarginLabelTextTest, RecordingTimeLabels)
{
    struct Case
    {
        double t;
        bool book;
        const char *expected;
    } cases[] = {
        {75.4, false, "01:15"}, {0.3, false, ""},  {-1, false, ""},     {-0.5, false, ""},
        {3661, false, "61:01"}, {4, true, "Pg 5"}, {0.0, true, "Pg 1"}, {-1, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(MarginLabelText::forRecordingTime(c.t, c.book), QString::fromLatin1(c.expected));
    }
    EXPECT_TRUE(MarginLabelText::wallClockTime(0).isEmpty());
    EXPECT_FALSE(
        MarginLabelText::wallClockTime(referenceSeconds(QDate(2026, 3, 2))).contains(QLatin1Char(' ')));
}

TEST_F(RichTextViewTest, MarginLabelsOnePerParagraphWithATime)
{
    setText(QStringLiteral("first line\nsecond\n\nfourth\nfifth"), {75.4, 0.3, 9, -1, 4});
    const QList<MarginLabel> labels = view.marginLabelsInRect(view.rect());
    ASSERT_EQ(labels.size(), 2); // 0.3 s, the empty paragraph and -1 draw nothing
    EXPECT_EQ(labels.at(0).text, QStringLiteral("01:15"));
    EXPECT_EQ(labels.at(0).character, 0);
    EXPECT_EQ(labels.at(1).text, QStringLiteral("00:04"));
    // Labels end 42 points from the left edge, level with their line.
    const double w = labels.at(0).box.width();
    EXPECT_DOUBLE_EQ(w, view.indent());
    EXPECT_LT(labels.at(0).box.x(), 42);
    const ParagraphEntry &e = view.drawingParagraphCache().at(labels.at(1).entry);
    EXPECT_DOUBLE_EQ(labels.at(1).box.y(), e.lineRect.y() + 4 + (e.lineRect.height() - 22) / 2);

    view.setBookMode(true);
    const QList<MarginLabel> pages = view.marginLabelsInRect(view.rect());
    ASSERT_EQ(pages.size(), 3); // 0.3 is page index 0 in a book note
    EXPECT_EQ(pages.at(1).text, QStringLiteral("Pg 1"));
    EXPECT_EQ(pages.at(2).text, QStringLiteral("Pg 5"));
    // A label wider than the column starts at x = 1.
    stamps.charTimecodes.set(0, 123456789);
    EXPECT_DOUBLE_EQ(view.marginLabelsInRect(view.rect()).at(0).box.x(), 1.0);
}

TEST_F(RichTextViewTest, LabelBoxHeightFollowsTheLineHeight)
{
    struct Case
    {
        int pixelSize;
        double expected;
    } cases[] = {{6, 16.0}, {16, -1}, {40, 22.0}}; // -1: the line's own height
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pixelSize);
        QFont f = edit.document()->defaultFont();
        f.setPixelSize(c.pixelSize);
        edit.document()->setDefaultFont(f);
        setText(QStringLiteral("words"), {10});
        const QList<MarginLabel> labels = view.marginLabelsInRect(view.rect());
        ASSERT_EQ(labels.size(), 1);
        const double lineHeight = view.drawingParagraphCache().at(0).lineHeight;
        EXPECT_DOUBLE_EQ(labels.at(0).height, c.expected < 0 ? lineHeight : c.expected);
    }
}

TEST_F(RichTextViewTest, WallClockLabelsShowTheDateOnlyWhenTheDayChanges)
{
    // A paragraph of one character is no earlier paragraph for the comparison.
    setText(QStringLiteral("alpha\nbeta\ngamma\ndelta\ne\nzeta"));
    const double day1 = referenceSeconds(QDate(2026, 3, 2));
    const double day2 = referenceSeconds(QDate(2026, 3, 3));
    const QList<double> days = {day1, day1, day1, day2, day1, day1};
    int paragraph = 0;
    for (int i = 0; i < stamps.count(); ++i) {
        stamps.systemTimecodes.set(i, days.at(paragraph));
        if (view.text().at(i) == QLatin1Char('\n'))
            ++paragraph;
    }
    view.setShowSystemTime(true);
    const QList<MarginLabel> labels = view.marginLabelsInRect(view.rect());
    ASSERT_EQ(labels.size(), 6);
    QList<bool> withDate;
    for (const MarginLabel &l : labels)
        withDate << !l.date.isEmpty();
    EXPECT_EQ(withDate, (QList<bool>{true, false, false, true, true, true}));
    EXPECT_DOUBLE_EQ(labels.at(0).dateBox.top(), labels.at(0).box.top() - 10);
}

namespace {
class FakeIconDelegate : public IconDelegate
{
public:
    struct Call
    {
        int urlIndex;
        QPointF point;
        double height;
        QString family;
    };
    QList<Call> calls;
    QImage iconForPage(int) override { return {}; }
    QString toolTipForPage(int page) override { return QStringLiteral("page %1").arg(page); }
    void renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(QPainter &,
                                                                 const UniversalTimecode &timecode,
                                                                 const QPointF &atPoint, double lineHeight,
                                                                 const QFont &font, const QFont &) override
    {
        calls << Call{timecode.urlIndex, atPoint, lineHeight, font.family()};
    }
};
} // namespace

TEST_F(RichTextViewTest, UniversalLabelsAreDrawnByTheIconDelegate)
{
    setText(QStringLiteral("alpha\nbeta\ngamma"), {5, 6, 7});
    FakeIconDelegate delegate;
    view.setIconDelegate(&delegate);
    view.setUniversalMode(true);
    stamps.universalTCs.clear();
    for (int i = 0; i < 8; ++i) { // the third paragraph has no record: no label
        UniversalTimecode u;
        u.setUrlIndex(i);
        stamps.universalTCs << u;
    }
    view.grab();
    ASSERT_EQ(delegate.calls.size(), 2);
    EXPECT_EQ(delegate.calls.at(1).urlIndex, 6);
    EXPECT_EQ(delegate.calls.at(1).point, QPointF(2.0, view.drawingParagraphCache().at(1).lineRect.y()));
    EXPECT_EQ(delegate.calls.at(1).family, view.marginFont().family());

    // The label's tool tip names the page of its line.
    const double lineY = view.drawingParagraphCache().at(1).lineRect.y();
    EXPECT_EQ(view.marginToolTipAt(QPointF(8, lineY + 4)), QStringLiteral("page 6"));
    EXPECT_TRUE(view.marginToolTipAt(QPointF(200, lineY + 4)).isEmpty()) << "outside the margin";

    // Wall-clock labels take precedence over the delegate.
    delegate.calls.clear();
    view.setShowSystemTime(true);
    view.grab();
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(RichTextViewTest, TextLongerThanItsStampsDrawsNoLabels)
{
    setText(QStringLiteral("alpha\nbeta"), {5, 6});
    stamps.remove(0, 1);
    EXPECT_TRUE(view.marginLabelsInRect(view.rect()).isEmpty());
}

TEST_F(RichTextViewTest, OriginForLineFollowsTheCacheAndExtrapolates)
{
    setText(QString());
    EXPECT_EQ(view.originForLine(7), 7 * 22);
    EXPECT_DOUBLE_EQ(view.textHeight(), 500);
    EXPECT_DOUBLE_EQ(view.viewableTextHeight(), 500);

    setText(QStringLiteral("one\ntwo\nthree"));
    const double spacing = blockTop(2) - blockTop(1);
    EXPECT_DOUBLE_EQ(view.originForLine(0), view.margin());
    EXPECT_DOUBLE_EQ(view.originForLine(1), view.margin() + blockTop(0));
    EXPECT_DOUBLE_EQ(view.originForLine(3), view.margin() + blockTop(2));
    const double bottom = view.originForLine(4); // bottom of the last line
    EXPECT_DOUBLE_EQ(bottom, view.margin() + blockTop(2) + firstLineOfBlock(2).rect().height());
    EXPECT_NEAR(view.originForLine(7), bottom + (bottom - view.originForLine(3)) * 2, 1e-9);
    EXPECT_GT(spacing, 0);
    EXPECT_DOUBLE_EQ(view.defaultLineHeight(), 22);
}

// The paper's rules of a rectangle far down start at the line lineAtOrAbove names: the last one
// above the rectangle, found without laying out more than the text down to it.
TEST_F(RichTextViewTest, LineAtOrAboveIsTheLastLineAboveThePoint)
{
    ExclusionTextLayout *layout = ExclusionTextLayout::install(edit.document(), edit.viewport());
    setText(
        QStringLiteral("words that wrap once the text is narrow enough for them to wrap\n").repeated(2000));
    const double middle = view.originForLine(1500);
    for (const double y : {-5.0, view.margin(), middle - 1, middle, middle + 1}) {
        SCOPED_TRACE(y);
        const int n = view.lineAtOrAbove(y);
        if (n > 0)
            EXPECT_LT(view.originForLine(n), y);
        else
            EXPECT_GE(view.originForLine(1), y);
        EXPECT_GE(view.originForLine(n + 1), y);
    }
    EXPECT_TRUE(layout->isLayoutDue()) << "the text below the point waits";
}

// The paper's rules begin above the text (the paper's offset is negative), so painting the page's
// top asks for the line above a point above the text: that needs the text's first lines only, at
// the first paint of a long note and after every edit.
TEST_F(RichTextViewTest, TheLineAboveAPointAboveTheTextNeedsOnlyTheFirstLines)
{
    ExclusionTextLayout *layout = ExclusionTextLayout::install(edit.document(), edit.viewport());
    setText(
        QStringLiteral("words that wrap once the text is narrow enough for them to wrap\n").repeated(2000));
    EXPECT_EQ(view.lineAtOrAbove(-20), 0);
    EXPECT_TRUE(layout->isLayoutDue()) << "the text below the first screen waits";
    EXPECT_LT(view.drawingParagraphCache().size(), 100);

    layout->ensureLaidOut();
    view.fillLineHeightCache();
    QTextCursor typing(edit.document());
    typing.insertText(QStringLiteral("x"));
    view.replaceRange({0, 0}, QString());
    EXPECT_EQ(view.lineAtOrAbove(-20), 0);
    EXPECT_LT(view.drawingParagraphCache().size(), 100) << "the caches below the top wait for a reader";
}

// A key that makes a paragraph far down a long text take another line moves every line below it;
// the paper's rules of the lines on screen then need the lines just below the edit, and the text
// further down stays due until it is read (here: the second half of the text).
TEST_F(RichTextViewTest, ALineWrappingFarDownLaysOutOnlyTheLinesReadBelowIt)
{
    ExclusionTextLayout *layout = ExclusionTextLayout::install(edit.document(), edit.viewport());
    setText(
        QStringLiteral("words that wrap once the text is narrow enough for them to wrap\n").repeated(2000));
    layout->ensureLaidOut();
    view.fillLineHeightCache();
    const QTextBlock middle = edit.document()->findBlockByNumber(1000);
    const int line = view.lineAtOrAbove(view.locationForCharacter(middle.position()).y()) + 5;
    const double lastTop = view.drawingLineHeightCache().constLast();

    QTextCursor typing(edit.document());
    typing.setPosition(middle.position() + 3);
    typing.insertText(QStringLiteral("more words for another line ").repeated(3));
    view.replaceRange({middle.position() + 3, 0}, QString());
    EXPECT_GT(view.originForLine(line), view.locationForCharacter(middle.position()).y());
    EXPECT_TRUE(layout->isLayoutDue()) << "the text below the lines read waits";
    EXPECT_LT(layout->firstDueBlock().layout()->position().y(), lastTop * 3 / 4);
}

// After an edit anywhere, with the caches reaching part of the text or all of it, the caches read
// on from what the edit left give the same lines and paragraphs as caches filled afresh.
TEST_F(RichTextViewTest, LineCachesAfterAnEditMatchAFreshFill)
{
    struct Case
    {
        const char *name;
        int paragraph;      // where the edit is: this paragraph's start (-1: the end of the text)
        int offset;         // units into it
        int removed;        // units removed there
        const char *insert; // then put in
        bool bigger;        // the edited paragraph's first word set larger instead
    } cases[] = {
        {"a word in the first paragraph", 0, 3, 0, "more words ", false},
        {"a word in the middle", 20, 5, 0, "x", false},
        {"a new paragraph in the middle", 20, 5, 0, "\n", false},
        {"two paragraphs joined", 20, -1, 1, "", false},
        {"a paragraph's text removed", 30, 0, 40, "", false},
        {"a line that wraps", 31, 0, 0, "long words that make the paragraph take another line ", false},
        {"a larger font", 25, 0, 0, "", true},
        {"the last paragraph", 39, 2, 0, "y", false},
        {"text added at the end", -1, 0, 0, "\nthe end", false},
    };
    ExclusionTextLayout::install(edit.document(), edit.viewport());
    QString text;
    for (int p = 0; p < 40; ++p)
        text += QStringLiteral("paragraph %1 ").arg(p).repeated(p % 3 == 0 ? 12 : 1) + QLatin1Char('\n');
    text.chop(1);
    for (const Case &c : cases) {
        for (const bool partly : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (partly ? ", caches down to the middle" : ", caches whole"));
            setText(text);
            if (partly)
                view.fillDrawingLineHeightCacheTo(200);
            else
                view.fillLineHeightCache();
            ASSERT_FALSE(view.drawingParagraphCache().isEmpty());

            QTextDocument *doc = edit.document();
            const QTextBlock block = c.paragraph < 0 ? doc->lastBlock() : doc->findBlockByNumber(c.paragraph);
            int at = c.paragraph < 0 ? block.position() + block.length() - 1 : block.position() + c.offset;
            if (c.offset < 0)
                at = block.position() - 1; // the line break before the paragraph
            QTextCursor cursor(doc);
            cursor.setPosition(at);
            cursor.setPosition(at + c.removed, QTextCursor::KeepAnchor);
            if (c.bigger) {
                cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
                QTextCharFormat big;
                big.setFontPointSize(40);
                cursor.mergeCharFormat(big);
            } else {
                cursor.insertText(QString::fromLatin1(c.insert));
            }
            view.replaceRange({at, 0}, QString());

            view.fillLineHeightCache();
            const QList<double> tops = view.drawingLineHeightCache();
            const QList<ParagraphEntry> paragraphs = view.drawingParagraphCache();
            view.clearLineHeightCache();
            view.fillLineHeightCache();
            EXPECT_EQ(tops, view.drawingLineHeightCache());
            ASSERT_EQ(paragraphs.size(), view.drawingParagraphCache().size());
            for (qsizetype i = 0; i < paragraphs.size(); ++i)
                EXPECT_EQ(paragraphs.at(i).toString(), view.drawingParagraphCache().at(i).toString()) << i;
        }
    }
}

// After an edit the page view repaints the column of its margin labels and nothing else: the text
// view repaints the text that changed, and a repaint of the whole page would draw everything under
// it (the paper, its rules) again at every key.
namespace {
// Gathers the region of every paint event of the widget it watches.
class PaintSpy : public QObject
{
public:
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};
} // namespace

TEST_F(RichTextViewTest, AnEditRepaintsOnlyTheLabelsItMayChange)
{
    PaintSpy spy;
    struct Case
    {
        const char *name;
        const char *typed;
        bool labelsBelowMove;
    } cases[] = {
        {"a letter: the paragraph's own label", "x", false},
        {"a line break: every label below moves", "\n", true},
    };
    setText(QStringLiteral("a paragraph of the lecture\n").repeated(30), {1, 2, 3, 4});
    view.processText(); // as the page does once a note is read
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 60000));
    QCoreApplication::processEvents(); // the first paint
    view.installEventFilter(&spy);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spy.painted = QRegion();
        const double labelTop = view.margin() + blockTop(2);
        QTextCursor typing(edit.document()->findBlockByNumber(2));
        typing.insertText(QString::fromLatin1(c.typed));
        stamps.insertRun(typing.position() - 1, 1, 2, 1000, 0, {});
        view.replaceRange({typing.position() - 1, 0}, QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.painted.isEmpty(); }, 60000));
        const QRect painted = spy.painted.boundingRect();
        EXPECT_LE(painted.right(), 60);
        EXPECT_LE(painted.top(), labelTop - 20);
        if (c.labelsBelowMove)
            EXPECT_GE(painted.bottom(), view.visibleRegion().boundingRect().bottom());
        else
            EXPECT_LT(painted.bottom(), view.margin() + blockTop(6));
    }
}

// On the page the text view lies over the page view, beginning just inside the label column: the
// column's repaint after an edit stops at the text view, which would otherwise draw every line
// that a strip of it down the page crosses.
TEST_F(RichTextViewTest, AnEditRepaintsTheLabelColumnUpToTheTextViewOnly)
{
    PaintSpy labels, text;
    QWidget page;
    page.resize(560, 600);
    view.setParent(&page);
    edit.setParent(&page);
    edit.setGeometry(58, 0, 500, 600);
    // Transparent, as on the page: the labels and the paper show through it.
    edit.viewport()->setAutoFillBackground(false);
    QPalette clear = edit.palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    edit.setPalette(clear);
    const auto unparent = qScopeGuard([&] {
        view.setParent(nullptr);
        edit.setParent(nullptr);
    });
    setText(QStringLiteral("a paragraph of the lecture\n").repeated(30), {1, 2, 3, 4});
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, 60000));
    QCoreApplication::processEvents(); // the first paint
    view.installEventFilter(&labels);
    edit.viewport()->installEventFilter(&text);

    // The note tells the page view of an edit whose text the text view has already repainted.
    view.replaceRange({40, 0}, QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !labels.painted.isEmpty(); }, 60000));
    EXPECT_GE(labels.painted.boundingRect().right(), 48);
    EXPECT_LT(labels.painted.boundingRect().right(), 58);
    EXPECT_TRUE(text.painted.isEmpty()) << text.painted.boundingRect().height();
}

// A new width (or font) lays every line out again without editing the text: the caches read the
// lines afresh.
TEST_F(RichTextViewTest, LineCachesFollowANewWidthAndFont)
{
    ExclusionTextLayout::install(edit.document(), edit.viewport());
    setText(QStringLiteral("words that wrap once the text is narrow enough for them to wrap\n").repeated(8));
    view.fillLineHeightCache();
    const qsizetype wide = view.drawingLineHeightCache().size();

    edit.resize(200, edit.height());
    view.fillLineHeightCache();
    EXPECT_GT(view.drawingLineHeightCache().size(), wide);
    const QList<double> narrow = view.drawingLineHeightCache();
    view.clearLineHeightCache();
    view.fillLineHeightCache();
    EXPECT_EQ(narrow, view.drawingLineHeightCache());

    QFont larger = edit.document()->defaultFont();
    larger.setPixelSize(30);
    edit.document()->setDefaultFont(larger);
    EXPECT_GT(view.originForLine(int(narrow.size()) - 1), narrow.last());
}

TEST_F(RichTextViewTest, GeometryAnswersInPageCoordinates)
{
    setText(QStringLiteral("first words\n\nthird line"));
    const double x0 = view.margin() + view.indent();
    EXPECT_EQ(view.locationForCharacter(13), QPointF(x0, view.margin() + blockTop(2)));
    EXPECT_EQ(view.locationForBottomOfCharacter(0),
              QPointF(x0, view.margin() + blockTop(0) + firstLineOfBlock(0).rect().height()));
    const double y2 = view.margin() + blockTop(2) + 4;
    // A click in the label column touches the first character of that line.
    EXPECT_EQ(view.touchesAWord(QPointF(10, y2)), (CharacterRange{13, 1}));
    // An empty line is a line break: no word.
    EXPECT_EQ(view.touchesAWord(QPointF(x0 + 5, view.margin() + blockTop(1) + 4)).length, 0);
    for (double x : {0.0, 30.0, 70.0, 200.0, 900.0}) {
        for (double y : {0.0, 12.0, y2, 400.0})
            EXPECT_EQ(view.closestEOLCharacter(QPointF(x, y)), view.closestCharacter(QPointF(x, y)));
    }
    view.setDisableTextSizing(true);
    EXPECT_EQ(view.locationForCharacter(13), QPointF(x0, view.margin()));
    EXPECT_DOUBLE_EQ(view.offsetForIndex(13), view.margin());

    setText(QString());
    view.setDisableTextSizing(false);
    EXPECT_EQ(view.touchesAWord(QPointF(100, 20)), (CharacterRange{0, 0}));
    EXPECT_FALSE(view.checkForWordTouch(QPointF(100, 20)));
}

TEST_F(RichTextViewTest, FindWrapsAroundInBothDirections)
{
    setText(QStringLiteral("Cat dog cat bird"));
    EXPECT_EQ(view.searchForString(QStringLiteral("cat")), (CharacterRange{0, 3}));
    EXPECT_EQ(view.searchForNext(QStringLiteral("cat")), (CharacterRange{8, 3}));
    EXPECT_EQ(view.searchForNext(QStringLiteral("CAT")), (CharacterRange{0, 3})); // wraps to the start
    EXPECT_EQ(view.searchForPrev(QStringLiteral("cat")), (CharacterRange{8, 3})); // from the start: last one
    EXPECT_EQ(view.searchForPrev(QStringLiteral("cat")), (CharacterRange{0, 3}));
    // Not found: the selection stays and the answer has no length.
    EXPECT_EQ(view.searchForNext(QStringLiteral("fish")).length, 0);
    EXPECT_EQ(view.selectedText(), (CharacterRange{0, 3}));
}

TEST_F(RichTextViewTest, SelectAllInTypingModeGoesToTheEditableText)
{
    setText(QStringLiteral("abc"));
    view.selectAll();
    EXPECT_EQ(view.selectedText(), (CharacterRange{0, 3}));
    view.clearSelection();
    view.setMarginOnly(true);
    view.selectAll();
    EXPECT_EQ(owner.selectAllCalls, 1);
    EXPECT_EQ(view.selectedText().length, 0);
}

TEST_F(RichTextViewTest, CopyWritesEachUnitWithItsUniversalRecord)
{
    setText(QStringLiteral("ab\ncd"));
    stamps.universalMode = true;
    stamps.universalTCs.clear();
    for (int i = 0; i < 5; ++i) {
        UniversalTimecode u;
        u.setUrlIndex(i);
        u.setTimecode(0.5 * i);
        u.setAudiotimecode(10 + i);
        stamps.universalTCs << u;
    }
    view.setSelectedText({1, 3});
    view.copy();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->text(), QStringLiteral("b\nc"));
    const auto plist = PropertyList::fromXml(mime->data(RichTextView::PasteboardType));
    ASSERT_TRUE(plist.has_value());
    const QVariantList entries = plist->toList();
    ASSERT_EQ(entries.size(), 3);
    const QVariantMap second = entries.at(1).toMap();
    EXPECT_EQ(second.value(QStringLiteral("c")).toString(), QStringLiteral("\n"));
    EXPECT_EQ(second.value(QStringLiteral("urlIndex")).toInt(), 2);
    EXPECT_DOUBLE_EQ(second.value(QStringLiteral("audiotimecode")).toDouble(), 12);

    // Outside universal notes the universal array can be shorter than the text: the missing
    // units get the empty record instead of a read past the array.
    stamps.universalTCs.resize(2);
    const QVariantList shortened = view.textWithLinks({0, 5});
    ASSERT_EQ(shortened.size(), 5);
    EXPECT_EQ(shortened.at(4).toMap().value(QStringLiteral("urlIndex")).toInt(), -1);
    EXPECT_EQ(shortened.at(4).toMap().value(QStringLiteral("c")).toString(), QStringLiteral("d"));
    EXPECT_TRUE(view.textWithLinks({3, 0}).isEmpty());
}

TEST_F(RichTextViewTest, PlaybackHighlightColoursOnlyTheLookOfTheWord)
{
    setText(QStringLiteral("one two three"));
    edit.document()->setModified(false);
    view.setHighlight({5, 1});
    EXPECT_EQ(view.highlight(), (CharacterRange{4, 3}));
    ASSERT_EQ(edit.extraSelections().size(), 1);
    EXPECT_EQ(edit.extraSelections().at(0).cursor.selectedText(), QStringLiteral("two"));
    EXPECT_EQ(edit.extraSelections().at(0).format.foreground().color(), QColor(0, 0, 255));
    EXPECT_FALSE(edit.document()->isModified());

    // The word is edited while coloured; clearing the colour keeps the edit.
    QTextCursor c(edit.document());
    c.setPosition(4);
    c.setPosition(7, QTextCursor::KeepAnchor);
    c.insertText(QStringLiteral("TWO"));
    view.setHighlight({0, 0});
    EXPECT_EQ(view.text(), QStringLiteral("one TWO three"));
    EXPECT_TRUE(edit.extraSelections().isEmpty());
    EXPECT_EQ(view.highlight(), (CharacterRange{0, 0}));
}

TEST_F(RichTextViewTest, AOneWordTextIsNeverColoured)
{
    setText(QStringLiteral("lonely"));
    view.setHighlight({2, 1});
    EXPECT_TRUE(edit.extraSelections().isEmpty());
    view.setHighlight({99, 1}); // past the end: only clears
    EXPECT_EQ(view.highlight(), (CharacterRange{0, 0}));
}

TEST_F(RichTextViewTest, ClickOnAWordSeeksAndHoldingJumpsBack)
{
    setText(QStringLiteral("alpha beta\n\ngamma"), {15.5});
    const QPointF onBeta = pointAt(7);
    const int beta = view.touchesAWord(onBeta).location;
    EXPECT_EQ(beta, 7);
    EXPECT_TRUE(view.checkForWordTouch(onBeta));
    ASSERT_EQ(owner.seeks.size(), 1);
    EXPECT_EQ(owner.seeks.at(0), std::make_pair(beta, 0.0));
    EXPECT_EQ(view.highlight(), view.wordRangeForCharacter(beta));

    // Press and hold: the press seeks, the timer seeks 10 s earlier.
    owner.seeks.clear();
    view.show();
    QTest::mousePress(&view, Qt::LeftButton, {}, (onBeta - QPointF(0, 4)).toPoint());
    EXPECT_TRUE(view.jumpBackPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.seeks.size() == 2; }, 60000));
    EXPECT_DOUBLE_EQ(owner.seeks.at(1).second, -10.0);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, (onBeta - QPointF(0, 4)).toPoint());
    EXPECT_EQ(owner.seeks.size(), 2); // nothing more on release

    // A click on the empty line seeks nothing and is offered to the ink and photos.
    owner.seeks.clear();
    const QPoint onEmpty = (view.locationForCharacter(11) + QPointF(40, 2)).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, {}, onEmpty);
    EXPECT_TRUE(owner.seeks.isEmpty());
    EXPECT_FALSE(owner.touches.isEmpty());
}

TEST_F(RichTextViewTest, HighlighterStrokeMarksWholeWordsFromTheSnapshot)
{
    setText(QStringLiteral("alpha beta gamma delta"));
    stamps.highlighting.update(0, [](int &f) { f |= CharacterStamps::BoldFlag; });
    view.setHighlighter(true);
    auto at = [&](int i) { return pointAt(i); };
    view.handleMarginTouch(at(1));   // snapshot, start on "alpha"
    view.updateHighlighting(at(12)); // over "beta" to "gamma"
    auto marked = [&] {
        QString m;
        for (int f : stamps.highlighting)
            m += (f & 0xff) ? QLatin1Char('x') : QLatin1Char('.');
        return m;
    };
    EXPECT_EQ(marked(), QStringLiteral("xxxxxxxxxxxxxxxx......"));
    view.updateHighlighting(at(7)); // dragged back over "beta"
    EXPECT_EQ(marked(), QStringLiteral("xxxxxxxxxx............"));
    EXPECT_EQ(stamps.highlighting[0] & CharacterStamps::BoldFlag, CharacterStamps::BoldFlag);
    view.stopHighlighting(at(7));
    ASSERT_EQ(owner.changes.size(), 1);
    const TextChange &change = owner.changes.at(0);
    EXPECT_EQ(change.location(), 0);
    QList<int> before(10, 0);
    before[0] = CharacterStamps::BoldFlag;
    EXPECT_EQ(change.replacedHighlighting(), before);
    EXPECT_EQ(change.withHighlighting(), stamps.highlighting.mid(0, 10));
    EXPECT_EQ(change.replaced().toPlainText(), QStringLiteral("alpha beta"));
    // The backgrounds follow the marks.
    QTextCursor c(edit.document());
    c.setPosition(2);
    EXPECT_TRUE(c.charFormat().hasProperty(QTextFormat::BackgroundBrush));
    c.setPosition(14);
    EXPECT_FALSE(c.charFormat().hasProperty(QTextFormat::BackgroundBrush));

    // A stroke starting on a marked character removes marks, the whole word at each end of its
    // range, and its undo step covers every mark it changed.
    owner.changes.clear();
    view.handleMarginTouch(at(8));
    view.stopHighlighting(at(8));
    EXPECT_EQ(marked(), QStringLiteral("xxxxxx................"));
    ASSERT_EQ(owner.changes.size(), 1);
    EXPECT_EQ(owner.changes.at(0).location(), 6);
    EXPECT_EQ(owner.changes.at(0).replacedHighlighting(), QList<int>(4, 1));
}

TEST_F(RichTextViewTest, HighlightSelectedTogglesMarksOfTheSelection)
{
    setText(QStringLiteral("alpha beta"));
    owner.selection = {6, 4};
    view.highlightSelected();
    EXPECT_EQ(stamps.highlighting.mid(5), (QList<int>{0, 1, 1, 1, 1}));
    EXPECT_EQ(owner.selection.length, 0); // cleared
    ASSERT_EQ(owner.changes.size(), 1);
    EXPECT_EQ(owner.changes.at(0).replacedHighlighting(), QList<int>(4, 0));

    stamps.highlighting.set(5, 1);
    owner.selection = {6, 2};
    view.highlightSelected(); // first character marked: removes, with the one before
    EXPECT_EQ(stamps.highlighting.mid(5), (QList<int>{0, 0, 0, 0, 1}));
    EXPECT_EQ(owner.changes.at(1).location(), 5);
}
