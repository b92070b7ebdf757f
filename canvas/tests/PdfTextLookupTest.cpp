/*
 * Checks how points, searches and stored character ranges are matched to the text of a PDF. Each
 * test gets its own three-page book, written to a temporary directory and loaded before the test
 * body runs. Expected offsets are worked out from bookPageText and expected rectangles from Qt's
 * own selections, so no glyph coordinates are written down. Pages count from 0, which makes 2 the
 * last one.
 */
#include "PdfTextLookup.h"

#include "BookTestFiles.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PdfTextLookupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test works on a document
        // that did not load.
        ASSERT_TRUE(writeBook(dir.filePath("book.pdf"), 3));
        ASSERT_EQ(document.load(dir.filePath("book.pdf")), QPdfDocument::Error::None);
    }
    QRectF box(int page, int index)
    {
        return document.getSelectionAtIndex(page, index, 1).boundingRectangle();
    }

    // Declared before the document so that it is destroyed after it: the directory is removed once
    // the document is gone.
    QTemporaryDir dir;
    QPdfDocument document;
};

} // namespace

TEST_F(PdfTextLookupTest, ACaretIsFoundOnBesideBetweenAndAroundTheText)
{
    const QString text = bookPageText(1);
    // The offsets below are taken from bookPageText but used on the extracted text, so the two
    // must agree in length first.
    ASSERT_EQ(PdfTextLookup::textLength(document, 1), text.size());
    const int beta = int(text.indexOf("beta"));
    const QRectF b = box(1, beta);
    const QRectF line = document.getAllText(1).boundingRectangle();
    struct Case
    {
        const char *name;
        QPointF point;
        int caret;
    };
    // A caret is a gap between characters, so it runs from 0 to the text's size inclusive. Within
    // a character the nearer edge decides: 20% in from the left gives beta, 20% in from the right
    // gives beta + 1. Page y grows downwards, so 700 is below the text and 10 above it.
    const Case cases[] = {
        {"left half of a character", QPointF(b.left() + b.width() * 0.2, b.center().y()), beta},
        {"right half of a character", QPointF(b.right() - b.width() * 0.2, b.center().y()), beta + 1},
        {"left of the line", QPointF(line.left() - 40, line.center().y()), 0},
        {"right of the line", QPointF(line.right() + 40, line.center().y()), int(text.size())},
        {"below the text", QPointF(300, 700), int(text.size())},
        {"above the text", QPointF(300, 10), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdfTextLookup::caretAt(document, 1, c.point), c.caret);
    }
    EXPECT_EQ(PdfTextLookup::caretAt(document, 7, QPointF(100, 100)), 0) << "a page the book lacks";
}

TEST_F(PdfTextLookupTest, ASearchGoesOnThroughThePagesAndRoundOnce)
{
    using PdfHelperProtocol::FindAsk;
    const int gamma = int(bookPageText(0).indexOf("gamma"));
    struct Case
    {
        const char *name;
        FindAsk ask;
        int page, start;
    };
    // After the text come the page and character to start from, then whether to go backwards.
    // Starting at gamma + 5 on page 0 is just past the five-letter match, so the next hit is on
    // page 1; the same start on page 2 wraps to page 0.
    const Case cases[] = {
        {"on the page", {1, "GAMMA", 0, 0, false}, 0, gamma},
        {"after the match, on the next page", {1, "gamma", 0, gamma + 5, false}, 1, gamma},
        {"past the last page, round to the first", {1, "gamma", 2, gamma + 5, false}, 0, gamma},
        {"from before a page's start, the whole page", {1, "gamma", 1, -1, false}, 1, gamma},
        {"backwards before the match, to the previous page", {1, "gamma", 1, gamma - 1, true}, 0, gamma},
        {"backwards past the first page, round to the last", {1, "gamma", 0, gamma - 1, true}, 2, gamma},
        {"nowhere", {1, "delta", 1, 0, false}, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PdfHelperProtocol::FindAnswer found = PdfTextLookup::find(document, c.ask);
        EXPECT_EQ(found.page, c.page);
        // Page -1 means no match, and the other fields are then left unchecked.
        if (c.page >= 0) {
            EXPECT_EQ(found.start, c.start);
            EXPECT_EQ(found.end, c.start + 5);
            // Compared in lower case because the search ignores case: "GAMMA" finds "gamma".
            EXPECT_EQ(found.text.toLower(), c.ask.text.toLower());
            EXPECT_FALSE(found.bounds.isEmpty());
        }
    }
}

TEST_F(PdfTextLookupTest, StoredRangesAreBoundedInTheirPagesTextAndOthersAreNotInIt)
{
    const int length = int(bookPageText(1).size());
    const int beta = int(bookPageText(1).indexOf("beta"));
    // Each range is page, first character and length, not an end position.
    const PdfHelperProtocol::BoundsAsk ask{6,
                                           {
                                               {1, beta, 4},        // "beta"
                                               {1, beta, 4000},     // runs past the text: up to its end
                                               {1, length + 10, 3}, // starts past the text
                                               {3, 0, 4},           // a page the book lacks
                                           }};
    const PdfHelperProtocol::BoundsAnswer answer = PdfTextLookup::bounds(document, ask);
    EXPECT_EQ(answer.id, 6u);
    // Ranges that are not found still get an entry, so answers line up with the ranges asked for
    // by index.
    ASSERT_EQ(answer.ranges.size(), 4);
    ASSERT_TRUE(answer.ranges.at(0).inText);
    QRectF united;
    for (const QPolygonF &polygon : answer.ranges.at(0).bounds)
        united = united.united(polygon.boundingRect());
    EXPECT_EQ(united.toAlignedRect(),
              document.getSelectionAtIndex(1, beta, 4).boundingRectangle().toAlignedRect());
    EXPECT_TRUE(united.contains(box(1, beta + 1).center()));
    EXPECT_FALSE(united.contains(box(1, 0).center())) << "the bounds are of the range, not the line";
    EXPECT_TRUE(answer.ranges.at(1).inText);
    EXPECT_FALSE(answer.ranges.at(2).inText);
    EXPECT_TRUE(answer.ranges.at(2).bounds.isEmpty());
    EXPECT_FALSE(answer.ranges.at(3).inText);
}
