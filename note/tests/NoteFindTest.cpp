#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "KVQNote.h"
#include "MSearchField.h"
#include "NoteFind.h"
#include "NoteFindBar.h"
#include "NotePage.h"
#include "NoteTestSupport.h"
#include "RichTextView.h"
#include "RichTextViewOwner.h"
#include "SpellCheckedTextView.h"
#include "TextStamping.h"
#include "UserDefaults.h"

namespace {

// A note's page in miniature: the page view in a scroll area over the note's editable text, and
// the find row in a stand-in top bar.
class NoteFindTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
        defaults->setBoolForKey(false, QStringLiteral("spellCheck"));
        text = new SpellCheckedTextView(nullptr, defaults.get());
        text->setStamping(note.textStamping());
        text->setFrameStyle(0);
        text->resize(500, 3000);
        text->show(); // the document takes the view's width when shown

        page = new RichTextView;
        page->resize(560, 3000);
        page->setAltText(text);
        page->setHighlighter(false);
        scroll.setWidget(page);
        scroll.resize(600, 300);
        scroll.show();

        topBar.resize(600, 30);
        topBar.show();
        finder = std::make_unique<NoteFind>(&note, page, text, &topBar);
        note.setMode(NoteMode::Selection);
    }

    void TearDown() override
    {
        finder.reset();
        delete text;
    }

    void setPageText(const QString &s)
    {
        TextStamping *stamping = note.textStamping();
        const int length = text->document()->characterCount() - 1;
        stamping->replaceCharactersInRange(0, length, s, QTextCharFormat(), text);
        page->clearLineHeightCache();
        page->clearSelection();
        page->setSelectionRangeBeforeSearch({0, 0});
        select({0, 0});
    }

    void select(CharacterRange r)
    {
        QTextCursor c(text->document());
        c.setPosition(r.location);
        c.setPosition(r.end(), QTextCursor::KeepAnchor);
        text->setTextCursor(c);
    }

    CharacterRange textSelection() const
    {
        const QTextCursor c = text->textCursor();
        return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
    }

    MSearchField *field() const { return finder->bar()->search(); }
    // Types into the search field as the user does (each key is an edit of the field).
    void type(const QString &keys) { QTest::keyClicks(field(), keys); }
    void pressReturn() { QTest::keyClick(field(), Qt::Key_Return); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    KVQNote note;
    SpellCheckedTextView *text = nullptr;
    RichTextView *page = nullptr; // owned by the scroll area
    QScrollArea scroll;
    QWidget topBar;
    std::unique_ptr<NoteFind> finder;
};

TEST_F(NoteFindTest, FindNextStepsThroughMatchesIgnoringCaseAndWraps)
{
    setPageText(QStringLiteral("Notes on notes"));
    QSignalSpy shown(finder.get(), &NoteFind::findRowShownChanged);
    field()->setText(QStringLiteral("NOTES"));

    const CharacterRange expected[] = {{0, 5}, {9, 5}, {0, 5}, {9, 5}};
    for (const CharacterRange &e : expected) {
        finder->searchForNext();
        EXPECT_EQ(page->selectedText(), e);
        EXPECT_EQ(textSelection(), e);
        EXPECT_EQ(finder->selectedRange(), e);
    }
    EXPECT_TRUE(finder->showingFind());
    EXPECT_TRUE(finder->bar()->isVisible());
    ASSERT_EQ(shown.count(), 1);
    EXPECT_TRUE(shown.at(0).at(0).toBool());
}

TEST_F(NoteFindTest, FindPreviousStepsBackwardsAndWraps)
{
    setPageText(QStringLiteral("Notes on notes"));
    field()->setText(QStringLiteral("notes"));
    page->setSelectedText({9, 5});

    const CharacterRange expected[] = {{0, 5}, {9, 5}, {0, 5}};
    for (const CharacterRange &e : expected) {
        finder->findPrev(nullptr);
        EXPECT_EQ(page->selectedText(), e);
        EXPECT_EQ(textSelection(), e);
    }
}

TEST_F(NoteFindTest, NoMatchLeavesTheSelections)
{
    setPageText(QStringLiteral("Notes on notes"));
    field()->setText(QStringLiteral("notes"));
    finder->searchForNext(); // 0-5 in both views
    field()->setText(QStringLiteral("nothing like it"));

    finder->searchForNext();
    EXPECT_EQ(page->selectedText(), (CharacterRange{0, 5}));
    EXPECT_EQ(textSelection(), (CharacterRange{0, 5}));

    // In text mode the page view's find selection only carries the search; it is left empty.
    note.setMode(NoteMode::Text);
    finder->searchForPrev();
    EXPECT_EQ(page->selectedText().length, 0);
    EXPECT_EQ(textSelection(), (CharacterRange{0, 5}));
}

