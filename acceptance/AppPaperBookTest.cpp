// A paper book in the running application: made from the subject pane it shows the page counter in
// its band; what is typed takes the page shown, a click on it turns the counter back to that page,
// and saving, closing and reopening the note bring back the book's title and the page.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "CharacterStamps.h"
#include "ClassListWindow.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "DocumentButton.h"
#include "FakePDFView.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NoteButton.h"
#include "NotePage.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "UISegmentedControl.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace acceptance;

namespace {

using AppPaperBookTest = AppTest::AppFixture;

// Clicks the back (0) or forward (1) segment of the counter.
void clickStep(FakePDFView *counter, int segment)
{
    const QList<QToolButton *> segments = counter->directions()->findChildren<QToolButton *>();
    ASSERT_EQ(segments.size(), 2);
    click(segments.at(segment));
}

// Where the user sees the character at `index` of the note's text.
QPoint characterOnScreen(KVQNoteWindow *window, int index)
{
    SpellCheckedTextView *shown = window->page()->text();
    QTextCursor at(shown->document());
    at.setPosition(index);
    return shown->viewport()->mapToGlobal(shown->cursorRect(at).center());
}

} // namespace

TEST_F(AppPaperBookTest, CounterGivesItsPageToTypingAndClicksAndComesBackWithTheNote)
{
    ModalWatcher watcher;
    QString why;

    // The subject pane's New Note → the picker → Note for Offline Reading.
    ClassListWindow &lists = ClassListWindow::theClassListWindow();
    ClassTableView *table = lists.classTable();
    ASSERT_GE(table->rowCount(), 1);
    const QRect firstRow = table->visualRect(table->model()->index(0, 0));
    click(table->viewport(), firstRow.center());
    ASSERT_TRUE(waitFor([&] { return lists.popover() && lists.popover()->isVisible(); }))
        << "no subject pane";
    const QString subject = lists.proj()->classPath();
    click(lists.proj()->newDocument());
    ASSERT_TRUE(waitFor([] { return pickerButton(QStringLiteral("Note for Offline Reading")) != nullptr; }))
        << "the new-note picker did not open";
    click(pickerButton(QStringLiteral("Note for Offline Reading")));
    KVQNoteWindow *window = waitForNoteWindow(1);
    ASSERT_NE(window, nullptr) << "no note window";
    KVQNote *note = window->note();
    ASSERT_NE(note, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The counter lies in the 79-point band, 4 points below its top, as wide as the band.
    auto *counter = window->findChild<FakePDFView *>();
    ASSERT_NE(counter, nullptr) << "the paper book has no page counter";
    EXPECT_EQ(note->panes().fpv, counter);
    ASSERT_TRUE(counter->isVisible());
    EXPECT_EQ(counter->geometry(), QRect(0, 4, counter->parentWidget()->width(), 40));
    EXPECT_EQ(counter->sourceLabel()->text(), QStringLiteral("Source:"));
    EXPECT_EQ(counter->pageLabel()->text(), QStringLiteral("Pg:"));
    EXPECT_EQ(counter->currentPage()->text(), QStringLiteral("1"));

    // The title, then two pages on; what is typed now is stamped with page 3 (time 2).
    click(counter->source());
    typeText(counter->source(), QStringLiteral("Microbiology"));
    EXPECT_TRUE(note->isDocumentEdited());
    clickStep(counter, 1);
    clickStep(counter, 1);
    EXPECT_EQ(counter->currentPage()->text(), QStringLiteral("3"));
    SpellCheckedTextView *text = window->page()->text();
    click(text);
    typeText(text, QStringLiteral("Cells grow. "));

    // Page 41 typed into the page field: Return gives the keys back to the note.
    click(counter->currentPage());
    counter->currentPage()->selectAll();
    typeText(counter->currentPage(), QStringLiteral("41"));
    QTest::keyClick(counter->currentPage(), Qt::Key_Return);
    EXPECT_TRUE(text->hasFocus()) << "Return left the keys in the page field";
    typeText(text, QStringLiteral("Then divide."));
    const QString written = note->plainText();
    const int cells = written.indexOf(QStringLiteral("Cells"));
    const int divide = written.indexOf(QStringLiteral("divide"));
    ASSERT_GE(cells, 0);
    ASSERT_GE(divide, 0) << str(written);
    const CharacterStamps &stamps = note->stamps();
    EXPECT_EQ(stamps.charTimecodes.at(cells), 2.0) << "typing on page 3";
    EXPECT_EQ(stamps.charTimecodes.at(divide), 40.0) << "typing on page 41";

    // A look at the band, when asked for.
    if (const QString shots = qEnvironmentVariable("TONEQUILL_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(window->grab().save(QDir(shots).filePath(QStringLiteral("paper-book.png"))));
    }

    // The touch tool: a click on "Cells" turns the counter back to page 3.
    ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);
    clickInWindow(window, characterOnScreen(window, cells + 2));
    EXPECT_TRUE(waitFor([&] { return counter->currentPage()->text() == QStringLiteral("3"); }))
        << "the counter shows " << str(counter->currentPage()->text());

    // Next and Previous Page of the Book menu turn the counter as its buttons do.
    ASSERT_TRUE(chooseMenu(window, {"Book", "Next Page"}, &why)) << str(why);
    EXPECT_EQ(counter->currentPage()->text(), QStringLiteral("4"));
    ASSERT_TRUE(chooseMenu(window, {"Book", "Previous Page"}, &why)) << str(why);
    EXPECT_EQ(counter->currentPage()->text(), QStringLiteral("3"));

    // The margin names the page the paragraph was begun on.
    RichTextView *margin = window->page()->playText();
    QStringList labels;
    for (const MarginLabel &label : margin->marginLabelsInRect(QRectF(margin->rect())))
        labels << label.text;
    EXPECT_TRUE(labels.contains(QStringLiteral("Pg 3"))) << str(labels.join(QLatin1Char('|')));

    // Save into the subject, close, and reopen from the subject's timeline.
    watcher.expect(QStringLiteral("save to subject"), ModalWatcher::titled(QStringLiteral("Save to Subject")),
                   ModalWatcher::typeAndPress(QStringLiteral("Reading"), QStringLiteral("Save")));
    ASSERT_TRUE(chooseMenu(window, {"File", "Save"}, &why)) << str(why);
    const QString saved = QDir(subject).filePath(QStringLiteral("Reading.folianne"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(saved) && !note->isDocumentEdited(); }, 60000))
        << "not saved into the subject; unexpected: " << str(watcher.unexpected.join('\n'));
    QPointer<KVQNote> closingNote(note);
    QPointer<FakePDFView> closingCounter(counter);
    ASSERT_TRUE(chooseMenu(window, {"File", "Close"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return !closingNote; })) << "the note stayed open";
    EXPECT_TRUE(closingCounter.isNull()) << "the counter outlived its note";

    if (!lists.popover() || !lists.popover()->isVisible())
        click(table->viewport(), firstRow.center());
    NoteButton *button = nullptr;
    ASSERT_TRUE(waitFor([&] {
        button = noteButtonNamed(lists.popover(), QStringLiteral("Reading"));
        return button != nullptr;
    })) << "the saved note is not on the subject's timeline";
    click(button);
    window = waitForNoteWindowOf(saved);
    ASSERT_NE(window, nullptr) << "the note did not reopen";
    note = window->note();
    counter = window->findChild<FakePDFView *>();
    ASSERT_NE(counter, nullptr) << "the reopened paper book has no page counter";
    EXPECT_TRUE(counter->isVisible());
    EXPECT_EQ(counter->title(), QStringLiteral("Microbiology"));
    EXPECT_EQ(counter->currentPage()->text(), QStringLiteral("3"))
        << "the counter is not at the page it was saved at";
    EXPECT_EQ(note->timecode(), 2.0);
    EXPECT_FALSE(note->isDocumentEdited()) << "opening marked the note edited";

    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
    EXPECT_TRUE(watcher.pending().isEmpty()) << str(watcher.pending().join('\n'));
}
