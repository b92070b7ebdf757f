/*
 * Tests the paper book's page counter, both alone and joined to a note. The tests of the pane
 * alone drive its page field, its back and forward segments, its title and its layout. The
 * PaperBook fixture registers a factory, makes a note and hands it the pane the factory built, so
 * that tests can follow time and title between the two. Page and time stay one apart: page 1 is
 * time 0, and page 0 is time -1, no page.
 */
#include "FakePDFView.h"

#include "KVQNote.h"
#include "NoteKindFlags.h"
#include "NotePanes.h"
#include "PaneFactory.h"
#include "TestFiles.h"
#include "UISegmentedControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

KVQNoteRequest paperBook()
{
    KVQNoteRequest request;
    request.offlineBook = true;
    return request;
}

// Clicks a segment of the back/forward control as the user does.
void clickSegment(FakePDFView &pane, int segment)
{
    // Segment 0 is back and 1 is forward; the index relies on findChildren returning the buttons
    // in that order.
    const QList<QToolButton *> buttons = pane.directions()->findChildren<QToolButton *>();
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons.at(segment), Qt::LeftButton);
}

// A paper-book note with the counter the application's factory makes, handed to the note as its
// window hands it; the factory is registered for the test.
struct PaperBook
{
    PaperBook()
    {
        KVQNote::setPaneFactory(&factory);
        note = std::make_unique<KVQNote>(paperBook());
        attach();
    }
    // The note goes while the factory is still registered. The registration is then cleared before
    // the factory member is destroyed, so that no pointer to it stays behind.
    ~PaperBook()
    {
        note.reset();
        KVQNote::setPaneFactory(nullptr);
    }
    // A function of its own because ASSERT_TRUE returns from the function it stands in, which a
    // constructor does not allow.
    void attach()
    {
        pane = dynamic_cast<FakePDFView *>(factory.makePane(*note, NotePaneKind::PageCounter));
        ASSERT_TRUE(pane);
        note->setPageCounterPane(pane);
    }

    PaneFactory factory;
    std::unique_ptr<KVQNote> note;
    // Becomes null when the pane is destroyed, so a test can see that the note took its pane with
    // it.
    QPointer<FakePDFView> pane;
};

// One row of the page field: a time set by the note (typed empty) or a page typed by the user and
// ended with Return, and what the field then shows.
struct PageFieldCase
{
    const char *name;
    double setTime;
    const char *typed;
    const char *shows;
    // The time the pane reports afterwards, one less than the page in shows.
    double time;
};

class PageFieldTest : public ::testing::TestWithParam<PageFieldCase>
{
};

} // namespace

TEST_P(PageFieldTest, ShowsAWholePage)
{
    const PageFieldCase &c = GetParam();
    FakePDFView pane;
    pane.show();
    // An empty typed text selects the setTime path; otherwise setTime is not used.
    if (*c.typed) {
        pane.currentPage()->setFocus();
        // A new counter already shows "1"; without the selection the typed digits would be added
        // to it.
        pane.currentPage()->selectAll();
        QTest::keyClicks(pane.currentPage(), QString::fromLatin1(c.typed));
        QTest::keyClick(pane.currentPage(), Qt::Key_Return);
    } else {
        pane.setCurrentTime(c.setTime);
    }
    EXPECT_EQ(pane.currentPage()->text(), QLatin1String(c.shows));
    EXPECT_EQ(pane.currentTime(), c.time);
}

// The two ways in differ at the low end: time -5 shows page 0, but a typed "-5" or "abc" becomes
// page 1. Time 2.6 shows page 3 and reads back as 2, because the time is taken from the text.
INSTANTIATE_TEST_SUITE_P(
    FakePDFViewTest, PageFieldTest,
    ::testing::Values(PageFieldCase{"Time41", 41, "", "42", 41}, PageFieldCase{"TimeMinus5", -5, "", "0", -1},
                      PageFieldCase{"NoTime", -1, "", "0", -1}, PageFieldCase{"Fraction", 2.6, "", "3", 2},
                      PageFieldCase{"NotANumber", std::nan(""), "", "0", -1},
                      PageFieldCase{"BeyondTheLastPage", 1e300, "", "999999", 999998},
                      PageFieldCase{"Typed42", 0, "42", "42", 41}, PageFieldCase{"TypedZero", 0, "0", "1", 0},
                      PageFieldCase{"TypedNegative", 0, "-5", "1", 0},
                      PageFieldCase{"TypedLetters", 0, "abc", "1", 0},
                      PageFieldCase{"TypedFraction", 0, "7.9", "7", 6},
                      PageFieldCase{"TypedComma", 0, "7,9", "7", 6},
                      PageFieldCase{"TypedTrailingText", 0, "12b", "12", 11},
                      PageFieldCase{"TypedTooMany", 0, "123456789012", "999999", 999998}),
    [](const ::testing::TestParamInfo<PageFieldCase> &row) { return std::string(row.param.name); });

