/*
 * Drives a RichTextView, placed over an ordinary QTextEdit, and checks that its commands end up
 * where they belong. A recording owner stands in for the note: the view hands it find, print,
 * colour, key and link commands and asks it for the undo stack and the scroll area, and the tests
 * read back what was recorded. Edits, drops and selections are checked on the QTextEdit instead.
 * The fixture builds the widgets and shows the page before each test; a test that needs text calls
 * setText first, so that text, character stamps and line cache agree.
 */
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QUndoStack>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "CharacterStamps.h"
#include "FakeRichTextViewOwner.h"
#include "RichTextView.h"

namespace {

// Counts how often it was done and undone.
class CountingCommand : public QUndoCommand
{
public:
    explicit CountingCommand(int *undone, QUndoCommand *parent = nullptr)
        : QUndoCommand(parent), m_undone(undone)
    {
    }
    void undo() override { ++*m_undone; }
    // QUndoStack::push() runs redo() once, so an empty body keeps the counter at zero after a push
    // and makes it a pure count of undos.
    void redo() override {}

private:
    // Points at a local variable of the test, while the stack lives in the fixture and outlasts
    // it. Destroying the command does not touch the pointer, but no undo may run once the test
    // body has ended.
    int *m_undone;
};

// A note that answers the passed-on commands and keeps an undo manager.
class CommandOwner : public FakeRichTextViewOwner
{
public:
    QUndoStack stack;
    QAbstractScrollArea *scroll = nullptr;
    int finds = 0;
    int prints = 0;
    QList<int> keys;
    QList<QColor> colors;
    QList<QString> linkCommands;
    QList<RichTextView *> linkSenders;
    // The answer given for menu items the view does not decide itself; undo and redo must not
    // depend on it.
    bool otherItemsValid = false;

    void find() override { ++finds; }
    void printDocument() override { ++prints; }
    void keyDown(QKeyEvent *event) override { keys << event->key(); }
    void changeColor(const QColor &color) override { colors << color; }
    QAbstractScrollArea *sv() const override { return scroll; }
    // The accessor is const, yet callers have to undo and redo through the pointer, hence the
    // cast. It hands out the fixture's own stack, so the test and the view see the same index.
    QUndoStack *noteUndoManager() const override { return const_cast<QUndoStack *>(&stack); }
    bool validateMenuItem(QAction *) const override { return otherItemsValid; }
    void openLink(RichTextView *sender) override { link(QStringLiteral("open"), sender); }
    void openLinkInNewTab(RichTextView *sender) override { link(QStringLiteral("tab"), sender); }
    void copyLinkFromSelected(RichTextView *sender) override { link(QStringLiteral("copy"), sender); }
    void pasteLink(RichTextView *sender) override { link(QStringLiteral("paste"), sender); }

private:
    // Appends to both lists together, so entry i of linkSenders belongs to entry i of
    // linkCommands.
    void link(const QString &name, RichTextView *sender)
    {
        linkCommands << name;
        linkSenders << sender;
    }
};

class RichTextViewCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page.resize(600, 700);
        edit = new QTextEdit(&page);
        edit->setFrameStyle(0);
        // The editable text's layout origin lies at (margin + indent, margin) on the page view.
        edit->setGeometry(58, 8, 500, 600);
        // A size in pixels rather than points keeps the line heights independent of the screen's
        // resolution.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        edit->document()->setDefaultFont(font);
        // Created after the text edit, its sibling, and therefore stacked in front of it. Placed
        // at (0, 0), it shares the page's coordinates.
        view = new RichTextView(&page);
        view->setGeometry(0, 0, 560, 600);
        view->setAltText(edit);
        view->setCharacterStamps(&stamps);
        view->setCurrentNote(&note);
        view->setOwner(&note);
        view->setHighlighter(false);
        page.show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a page that
        // never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    // Changes the text behind the view's back, so the stamps are seeded anew to the text's length
    // and the cached line positions are dropped; otherwise both would still describe the previous
    // text.
    void setText(const QString &text)
    {
        edit->setPlainText(text);
        stamps.seed(text.size(), 1000.0);
        view->clearLineHeightCache();
    }

    QWidget page;
    QTextEdit *edit = nullptr;
    RichTextView *view = nullptr;
    CharacterStamps stamps;
    CommandOwner note;
};