TEST_F(NoteFindTest, TextModeSearchesFromTheCaretNotFromThePageSelection)
{
    setPageText(QStringLiteral("Notes on notes and notes"));
    note.setMode(NoteMode::Text);
    field()->setText(QStringLiteral("notes"));

    page->setSelectedText({9, 5}); // the last match the page view showed
    select({1, 0});
    finder->searchForNext();
    EXPECT_EQ(textSelection(), (CharacterRange{9, 5}));
    EXPECT_EQ(page->selectedText().length, 0);
    EXPECT_EQ(finder->selectedRange(), (CharacterRange{9, 5}));

    select({20, 0});
    finder->searchForNext(); // nothing after the caret: wraps to the start
    EXPECT_EQ(textSelection(), (CharacterRange{0, 5}));

    select({16, 0});
    finder->searchForPrev(); // the last match wholly before the caret
    EXPECT_EQ(textSelection(), (CharacterRange{9, 5}));
}

// Typing searches as you type from an unchanged start; Return (the same text again) finds the next
// match. In the non-text modes the typed match is shown only in the editable text, and Return must
// still move on from it rather than find it again.
TEST_F(NoteFindTest, TypingSearchesAsYouTypeAndReturnFindsTheNextMatch)
{
    for (NoteMode mode : {NoteMode::Text, NoteMode::Selection, NoteMode::Drawing}) {
        SCOPED_TRACE(int(mode));
        note.setMode(mode);
        setPageText(QStringLiteral("Notes on notes"));
        field()->clear();
        finder->searchFieldAction(); // the emptied field is remembered
        finder->find();

        type(QStringLiteral("no"));
        EXPECT_EQ(textSelection(), (CharacterRange{0, 2}));
        EXPECT_EQ(page->selectedText().length, 0);
        type(QStringLiteral("t"));
        EXPECT_EQ(textSelection(), (CharacterRange{0, 3}));
        EXPECT_EQ(finder->lastSearchValue(), QStringLiteral("not"));

        pressReturn();
        EXPECT_EQ(textSelection(), (CharacterRange{9, 3}));
        pressReturn();
        EXPECT_EQ(textSelection(), (CharacterRange{0, 3}));

        type(QStringLiteral("x")); // "notx": no match clears the page view's selection only
        EXPECT_EQ(page->selectedText().length, 0);
        EXPECT_EQ(textSelection(), (CharacterRange{0, 3}));
    }
}

TEST_F(NoteFindTest, FindNextButtonSearchesForward)
{
    setPageText(QStringLiteral("Notes on notes"));
    finder->find();
    field()->setText(QStringLiteral("notes"));
    finder->bar()->findNextButton()->click();
    finder->bar()->findNextButton()->click();
    EXPECT_EQ(textSelection(), (CharacterRange{9, 5}));
    EXPECT_EQ(finder->bar()->findNextButton()->text(), QStringLiteral("Find Next"));
}

TEST_F(NoteFindTest, EmptyFieldHidesTheRowOnlyWhenSearchingForward)
{
    setPageText(QStringLiteral("Notes on notes"));
    finder->showFind();
    QSignalSpy shown(finder.get(), &NoteFind::findRowShownChanged);
    select({2, 4});

    finder->searchForPrev();
    EXPECT_TRUE(finder->showingFind());
    EXPECT_EQ(textSelection(), (CharacterRange{2, 4}));
    EXPECT_EQ(shown.count(), 0);

    finder->findNext(nullptr);
    EXPECT_FALSE(finder->showingFind());
    EXPECT_FALSE(finder->bar()->isVisible());
    ASSERT_EQ(shown.count(), 1);
    EXPECT_FALSE(shown.at(0).at(0).toBool());
    EXPECT_EQ(textSelection(), (CharacterRange{6, 0})); // collapsed to its end
}

TEST_F(NoteFindTest, UseSelectionForFindSearchesForTheSelectedText)
{
    setPageText(QStringLiteral("Notes on notes"));
    page->setSelectedText({0, 5});
    finder->findSelection(nullptr);
    EXPECT_EQ(finder->searchText(), QStringLiteral("Notes"));
    EXPECT_EQ(page->selectedText(), (CharacterRange{9, 5}));
    EXPECT_TRUE(finder->showingFind());

    // Return in the field goes on to the next match at once.
    pressReturn();
    EXPECT_EQ(page->selectedText(), (CharacterRange{0, 5}));

    // Nothing selected: the field empties and the row goes.
    page->clearSelection();
    finder->searchForSelection();
    EXPECT_TRUE(finder->searchText().isEmpty());
    EXPECT_FALSE(finder->showingFind());
}

TEST_F(NoteFindTest, ScrollsTheMatchIntoView)
{
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines << QStringLiteral("line %1").arg(i);
    lines[100] = QStringLiteral("the needle");
    setPageText(lines.join(QLatin1Char('\n')));
    const int at = int(lines.mid(0, 100).join(QLatin1Char('\n')).size()) + 5;
    const double lineTop = page->locationForCharacter(at).y();
    ASSERT_GT(lineTop, 1000); // far below the first screen

    // Nothing selected anywhere: nothing scrolls.
    finder->scrollToSelection();
    EXPECT_EQ(scroll.verticalScrollBar()->value(), 0);

    field()->setText(QStringLiteral("NEEDLE"));
    finder->searchForNext();
    ASSERT_EQ(page->selectedText(), (CharacterRange{at, 6}));
    const int top = scroll.verticalScrollBar()->value();
    EXPECT_LE(top, lineTop);
    EXPECT_GE(top + scroll.viewport()->height(), lineTop + 22);

    // Back at the top, scrolling to the selection finds the match again.
    scroll.verticalScrollBar()->setValue(0);
    finder->scrollToSelection();
    EXPECT_EQ(scroll.verticalScrollBar()->value(), top);
}