TEST(FakePDFViewTest, ANewCounterShowsItsLabelsAndPageOne)
{
    FakePDFView pane;
    EXPECT_EQ(pane.sourceLabel()->text(), QStringLiteral("Source:"));
    EXPECT_EQ(pane.pageLabel()->text(), QStringLiteral("Pg:"));
    EXPECT_EQ(pane.source()->placeholderText(), QStringLiteral("Book Title"));
    EXPECT_EQ(pane.title(), QString());
    EXPECT_EQ(pane.currentPage()->text(), QStringLiteral("1"));
    EXPECT_EQ(pane.currentTime(), 0);
    EXPECT_EQ(pane.directions()->toolTipForSegment(0), QStringLiteral("Back one page"));
    EXPECT_EQ(pane.directions()->toolTipForSegment(1), QStringLiteral("Forward one page"));
    // -1 means that no segment is selected.
    EXPECT_EQ(pane.directions()->selectedSegment(), -1);
}

TEST(FakePDFViewTest, SegmentsStepOnePageAndStopAtPageZero)
{
    FakePDFView pane;
    pane.show();
    clickSegment(pane, 1);
    EXPECT_EQ(pane.currentPage()->text(), QStringLiteral("2"));
    EXPECT_EQ(pane.currentTime(), 1);
    EXPECT_EQ(pane.directions()->selectedSegment(), -1) << "the segments act as push buttons";
    // From page 2, two steps back lead to page 0; the third, below, must leave it there.
    clickSegment(pane, 0);
    clickSegment(pane, 0);
    EXPECT_EQ(pane.currentPage()->text(), QStringLiteral("0"));
    EXPECT_EQ(pane.currentTime(), -1);
    clickSegment(pane, 0);
    EXPECT_EQ(pane.currentPage()->text(), QStringLiteral("0"));
    EXPECT_EQ(pane.directions()->selectedSegment(), -1);
}

TEST(FakePDFViewTest, TitleComesBackAsSetAndAnOverlongOneIsCut)
{
    FakePDFView pane;
    pane.setTitle(QStringLiteral("Microbiology, 3rd edition"));
    EXPECT_EQ(pane.title(), QStringLiteral("Microbiology, 3rd edition"));
    pane.setTitle(QString());
    EXPECT_EQ(pane.title(), QString());
    // 50 characters over the limit, so the check below fails unless the title is cut to exactly
    // the limit.
    pane.setTitle(QString(FakePDFView::MaxTitleLength + 50, QLatin1Char('x')));
    EXPECT_EQ(pane.title().size(), FakePDFView::MaxTitleLength);
}

TEST(FakePDFViewTest, WideningKeepsTheTitleLeftAndThePageRight)
{
    FakePDFView pane(QRect(0, 0, 590, 40));
    pane.show();
    const QRect label = pane.sourceLabel()->geometry();
    const QRect title = pane.source()->geometry();
    // Distance from the pane's right edge to a widget's left edge; it stays the same for widgets
    // that move with the right side.
    const auto fromRight = [&pane](QWidget *w) { return pane.width() - w->geometry().left(); };
    const int page = fromRight(pane.currentPage());
    const int pageLabel = fromRight(pane.pageLabel());
    const int directions = fromRight(pane.directions());
    EXPECT_EQ(title.left(), 65);
    // QRect::right() is the last pixel inside the rectangle, so 1 more is taken off to get the
    // true gap of 30.
    EXPECT_EQ(pane.pageLabel()->geometry().left() - title.right() - 1, 30);

    pane.resize(900, 40);
    EXPECT_EQ(pane.sourceLabel()->geometry(), label);
    // Only the corner is compared, since the title's width is meant to grow.
    EXPECT_EQ(pane.source()->geometry().topLeft(), title.topLeft());
    EXPECT_EQ(fromRight(pane.currentPage()), page);
    EXPECT_EQ(fromRight(pane.pageLabel()), pageLabel);
    EXPECT_EQ(fromRight(pane.directions()), directions);
    EXPECT_EQ(pane.pageLabel()->geometry().left() - pane.source()->geometry().right() - 1, 30)
        << "the title field takes the room the wider band gives";
}