TEST_F(RichTextViewCommandsTest, CommandsReachTheNote)
{
    view->find();
    view->printDocument();
    view->changeColor(Qt::red);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // sendEvent delivers directly and returns when the event is handled, so the view needs no
    // keyboard focus and the result can be read at once.
    QApplication::sendEvent(view, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(view, &release);
    EXPECT_EQ(note.finds, 1);
    EXPECT_EQ(note.prints, 1);
    EXPECT_EQ(note.colors, QList<QColor>{QColor(Qt::red)});
    EXPECT_EQ(note.keys, QList<int>{Qt::Key_Space}); // the release is not passed on

    // Without a note nothing happens (the note clears the pointer before it closes).
    view->setCurrentNote(nullptr);
    view->setOwner(nullptr);
    view->find();
    view->undoCleanly();
    view->openLink();
    EXPECT_FALSE(view->validateMenuItem(nullptr));
}

TEST_F(RichTextViewCommandsTest, UndoGoesThroughTheNotesUndoManager)
{
    int undone = 0;
    note.stack.push(new CountingCommand(&undone));
    note.stack.push(new CountingCommand(&undone));
    view->undo();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(note.stack.index(), 1);
    // The index returns to 2 while the undone counter stays at 1, the value the group below counts
    // on from.
    view->redo();
    EXPECT_EQ(note.stack.index(), 2);

    // Open groups, nested two deep, are closed first and then undone as one step.
    note.stack.beginMacro(QStringLiteral("typing"));
    note.stack.push(new CountingCommand(&undone));
    note.stack.beginMacro(QStringLiteral("inner"));
    note.stack.push(new CountingCommand(&undone));
    view->undoCleanly();
    // Two single commands plus the outer macro make three; the inner macro is a child of the outer
    // one and takes no place of its own.
    EXPECT_EQ(note.stack.count(), 3);
    EXPECT_EQ(note.stack.index(), 2);
    EXPECT_EQ(undone, 3); // both commands of the group
    view->redoCleanly();
    EXPECT_EQ(note.stack.index(), 3);

    // No open group: undoCleanly is a plain undo.
    view->undoCleanly();
    view->undoCleanly();
    // Two plain undos from index 3: the first takes back the whole group, the second one single
    // command.
    EXPECT_EQ(note.stack.index(), 1);
}

TEST_F(RichTextViewCommandsTest, MenuItemsFollowTheUndoManagerOrTheNote)
{
    QAction undoItem(QStringLiteral("Undo"));
    // The view knows its undo and redo items by object name, not by their visible text. The third
    // action has no such name, so the question about it goes on to the note.
    undoItem.setObjectName(RichTextView::UndoActionName);
    QAction redoItem(QStringLiteral("Redo"));
    redoItem.setObjectName(RichTextView::RedoActionName);
    QAction other(QStringLiteral("Print"));

    int undone = 0;
    EXPECT_FALSE(view->validateMenuItem(&undoItem));
    note.stack.push(new CountingCommand(&undone));
    EXPECT_TRUE(view->validateMenuItem(&undoItem));
    EXPECT_FALSE(view->validateMenuItem(&redoItem));
    // Undone on the stack directly, past the view: the view must ask the stack each time rather
    // than remember an earlier answer.
    note.stack.undo();
    EXPECT_FALSE(view->validateMenuItem(&undoItem));
    EXPECT_TRUE(view->validateMenuItem(&redoItem));

    EXPECT_FALSE(view->validateMenuItem(&other));
    note.otherItemsValid = true;
    EXPECT_TRUE(view->validateMenuItem(&other));
}

TEST_F(RichTextViewCommandsTest, WheelScrollsThePageAndPerformCloseClosesTheWindow)
{
    QScrollArea scroll;
    auto *content = new QWidget;
    content->resize(400, 4000);
    // The scroll area takes ownership of the content. At 4000 high in a 300 high window it leaves
    // room to scroll.
    scroll.setWidget(content);
    scroll.resize(400, 300);
    scroll.show();
    note.scroll = &scroll;
    ASSERT_EQ(scroll.verticalScrollBar()->value(), 0);

    const QPointF at(20, 20);
    // An angle of -120 is one wheel notch downwards. The view does not lie inside this scroll
    // area, so the bar can move only if the view passes the event to the one its owner names.
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_GT(scroll.verticalScrollBar()->value(), 0);

    ASSERT_TRUE(page.isVisible());
    view->performClose();
    EXPECT_FALSE(page.isVisible());
}

TEST_F(RichTextViewCommandsTest, DropsGoToTheEditableText)
{
    setText(QStringLiteral("hello world"));
    QMimeData text;
    text.setText(QStringLiteral("XYZ "));
    QMimeData nothing;

    // The source offers both copy and move; the view has to settle on copy, since after a move the
    // source would delete its own text.
    QDragEnterEvent enter(QPoint(100, 20), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragEnterEvent refused(QPoint(100, 20), Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &refused);
    EXPECT_FALSE(refused.isAccepted());

    // Dropped before the first character: lands at the start of the first line.
    const QPointF start = view->locationForCharacter(0) + QPointF(1, 6);
    QDropEvent drop(start, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("XYZ hello world"));

    // Without the editable text the drop is refused.
    view->setAltText(nullptr);
    QDropEvent lost(start, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &lost);
    EXPECT_FALSE(lost.isAccepted());
}

TEST_F(RichTextViewCommandsTest, LinkMenuIsEnabledOnlyOnALinkedCharacter)
{
    setText(QStringLiteral("link plain"));
    for (int i = 0; i < 4; ++i)
        stamps.universalTCs.update(i, [i](UniversalTimecode &u) { u.setUrlIndex(i == 0 ? 0 : 3); });
    stamps.universalTCs.resize(8); // shorter than the text, as outside universal notes
    // Index -1 means no link, whereas 0 is a valid one, which is why the first character carries 0
    // and the next three carry 3.
    stamps.universalTCs.update(5, [](UniversalTimecode &u) { u.setUrlIndex(-1); });

    struct Case
    {
        int selectionStart;
        // Positions 0 and 3 have a link, 5 has a record without one, 9 is a character beyond the
        // eight records, and 10 is the end of the text, where no character follows.
        bool enabled;
    } cases[] = {{0, true}, {3, true}, {5, false}, {9, false}, {10, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selectionStart);
        QTextCursor cursor(edit->document());
        cursor.setPosition(c.selectionStart);
        edit->setTextCursor(cursor);
        QMenu menu;
        // Present before the view adds its items, so the order checked below shows that they go in
        // front and leave this one enabled.
        menu.addAction(QStringLiteral("Paste"));
        view->willOpenMenuWithEvent(&menu, nullptr);
        const QList<QAction *> items = menu.actions();
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items.at(0)->text(), QStringLiteral("Open Link"));
        EXPECT_EQ(items.at(1)->text(), QStringLiteral("Open Link In New Tab"));
        EXPECT_EQ(items.at(2)->text(), QStringLiteral("Copy Link"));
        EXPECT_EQ(items.at(3)->text(), QStringLiteral("Paste"));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(items.at(i)->isEnabled(), c.enabled);
            EXPECT_TRUE(items.at(i)->shortcut().isEmpty());
        }
        EXPECT_TRUE(items.at(3)->isEnabled());
        if (c.enabled) {
            for (int i = 0; i < 3; ++i)
                items.at(i)->trigger();
        }
    }
    view->pasteLink();
    // Two enabled cases trigger three items each, giving six entries, and the direct pasteLink
    // call adds the seventh.
    EXPECT_EQ(note.linkCommands, (QList<QString>{"open", "tab", "copy", "open", "tab", "copy", "paste"}));
    for (RichTextView *sender : note.linkSenders)
        EXPECT_EQ(sender, view);
}