TEST_F(NoteFindTest, SelectionAndSelectAllFollowTheMode)
{
    setPageText(QStringLiteral("Notes on notes"));
    page->setSelectedText({9, 5});
    select({3, 2});
    EXPECT_EQ(finder->selectedRange(), (CharacterRange{9, 5}));
    note.setMode(NoteMode::Text);
    EXPECT_EQ(finder->selectedRange(), (CharacterRange{3, 2}));

    finder->selectAll(nullptr);
    EXPECT_EQ(textSelection(), (CharacterRange{0, 14}));
    EXPECT_EQ(page->selectedText(), (CharacterRange{9, 5}));

    note.setMode(NoteMode::Selection);
    select({3, 2});
    finder->selectAll(nullptr);
    EXPECT_EQ(page->selectedText(), (CharacterRange{0, 14}));
    EXPECT_EQ(textSelection(), (CharacterRange{3, 2}));

    finder->clearSelection();
    EXPECT_EQ(textSelection(), (CharacterRange{5, 0}));
}

// A page view in margin-only drawing hands select-all back to its note; the note selects the
// editable text instead of asking the page view again.
TEST_F(NoteFindTest, SelectAllHandedBackByThePageViewSelectsTheText)
{
    struct BouncingOwner : RichTextViewOwner
    {
        NoteFind *finder = nullptr;
        int selectAllCalls = 0;
        void selectAll() override
        {
            ++selectAllCalls;
            finder->selectAll(nullptr);
        }
        void loadTimeForCharacterWithOffset(int, double) override {}
        void processTouch(const QPointF &) override {}
        CharacterRange selectedRange() const override { return {}; }
        void clearSelection() override {}
        void setHasEdited(bool) override {}
        void setHasContent(bool) override {}
        void registerTextChange(const TextChange &) override {}
    } owner;
    owner.finder = finder.get();
    page->setCurrentNote(&owner);
    page->setMarginOnly(true);
    setPageText(QStringLiteral("Notes on notes"));

    finder->selectAll(nullptr);
    EXPECT_EQ(owner.selectAllCalls, 1);
    EXPECT_EQ(textSelection(), (CharacterRange{0, 14}));
    page->setCurrentNote(nullptr);
}

TEST_F(NoteFindTest, FindPanelSwitchesToTextModeAndSearchesTheText)
{
    setPageText(QStringLiteral("Notes on notes"));
    note.setMode(NoteMode::Drawing);
    finder->performFindPanelAction(MSearchField::ShowFindPanel);
    EXPECT_EQ(note.currentMode(), NoteMode::Text);
    EXPECT_TRUE(finder->showingFind());

    field()->setText(QStringLiteral("notes"));
    select({4, 0});
    finder->performFindPanelAction(MSearchField::FindNextAction);
    EXPECT_EQ(textSelection(), (CharacterRange{9, 5}));
    finder->performFindPanelAction(MSearchField::FindPreviousAction);
    EXPECT_EQ(textSelection(), (CharacterRange{0, 5}));
    finder->performFindPanelAction(99);
    EXPECT_EQ(textSelection(), (CharacterRange{0, 5}));

    // The search field's own find commands reach the note as well.
    field()->performFindPanelAction(MSearchField::FindNextAction);
    EXPECT_EQ(textSelection(), (CharacterRange{9, 5}));
}

TEST_F(NoteFindTest, FindInPaneNeedsAPane)
{
    finder->findInPDF(); // no pane: nothing happens
    int paneFinds = 0;
    finder->setPaneFind([&] { ++paneFinds; });
    finder->findInPDF();
    EXPECT_EQ(paneFinds, 1);
    EXPECT_FALSE(finder->showingFind());
}

// The window's form: the views are the note page's own.
TEST(NoteFindOnPageTest, SearchesTheNotePage)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    defaults.setBoolForKey(false, QStringLiteral("spellCheck"));
    KVQNote note;
    NotePage page(&note, nullptr, &defaults);
    NoteWiring::Views views;
    page.addToWiring(views);
    const NoteWiring wiring(&note, views);
    QWidget topBar;
    NoteFind finder(&note, &page, &topBar);
    ASSERT_TRUE(page.playText() && page.text());

    const int length = page.text()->document()->characterCount() - 1;
    note.textStamping()->replaceCharactersInRange(0, length, QStringLiteral("Notes on notes"),
                                                  QTextCharFormat(), page.text());
    note.setMode(NoteMode::Selection);
    finder.bar()->search()->setText(QStringLiteral("notes"));
    finder.searchForNext();
    finder.searchForNext();
    EXPECT_EQ(page.playText()->selectedText(), (CharacterRange{9, 5}));
    EXPECT_EQ(finder.selectedRange(), (CharacterRange{9, 5}));
}

} // namespace