TEST(FakePDFViewTest, NoteTimeIsTheCounterPageAndSeeksTurnItBack)
{
    PaperBook book;
    KVQNote &note = *book.note;
    EXPECT_EQ(note.panes().fpv, book.pane.data());
    EXPECT_EQ(note.timecode(), 0) << "page 1 is time 0";

    // Seeks to stored times, forward and back with the note's keys: the page follows, and the
    // note's time is always the page shown less 1.
    for (const double t : {41.0, 0.0, 11.0, 2.6}) {
        SCOPED_TRACE(t);
        note.setTimecode(t);
        // The fraction is lost on the way through the field: 2.6 shows page 3, which is time 2.
        EXPECT_EQ(note.timecode(), std::trunc(t));
        EXPECT_EQ(book.pane->currentPage()->text(), QString::number(int(t) + 1));
    }
    // The loop ended on page 3, so one step forward gives 4.
    note.performCommand(NoteCommand::FfwdPressed);
    EXPECT_EQ(book.pane->currentPage()->text(), QStringLiteral("4"));
    // Time 0 is page 1: the first step back reaches page 0 and the second stays there.
    note.setTimecode(0);
    note.performCommand(NoteCommand::RwdPressed);
    note.performCommand(NoteCommand::RwdPressed);
    EXPECT_EQ(book.pane->currentPage()->text(), QStringLiteral("0"));
    EXPECT_EQ(note.timecode(), -1) << "page 0 is no page";
}

TEST(FakePDFViewTest, TitleGoesBetweenNoteAndCounterAndTypingItIsAChange)
{
    PaperBook book;
    KVQNote &note = *book.note;
    note.kind().setOfflineBookTitle(QStringLiteral("Cell Biology"));
    EXPECT_EQ(book.pane->title(), QStringLiteral("Cell Biology"));

    // A title set through the note's kind leaves the note unedited, so the edit seen further down
    // comes from the typing.
    ASSERT_FALSE(note.isDocumentEdited());
    book.pane->show();
    book.pane->source()->setFocus();
    // Moves the cursor to the end without selecting, so the typed text is appended.
    book.pane->source()->end(false);
    QTest::keyClicks(book.pane->source(), QStringLiteral(" II"));
    EXPECT_EQ(note.kind().offlineBookTitle(), QStringLiteral("Cell Biology II"));
    EXPECT_TRUE(note.isDocumentEdited()) << "a typed title is saved like any other change";

    // The counter goes first: the note keeps the title it showed.
    delete book.pane.data();
    // The pane was deleted from outside the note, which must not keep a pointer to it.
    EXPECT_EQ(note.panes().fpv, nullptr);
    EXPECT_EQ(note.kind().offlineBookTitle(), QStringLiteral("Cell Biology II"));
}

TEST(FakePDFViewTest, CounterOfASavedPaperBookOpensAtItsLastPage)
{
    // A stored time counts only if it is a number and the note was showing the counter; otherwise
    // the counter opens at page 1. Numbers out of range are clamped instead: 1e300 to the highest
    // page, -7 to page 0.
    const struct Case
    {
        const char *name;
        QVariant lastTimecode;
        bool showPageCounter;
        const char *shows;
    } cases[] = {
        {"the last page", 41.0, true, "42"},         {"not a paper book when saved", 41.0, false, "1"},
        {"a text", QStringLiteral("41"), true, "1"}, {"beyond the last page", 1e300, true, "999999"},
        {"not a number", std::nan(""), true, "0"},   {"before the first page", -7.0, true, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFactory factory;
        KVQNote note(paperBook());
        // The stored values go in before the factory makes the pane, because its opening page is
        // checked right after that.
        note.mutableDict()[QStringLiteral("showPageCounter")] = c.showPageCounter;
        note.mutableDict()[QStringLiteral("lastTimecode")] = c.lastTimecode;
        // This pane is not handed to the note, so the test owns it; declared after the note, it is
        // destroyed first.
        std::unique_ptr<NotePane> pane(factory.makePane(note, NotePaneKind::PageCounter));
        auto *counter = dynamic_cast<FakePDFView *>(pane.get());
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->currentPage()->text(), QLatin1String(c.shows));
    }
}

TEST(FakePDFViewTest, CounterGoesWithItsNote)
{
    PaperBook book;
    ASSERT_TRUE(book.pane);
    book.note.reset();
    EXPECT_TRUE(book.pane.isNull());
}

TEST(FakePDFViewTest, ReturnInThePageFieldGivesTheKeysBackToTheText)
{
    QWidget window;
    auto *text = new QTextEdit(&window);
    auto *pane = new FakePDFView(QRect(0, 100, 590, 40), &window);
    window.resize(600, 200);
    window.show();
    // Keyboard focus needs an active window, so the test waits for that before it moves the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The text holds the focus before the page field takes it, and Return must hand it back.
    text->setFocus();
    pane->currentPage()->setFocus();
    pane->currentPage()->selectAll();
    QTest::keyClicks(pane->currentPage(), QStringLiteral("17"));
    QTest::keyClick(pane->currentPage(), Qt::Key_Return);
    EXPECT_EQ(pane->currentPage()->text(), QStringLiteral("17"));
    EXPECT_TRUE(text->hasFocus());
}