TEST_F(RichTextViewCommandsTest, SelectClosestTextSelectsOneCharacterInTheEditableText)
{
    setText(QStringLiteral("abc\ndef"));
    // Both ranges start out non-empty, so that finding them at {0, 0} afterwards proves
    // selectClosestText reset them.
    view->setSelectedText({1, 2});
    view->setSelectionRangeBeforeSearch({3, 0});
    // Left of the text column: x is taken as inside the first character of the second line.
    view->selectClosestText(view->locationForCharacter(4) + QPointF(-30, 6));
    EXPECT_EQ(view->selectedText(), (CharacterRange{0, 0}));
    EXPECT_EQ(view->selectionRangeBeforeSearch(), (CharacterRange{0, 0}));
    // In "abc\ndef" the line break is unit 3, so the second line starts at 4 and its first
    // character spans 4 to 5.
    EXPECT_EQ(edit->textCursor().selectionStart(), 4);
    EXPECT_EQ(edit->textCursor().selectionEnd(), 5);

    setText(QString());
    view->selectClosestText(QPointF(100, 20)); // nothing to select, no crash
    EXPECT_FALSE(edit->textCursor().hasSelection());
}

TEST_F(RichTextViewCommandsTest, SetTextIsIgnoredAndReplaceRangeKeepsTheCaches)
{
    setText(QStringLiteral("one\ntwo\nthree"));
    view->setText(QStringLiteral("other"));
    EXPECT_EQ(view->text(), QStringLiteral("one\ntwo\nthree"));

    view->fillLineHeightCache();
    ASSERT_FALSE(view->drawingLineHeightCache().isEmpty());
    edit->append(QStringLiteral("four\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\nthirteen"));
    edit->resize(edit->width(), int(edit->document()->size().height()) + 10);
    // The text edit already holds the new lines; this call tells the view about them. Position 13
    // is the length of the old text, where the addition begins.
    view->replaceRange({13, 0}, QStringLiteral("ignored"));
    EXPECT_EQ(view->height(), int(std::ceil(view->textHeight())));
    EXPECT_FALSE(view->drawingLineHeightCache().isEmpty());
    view->processText();
    EXPECT_TRUE(view->drawingLineHeightCache().isEmpty());

    // The counter is static and may have been raised by earlier tests, so the step is compared,
    // not the total.
    const int before = RichTextView::redrawCount();
    RichTextView::updateRedrawCount();
    EXPECT_EQ(RichTextView::redrawCount(), before + 1);
}

TEST_F(RichTextViewCommandsTest, PointingHandOnlyWhileFrontmost)
{
    auto *ink = new QWidget(&page); // created last: in front of the page view
    ink->setGeometry(view->geometry());
    ink->show();
    // repaint() paints before it returns, and the view settles its cursor while painting, so the
    // attribute can be read right away.
    view->repaint();
    // The attribute tells whether the view has a cursor of its own; cursor() alone would also
    // return one inherited from the parent.
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));

    view->raise();
    view->repaint();
    ASSERT_TRUE(view->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);

    ink->raise();
    view->repaint();
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));

    // The highlighter pen shows the text cursor wherever the view lies.
    view->setHighlighter(true);
    ASSERT_TRUE(view->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor);
}

} // namespace
