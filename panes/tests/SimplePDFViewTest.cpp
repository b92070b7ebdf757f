/*
 * Drives the book pane of a note with real PDF files written into a temporary folder, mostly by
 * importing them into a note and then acting on the pane, its PDF view and the note's undo lists,
 * storage and seeking. Opening, searching, selecting by a drag and placing stored highlights are
 * answered later by a helper, so a test starts the action, waits until the matching busy state
 * ends and only then reads the result. Page indices and note times count from 0, while the page
 * field shows numbers from 1. Notes get their pane from the factory that the fixture registers.
 */
#include "SimplePDFView.h"

#include "AudioControlsInterface.h"
#include "BookTestFiles.h"
#include "CharacterStamps.h"
#include "Drawing.h"
#include "KVQNote.h"
#include "NoteKindFlags.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteUndoLists.h"
#include "PaneFactory.h"
#include "PdfPageCache.h"
#include "PropertyList.h"
#include "TextStamping.h"
#include "UISegmentedControl.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Registers the application's pane factory for one test.
struct Registered
{
    // Members are built before the constructor body runs and destroyed after the destructor body,
    // so the registered pointer refers to a living factory for as long as it is set.
    Registered() { NotePanes::setFactory(&factory); }
    ~Registered() { NotePanes::setFactory(nullptr); }
    PaneFactory factory;
};

// Stands in for the recording: its time is a plain variable, so a test can see where a seek went
// and can move the recording away by hand.
struct FakePlayer : AudioControlsInterface
{
    double time = 0;
    double currentTime() const override { return time; }
    void setCurrentTime(double t) override { time = t; }
};

// Answers the next password dialog with `password` (accepting it) or cancels it (no password).
void answerPasswordDialog(const std::optional<QString> &password)
{
    // A modal dialog blocks its caller, so this has to be called before the dialog is opened. The
    // timer looks every 10 ms for an active input dialog, and ticks that find none simply return.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, password] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
        if (password) {
            dialog->setTextValue(*password);
            dialog->accept();
        } else {
            dialog->reject();
        }
        // The timer has no parent and ends itself after one answer. This runs inside its own
        // timeout slot, so the deletion is left to the event loop.
        poll->deleteLater();
    });
    poll->start(10);
}

// Waits until the pane's helper has answered the book it opens.
bool waitOpened(const SimplePDFView &pane)
{
    // True means only that the opening has ended, whether the book was shown, refused or found
    // locked; problem() tells which. False means that 15 seconds passed without an answer.
    return QTest::qWaitFor([&] { return !pane.isOpening(); }, 15000);
}

// Every log line written while it lives, debug lines included.
struct LogCapture
{
    LogCapture()
    {
        // A Qt message handler is a plain function and can capture nothing, so the lines go into
        // one static list. It is emptied here so that an earlier capture does not show up in this
        // one.
        lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    QtMessageHandler previous = nullptr;
};

// The factory is registered before a test body makes its note, and it stays registered until the
// body's local notes are gone. The temporary folder with the books outlives them in the same way.
class SimplePDFViewTest : public testing::Test
{
protected:
    // A book note made the way the application makes one: the PDF imported into a new note.
    std::unique_ptr<KVQNote> importBook(int pages)
    {
        // The page count is part of the file name, so books of different lengths can lie side by
        // side in one test's folder.
        const QString path = dir.filePath(QStringLiteral("book%1.pdf").arg(pages));
        if (!writeBook(path, pages))
            return nullptr;
        auto note = std::make_unique<KVQNote>();
        if (!note->readFromURLOfTypeError(QUrl::fromLocalFile(path), QStringLiteral("com.Quorvane.Folianne")))
            return nullptr;
        // A null result covers a book that could not be written, a refused import, a note without
        // a book pane and an opening without an answer in time. Callers therefore assert on the
        // pointer before they use the note.
        if (!paneOf(*note) || !waitOpened(*paneOf(*note)))
            return nullptr;
        return note;
    }
    static SimplePDFView *paneOf(const KVQNote &note)
    {
        // The cast gives null both for a note without a pane in this slot and for a pane of
        // another class.
        return dynamic_cast<SimplePDFView *>(note.panes().spv);
    }

    // The book's text as the engine reads it, from the test's own copy of the pane's file (the
    // pane itself reads nothing of it).
    static std::unique_ptr<QPdfDocument> copyOf(PDFPaneView *view)
    {
        auto copy = std::make_unique<QPdfDocument>();
        // The password goes in before the load, because the engine needs it while it opens a
        // protected file.
        copy->setPassword(view->password());
        copy->load(view->path());
        return copy;
    }
    // Selects characters [start, start + length) of a page as a drag would.
    static void select(PDFPaneView *view, int page, int start, int length)
    {
        // This only sets the selection. No mouse is released here, so a test calls
        // delayedHighlight() itself when it wants the selection turned into a highlight.
        view->setCurrentSelection(page, copyOf(view)->getSelectionAtIndex(page, start, length));
    }

    QTemporaryDir dir;
    Registered registered;
};

} // namespace

// The import copies the book into the note's working folder, and the pane reads it from there. The
// page count is seen both as the pane's duration and in the note's error report.
TEST_F(SimplePDFViewTest, AnImportedPdfOpensInTheBookPaneAndItsPageIsTheNotesTime)
{
    auto note = importBook(20);
    ASSERT_TRUE(note);
    SimplePDFView *pane = paneOf(*note);
    ASSERT_TRUE(pane) << "the factory makes the book pane";
    EXPECT_EQ(note->fileExtension(), QStringLiteral("folianne"));
    EXPECT_TRUE(pane->problem().isEmpty());
    EXPECT_EQ(QFileInfo(pane->filePath()).dir(), QDir(note->autoSavePath()))
        << "the book travels in the note";
    EXPECT_EQ(pane->duration(), 20);
    EXPECT_TRUE(note->errorReportText({}).contains(QStringLiteral("number of pages=20\n")));

    // A time is cut to a whole page and held within the book: -3 gives 0, 250 gives 19 as the last
    // of 20 pages, and 3.9 gives 3. The 3 comes last because the note's timecode is checked
    // against it afterwards.
    for (auto [time, page] : std::initializer_list<std::pair<double, int>>{{-3, 0}, {250, 19}, {3.9, 3}}) {
        pane->setCurrentTime(time);
        EXPECT_EQ(pane->currentTime(), page) << time;
    }
    EXPECT_EQ(note->timecode(), 3) << "stamps carry the page shown";
}

// In audio mode one number carries both places: the whole part is the page and the millionths are
// the seconds of the recording. So 12.000034 is page 12 and 0.000034 * 1,000,000 = 34 seconds.
TEST_F(SimplePDFViewTest, ABookNoteInAudioModeSeeksThePageAndTheRecording)
{
    auto note = importBook(20);
    ASSERT_TRUE(note && paneOf(*note));
    FakePlayer player;
    note->seeking()->setClock(&player, nullptr);
    note->kind().setAudioMode(true);
    note->seeking()->setTimecodeChecked(12.000034);
    EXPECT_EQ(paneOf(*note)->currentTime(), 12);
    EXPECT_NEAR(player.time, 34.0, 1e-6);
    EXPECT_NEAR(note->timecode(), 12.000034, 1e-12) << "what is typed now carries page and recording";

    // Typed on page 12 at 34 s; a click on it from elsewhere comes back to both.
    const int at = int(note->plainText().size());
    // The text is stamped with the timecode of this moment. Page and recording are then both moved
    // away, so the seek below can only bring them back from the stamp.
    note->textStamping()->replaceCharactersInRange(at, 0, QStringLiteral("Osmosis"), QTextCharFormat());
    paneOf(*note)->setCurrentTime(3);
    player.time = 90;
    // Offset 2 lies inside the inserted word, so the character found carries the stamp made above.
    ASSERT_TRUE(note->seeking()->loadTimeForCharacterWithOffset(at + 2, 0));
    EXPECT_EQ(paneOf(*note)->currentTime(), 12);
    EXPECT_NEAR(player.time, 34.0, 1e-6);
    // The player is declared after the note and so is destroyed first. Taking the clock off here
    // keeps the note from holding a pointer to a player that is gone.
    note->seeking()->setClock(nullptr, nullptr);
}

// The field counts from 1 and the pane from 0, so typing 12 has to give the time 11. The timer
// stands still while the field has the focus and runs again once Return has ended the entry.
TEST_F(SimplePDFViewTest, TypingAPageNumberTurnsThereAndTheTimerResumes)
{
    auto note = importBook(20);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    pane->resize(500, 600);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    pane->activateWindow();
    QLineEdit *field = pane->currentPageField();
    field->setFocus();
    // Focus comes through the window system and the event loop, which is why the window is shown
    // and activated first and the test waits here instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 60000));
    EXPECT_FALSE(pane->timerRunning()) << "the tick would overwrite what is typed";
    // Selecting the old number makes the typed digits replace it instead of joining it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("12"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(pane->currentTime(), 11);
    EXPECT_TRUE(pane->timerRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("12"); }, 60000));
    EXPECT_EQ(pane->pageTotal()->text(), QStringLiteral("/ 20"));
}

// A record holds page, start, length and colour index, in that order. Selecting a range that is
// already highlighted takes its highlight away, so the same two calls serve for adding and for
// removing.
TEST_F(SimplePDFViewTest, HighlightsAreAddedRemovedByReselectingAndUndone)
{
    auto note = importBook(2);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    PDFPaneView *view = pane->pdfview();
    ASSERT_TRUE(view);
    note->setMode(NoteMode::Highlight); // the highlighter
    pane->setNoteMode(NoteMode::Highlight);
    EXPECT_EQ(view->mode(), 1);
    EXPECT_TRUE(pane->highlightColor()->isVisibleTo(pane));

    // "alpha" on page 1, in the default colour: stored as yellow.
    const int alpha = bookPageText(0).indexOf("alpha");
    select(view, 0, alpha, 5);
    ASSERT_EQ(view->currentSelection().text, QStringLiteral("alpha"));
    ASSERT_TRUE(view->delayedHighlight());
    // "beta" on page 2 in orange, chosen from the colour panel.
    pane->colorPanel()->button(1)->click();
    EXPECT_EQ(view->color(), QColor::fromRgbF(1.0f, 0.8f, 0.4f, 0.5f));
    const int beta = bookPageText(1).indexOf("beta");
    select(view, 1, beta, 4);
    ASSERT_TRUE(view->delayedHighlight());
    // Colour 0 is the default and 1 is the second button of the colour panel, so the records also
    // show that the panel's choice reaches what is stored.
    QVariantList expected{HighlightRecord{0, alpha, 5, 0}.representation(),
                          HighlightRecord{1, beta, 4, 1}.representation()};
    EXPECT_EQ(pane->highlights(), expected);

    // The same range again removes its highlight, and is no undo step.
    select(view, 0, alpha, 5);
    ASSERT_TRUE(view->delayedHighlight());
    EXPECT_EQ(pane->highlights(), QVariantList{expected.at(1)});
    // Adding "alpha" again puts it behind "beta", which makes it the newest step. The undo that
    // follows therefore takes "alpha" and leaves "beta", which is expected.at(1).
    select(view, 0, alpha, 5);
    ASSERT_TRUE(view->delayedHighlight());
    EXPECT_EQ(pane->highlights().size(), 2);

    // Undo takes back the newest; redo puts it back; the note's own undo drives both.
    note->undoLists()->undo();
    EXPECT_EQ(pane->highlights(), QVariantList{expected.at(1)});
    note->undoLists()->redo();
    EXPECT_EQ(pane->highlights().size(), 2);

    // Text mode highlights nothing.
    pane->highlightModes()->setSelectedSegment(0);
    pane->changeMode(0);
    select(view, 1, 0, 4);
    // The result tells whether a highlight was made, so false here means that the selection was
    // left as it was.
    EXPECT_FALSE(view->delayedHighlight());
}

// Mode 2 highlights and also copies the selected text into the note, followed by a line break. The
// note keeps one timecode for each character, so both counts must still agree after the insertion.
TEST_F(SimplePDFViewTest, HighlightAndInsertPutsTheTextIntoTheNote)
{
    auto note = importBook(2);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    pane->changeMode(2);
    select(pane->pdfview(), 1, bookPageText(1).indexOf("gamma"), 5);
    ASSERT_TRUE(pane->pdfview()->delayedHighlight());
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("gamma\n"))) << note->plainText().toStdString();
    EXPECT_EQ(note->stamps().charTimecodes.size(), note->plainText().size()) << "inserted text is stamped";
}

TEST_F(SimplePDFViewTest, StoredHighlightsAndInkAreBoundsChecked)
{
    auto note = importBook(2);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    // In a book with pages 0 and 1, page 7 is out of range by its number alone, while start 5000
    // on page 1 can only be judged against the page's text. The first record is kept, with its
    // colour 42 brought down to 8.
    const QVariantList stored{HighlightRecord{0, 5, 5, 42}.representation(),
                              HighlightRecord{7, 0, 3, 1}.representation(),
                              HighlightRecord{1, 5000, 3, 1}.representation()};
    pane->setHighlights(stored);
    // The bounds are read by the book's text helper: a range beyond the page's text goes when it
    // answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->pdfview()->isReadingHighlights(); }, 60000));
    EXPECT_EQ(pane->highlights(), QVariantList{HighlightRecord({0, 5, 5, 8}).representation()})
        << "colour clamped; a page beyond the book and a range beyond the page's text dropped";
    EXPECT_TRUE(pane->highlightsProblem().isEmpty());
}

// A record's place in the list is its page. The list therefore has to reach the last page with
// ink, with empty records before it as placeholders, while the empty ones after it can be left
// out.
TEST_F(SimplePDFViewTest, InkIsStoredAtItsPagesUpToTheLastPageWithInk)
{
    auto note = importBook(60);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    EXPECT_TRUE(pane->drawingsRepresentation().isEmpty()) << "no ink, no records";

    // As notes were stored before: an empty record for every page. One page far from the one
    // shown holds a record the view does not read until it is shown, and one more lies beyond
    // the book.
    const QVariantMap empty{
        {"ex.x", 0.0}, {"ex.hei", 0.0}, {"strokeGroups", QVariantList()}, {"textDrawings", QVariantList()}};
    // One short stroke, as a pen leaves it.
    QVariantList points;
    // Points are stored flat as x, y, x, y. Nine of them run from x = 10 to 10 + 5 * 8 = 50 at y =
    // 20, which agrees with the stroke's box of width 40 and height 0.
    for (int i = 0; i < 9; ++i)
        points << 10.0 + 5 * i << 20.0;
    const QVariantMap stroke{{"ex.x", 10.0},    {"ex.y", 20.0},     {"ex.wid", 40.0}, {"ex.hei", 0.0},
                             {"timecode", 1.0}, {"lineWidth", 2.0}, {"cal", false},   {"eraser", false},
                             {"zindex", 0},     {"red", 0.0},       {"green", 0.0},   {"blue", 0.0},
                             {"alpha", 1.0},    {"points", points}};
    const QVariantMap ink{{"ex.x", 10.0},
                          {"ex.y", 20.0},
                          {"ex.wid", 40.0},
                          {"ex.hei", 0.0},
                          {"strokeGroups", QVariantList{QVariantList{stroke}}}};
    // Page 50 must not be among the pages shown yet, or the test would not cover ink that is kept
    // without having been drawn.
    ASSERT_FALSE(pane->pdfview()->displayedDrawingPages().contains(50));
    QVariantList stored(60, empty);
    // The list now has 61 records for 60 pages, with ink at index 50 and at index 60. Only the
    // first of these belongs to a page of the book, so 50 + 1 = 51 records come back.
    stored[50] = ink;
    stored.append(ink);
    pane->loadDrawingsRepresentation(stored);
    // The ink comes back at its page, read as it was stored or through the page's drawing when
    // the view already made one for it.
    const QVariantList saved = pane->drawingsRepresentation();
    ASSERT_EQ(saved.size(), 51);
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(saved.at(i).toMap().isEmpty()) << "page " << i;
    EXPECT_EQ(saved.at(50).toMap().value(QStringLiteral("strokeGroups")).toList().size(), 1);
}

// A missing file is refused at once and openFile() returns false. A damaged one is found out only
// by the helper, so openFile() returns true and the refusal comes later with bookOpened.
TEST_F(SimplePDFViewTest, AMissingOrDamagedBookIsReportedAndTheNoteKeepsItsKeys)
{
    SimplePDFView pane(nullptr);
    EXPECT_FALSE(pane.openFile(dir.filePath("gone.pdf")));
    EXPECT_TRUE(pane.problem().contains("missing")) << pane.problem().toStdString();
    EXPECT_TRUE(pane.filePath().isEmpty()) << "the note keeps its stored book keys";

    const QString damaged = dir.filePath("damaged.pdf");
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 not really a book");
    f.close();
    // The spy is set up before the opening starts, so it cannot miss the signal.
    QSignalSpy opened(&pane, &SimplePDFView::bookOpened);
    EXPECT_TRUE(pane.openFile(damaged)) << "opening in the helper";
    ASSERT_TRUE(opened.wait(60000));
    // The signal's first argument tells whether the book was opened.
    EXPECT_FALSE(opened.first().first().toBool());
    EXPECT_TRUE(pane.filePath().isEmpty());
    EXPECT_TRUE(pane.problem().contains("damaged")) << pane.problem().toStdString();
    EXPECT_EQ(pane.currentTime(), 0);
    // No book is open at this point, so the call has to do without a view or pages.
    pane.setCurrentTime(5); // nothing to turn, nothing breaks
}

TEST_F(SimplePDFViewTest, AProtectedBookOpensOnlyWithItsPasswordWhichIsNeverLogged)
{
    const QString path = dir.filePath("locked.pdf");
    ASSERT_TRUE(writeProtectedBook(path, QStringLiteral("s3cret"), bookPageText(0)));
    // The capture starts before the pane exists, so it holds what is logged from the first attempt
    // to the last.
    LogCapture log;
    SimplePDFView pane(nullptr);
    pane.resize(500, 600);

    // Hidden, the pane only says so; the note's records wait for the book.
    EXPECT_TRUE(pane.openFile(path));
    // The wait ends although the book stays locked, because an answer that asks for a password
    // ends the opening too.
    ASSERT_TRUE(waitOpened(pane));
    EXPECT_TRUE(pane.problem().contains("password")) << pane.problem().toStdString();
    EXPECT_TRUE(pane.passwordButton()->isVisibleTo(&pane));
    EXPECT_TRUE(pane.filePath().isEmpty()) << "the note keeps its stored book keys";
    // While the book is locked, its pages cannot be used to check the records, so the pane has to
    // hand them back just as they were given.
    const QVariantList stored{HighlightRecord{0, 5, 5, 2}.representation()};
    pane.setHighlights(stored);
    pane.setCurrentTime(0);
    EXPECT_EQ(pane.highlights(), stored);

    struct Case
    {
        const char *name;
        std::optional<QString> answer;
        bool opens;
        const char *problem;
    };
    const Case cases[] = {
        {"cancel", std::nullopt, false, "protected by a password"},
        {"wrong password", QStringLiteral("guess"), false, "not correct"},
        {"right password", QStringLiteral("s3cret"), true, ""},
    };
    // The cases share one pane and depend on their order: cancelling and a wrong password must
    // leave the book locked and able to be asked for again, and the right password comes last
    // because it opens it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answerPasswordDialog(c.answer);
        // Both the spy and the dialog's answer are in place before askPassword() is called,
        // because that call returns only after the dialog has closed.
        QSignalSpy opened(&pane, &SimplePDFView::bookOpened);
        // The result tells whether a password was given, not whether it fits: the wrong one
        // returns true as well, and its refusal arrives with the signal.
        EXPECT_EQ(pane.askPassword(), c.answer.has_value()) << "a given password is tried";
        if (c.answer) {
            ASSERT_TRUE(opened.wait(60000));
            EXPECT_EQ(opened.first().first().toBool(), c.opens);
        }
        EXPECT_TRUE(pane.problem().contains(QLatin1String(c.problem))) << pane.problem().toStdString();
        EXPECT_EQ(pane.passwordButton()->isVisibleTo(&pane), !c.opens);
    }
    EXPECT_EQ(pane.filePath(), path);
    EXPECT_EQ(pane.duration(), 1);
    EXPECT_EQ(pane.highlights(), stored) << "what the note gave meanwhile is shown";
    for (const QString &line : LogCapture::lines())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
}

// A hidden pane does not ask, so nothing happens between the opening and show(). The answer is
// arranged before show() because the dialog may come up as soon as the pane is visible.
TEST_F(SimplePDFViewTest, AProtectedBookAsksForItsPasswordOnceThePaneIsShown)
{
    const QString path = dir.filePath("locked.pdf");
    ASSERT_TRUE(writeProtectedBook(path, QStringLiteral("s3cret")));
    SimplePDFView pane(nullptr);
    pane.resize(500, 600);
    EXPECT_TRUE(pane.openFile(path));
    ASSERT_TRUE(waitOpened(pane));
    answerPasswordDialog(QStringLiteral("s3cret"));
    pane.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.problem().isEmpty(); }, 60000))
        << pane.problem().toStdString();
    EXPECT_EQ(pane.filePath(), path);
}

// One note goes through three working folders: its own, one with the same book in another state,
// and one without the book. The pane object stays the same throughout, so file, page, highlights
// and problem must all be replaced and none carried over from the folder before.
TEST_F(SimplePDFViewTest, ANoteThatTakesAnotherWorkingFolderShowsItsBookStateInTheSamePane)
{
    auto note = importBook(20);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    // A highlight made here is a step on the note's undo list.
    note->setMode(NoteMode::Highlight);
    pane->setNoteMode(NoteMode::Highlight);
    select(pane->pdfview(), 0, 0, 4);
    ASSERT_TRUE(pane->pdfview()->delayedHighlight());
    pane->setCurrentTime(2);
    ASSERT_TRUE(note->executeSave(-1)) << "autosave into the working folder";

    // The folder a session left: the same book read on page 8 with a highlight there, and a copy
    // that lost its book.
    const auto copyFolder = [&](const QString &to, const std::function<void(QVariantMap &)> &change,
                                bool keepBook) {
        // Files are copied as they are, except that the PDF is left out on request and the XML
        // property list is read, changed by the callback and written again. The source is the
        // note's current working folder, so a second call copies from the folder taken over by the
        // first.
        QDir().mkpath(to);
        for (const QFileInfo &f : QDir(note->autoSavePath()).entryInfoList(QDir::Files)) {
            if (f.suffix() == QLatin1String("pdf") && !keepBook)
                continue;
            if (f.suffix() != QLatin1String("xml")) {
                QFile::copy(f.filePath(), to + '/' + f.fileName());
                continue;
            }
            std::optional<QVariantMap> read = PropertyList::readDictionary(f.filePath());
            ASSERT_TRUE(read);
            QVariantMap d = *read;
            change(d);
            ASSERT_TRUE(PropertyList::writeFile(to + '/' + f.fileName(), d));
        }
    };
    // Page, range and colour all differ from the highlight made above, so it shows which of the
    // two states the pane took.
    const QVariantList later{HighlightRecord{7, 5, 5, 3}.representation()};
    const QString folder = dir.filePath("restored");
    copyFolder(
        folder,
        [&](QVariantMap &d) {
            d["lastTimecode"] = 7.0;
            d["BookHighlights"] = later;
        },
        true);
    note->setAutoSavePath(folder);
    ASSERT_TRUE(note->storage().loadContentsOfFolder(QUrl::fromLocalFile(folder)));
    ASSERT_EQ(paneOf(*note), pane) << "the note keeps its pane";
    // The book of the new folder is opened by the helper as well, so page and highlights are read
    // only after its answer.
    ASSERT_TRUE(waitOpened(*pane));
    EXPECT_EQ(QFileInfo(pane->filePath()).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(pane->currentTime(), 7);
    EXPECT_EQ(pane->highlights(), later);
    note->undoLists()->undo(); // the earlier book's step: harmless, and the new book keeps its highlight
    EXPECT_EQ(pane->highlights(), later);

    const QString lost = dir.filePath("lost");
    // The stored page 4 differs from the 7 now shown, so the last check can tell the new folder's
    // page from one left over in the pane.
    copyFolder(
        lost, [](QVariantMap &d) { d["lastTimecode"] = 4.0; }, false);
    note->setAutoSavePath(lost);
    // Taking the folder over gathers the note's own files into it: this one lost its book after.
    QFile::remove(lost + '/' + QFileInfo(pane->filePath()).fileName());
    ASSERT_TRUE(note->storage().loadContentsOfFolder(QUrl::fromLocalFile(lost)));
    EXPECT_TRUE(pane->problem().contains("missing")) << pane->problem().toStdString();
    // Without a book there is no PDF view at all. The pane still has to remember the stored page,
    // because the note's timecode is asked of it.
    EXPECT_FALSE(pane->pdfview()) << "the earlier book is not shown for the lost one";
    EXPECT_EQ(note->timecode(), 4) << "typing is stamped with the stored page";
}

// One pane goes through all the modes in turn, so a mode has to set every flag itself and cannot
// count on what the mode before it left. Camera and Selection, for instance, differ only in the
// photo flag.
TEST_F(SimplePDFViewTest, NoteModesSetThePdfTools)
{
    auto note = importBook(3);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    PDFPaneView *view = pane->pdfview();
    struct Case
    {
        NoteMode mode;
        bool enabled, photo, drawThrough, highlightTools;
    };
    const Case cases[] = {
        {NoteMode::Camera, false, true, true, false},   {NoteMode::Selection, false, false, true, false},
        {NoteMode::Text, true, false, true, true},      {NoteMode::Drawing, true, false, false, false},
        {NoteMode::Highlight, true, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        pane->setNoteMode(c.mode);
        EXPECT_EQ(view->enabled(), c.enabled);
        EXPECT_EQ(view->photoMode(), c.photo);
        EXPECT_EQ(view->drawThrough(), c.drawThrough);
        EXPECT_EQ(pane->highlightModes()->isVisibleTo(pane), c.highlightTools);
    }
}

// The word stands once on each of the three pages, so four searches give pages 0, 1, 2 and then 0
// again. Typing it in capitals shows that case does not matter.
TEST_F(SimplePDFViewTest, SearchWrapsAroundToTheFirstMatch)
{
    auto note = importBook(3);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    PDFPaneView *view = pane->pdfview();
    // The book's text is searched by a helper process: the pane goes on meanwhile.
    const auto answered = [&] { return QTest::qWaitFor([&] { return !view->isSearching(); }, 15000); };
    pane->search()->setText(QStringLiteral("ALPHA"));
    std::vector<int> pages;
    for (int i = 0; i < 4; ++i) {
        pane->searchTextDidChange(); // Return in the field, the same text each time after the first
        // The call returns with the search still running. Reading the selection before the answer
        // would give the match of the round before.
        EXPECT_TRUE(view->isSearching());
        ASSERT_TRUE(answered());
        pages.push_back(view->currentSelection().page);
    }
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(view->currentSelection().start, bookPageText(0).indexOf("alpha"));
    EXPECT_EQ(view->currentSelection().text, QStringLiteral("alpha"));
    EXPECT_FALSE(view->currentSelection().bounds.isEmpty()) << "the match is drawn";
    EXPECT_EQ(pane->currentTime(), 0);
    // Backwards from the first page's match: round to the last page's.
    pane->findPrev();
    ASSERT_TRUE(answered());
    EXPECT_EQ(view->currentSelection().page, 2);
    pane->search()->setText(QStringLiteral("nowhere"));
    pane->searchTextDidChange();
    ASSERT_TRUE(answered());
    // Page -1 stands for no selection: a search without a match clears the earlier one and is not
    // reported as a problem.
    EXPECT_EQ(view->currentSelection().page, -1);
    EXPECT_TRUE(pane->searchProblem().isEmpty());
}

TEST_F(SimplePDFViewTest, ASearchTheHelperDoesNotAnswerInTimeIsReportedAndTheNextOneWorks)
{
    auto note = importBook(3);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    PDFPaneView *view = pane->pdfview();
    // The end of isSearching() does not tell an answer from a timeout, so the spy is what
    // separates the two.
    QSignalSpy failed(view, &PDFPaneView::searchFailed);
    // A helper that takes longer than it may, as one reading a hostile book would.
    view->setSearchLimitMs(0);
    pane->search()->setText(QStringLiteral("gamma"));
    pane->searchTextDidChange();
    // The search waits for the helper to open the book: its first request can run out of time.
    const bool reported = QTest::qWaitFor([&] { return !view->isSearching(); }, 15000);
    ASSERT_TRUE(reported);
    // Even with a limit of 0 ms the helper may be quick enough. The case under test did not arise
    // then, so the test is skipped and not failed.
    if (failed.isEmpty())
        GTEST_SKIP() << "the helper answered within no time at all";
    EXPECT_EQ(view->currentSelection().page, -1);
    EXPECT_EQ(pane->searchProblem(), QStringLiteral("This book could not be searched."));

    // A new helper serves the next search.
    view->setSearchLimitMs(15000);
    // The search field still holds "gamma", so this asks for the same text again, now with a limit
    // that the helper can keep.
    pane->findNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSearching(); }, 60000));
    EXPECT_EQ(view->currentSelection().page, 0);
    EXPECT_TRUE(pane->searchProblem().isEmpty());
}

// A timeout must not be taken for a verdict on the records: unlike a range found to be out of
// bounds, they stay in the list, so the next save does not lose them.
TEST_F(SimplePDFViewTest, StoredHighlightsTheHelperDoesNotPlaceInTimeAreReportedAndKept)
{
    auto note = importBook(3);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    PDFPaneView *view = pane->pdfview();
    QSignalSpy failed(view, &PDFPaneView::highlightsFailed);
    const int alpha = int(bookPageText(1).indexOf(QStringLiteral("alpha")));
    const QVariantList stored{HighlightRecord{1, alpha, 5, 2}.representation(),
                              HighlightRecord{2, 0, 4, 1}.representation()};
    // A helper that takes longer than it may, as one reading a hostile book would.
    view->setHighlightsLimitMs(0);
    pane->setHighlights(stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isReadingHighlights(); }, 60000));
    if (failed.isEmpty())
        GTEST_SKIP() << "the helper answered within no time at all";
    EXPECT_EQ(pane->highlightsProblem(),
              QStringLiteral("The highlights of this book could not be shown. They are kept with the note."));
    EXPECT_EQ(pane->highlights(), stored) << "the note saves them as it read them";
    EXPECT_TRUE(pane->problem().isEmpty()) << "the book itself is still shown";

    // A new helper places them when they are given again (the note loaded once more).
    view->setHighlightsLimitMs(15000);
    pane->setHighlights(stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isReadingHighlights(); }, 60000));
    // The count is still the one failure from the first attempt, so the second one was truly
    // answered.
    EXPECT_EQ(failed.size(), 1);
    EXPECT_TRUE(pane->highlightsProblem().isEmpty());
    EXPECT_EQ(pane->highlights(), stored);
}

// The pages that carry ink depend on the display mode. With page 25 current, continuous display
// covers 15 to 34, ten pages before it and nine after; two-up covers its pair 24 and 25, and
// single page covers only 25.
TEST_F(SimplePDFViewTest, ContinuousDisplayPlacesTheInkOfNearbyPagesOnly)
{
    auto note = importBook(40);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    pane->resize(400, 600);
    PDFPaneView *view = pane->pdfview();
    pane->setCurrentTime(25);
    EXPECT_EQ(view->displayedDrawingPages().first(), 15);
    EXPECT_EQ(view->displayedDrawingPages().last(), 34);
    view->setDisplayMode(BookPageMath::TwoUp);
    EXPECT_EQ(pane->currentTime(), 25);
    EXPECT_EQ(view->displayedDrawingPages(), (QList<int>{24, 25}));
    view->setDisplayMode(BookPageMath::SinglePage);
    EXPECT_EQ(view->displayedDrawingPages(), QList<int>{25});
    Drawing *ink = view->drawingForPage(25);
    ASSERT_TRUE(ink);
    // A widget's geometry is in whole pixels, so the page's rectangle is rounded before the two
    // are compared.
    EXPECT_EQ(QRectF(ink->geometry()), view->pageRect(25).toRect());
}

TEST_F(SimplePDFViewTest, APageGivenBeforeTheViewIsLaidOutIsShownOnceItIs)
{
    // The note gives its stored page while the pane is still hidden, before any layout at the
    // pane's size: once shown, that page is the one at the top of the view.
    auto note = importBook(17);
    ASSERT_TRUE(note && paneOf(*note));
    SimplePDFView *pane = paneOf(*note);
    PDFPaneView *view = pane->pdfview();
    pane->setCurrentTime(2);
    pane->resize(500, 700);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    QWidget *pages = view->widget()->viewport();
    // The pane is 500 wide, so a viewport wider than 400 shows that the layout at the new size has
    // taken place. Reading positions earlier could give those of the hidden pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages->width() > 400; }, 60000));
    int shown = -1;
    QPointF at;
    ASSERT_TRUE(view->pageAt(QPointF(pages->width() / 2.0, 30), &shown, &at));
    EXPECT_EQ(shown, 2) << "the view shows another page, " << at.y() << " points down";
    // pageRect() is measured from the top of the viewport and changes with scrolling, so a top of
    // about 8 means that page 2 begins just below the upper edge.
    EXPECT_NEAR(view->pageRect(2).top(), 8, 1.5);
    EXPECT_EQ(pane->currentTime(), 2);

    // A later resize keeps the page read.
    pane->resize(360, 700);
    // The pane is now 360 wide, so a viewport below 400 shows that the resize has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages->width() < 400; }, 60000));
    EXPECT_NEAR(view->pageRect(2).top(), 8, 1.5);
    EXPECT_EQ(pane->currentTime(), 2);
}

TEST_F(SimplePDFViewTest, TheFirstPageIsPaintedBeforeTheOtherPagesSizesAreKnownAndThePageReadStaysPut)
{
    // Pages of different sizes, one wider than the first; the first, taller than the pane, is black.
    const QList<QSizeF> sizes = {{612, 1600}, {595, 842}, {612, 1400}, {900, 600}, {420, 595}, {612, 792}};
    const QString path = dir.filePath(QStringLiteral("sizes.pdf"));
    {
        // The block ends before the import because the PDF is complete only once painter and
        // writer are gone. The painter is declared last and so finishes first.
        QPdfWriter writer(path);
        // At 72 dots per inch one unit is one point, so the black rectangle covers its page
        // exactly and the text positions are in points too.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF());
        writer.setPageSize(QPageSize(sizes.first(), QPageSize::Point));
        QPainter painter(&writer);
        painter.fillRect(QRectF(QPointF(), sizes.first()), Qt::black);
        for (qsizetype i = 1; i < sizes.size(); ++i) {
            // A new page takes the size set at that moment, so the size has to be set before
            // newPage().
            writer.setPageSize(QPageSize(sizes.at(i), QPageSize::Point));
            writer.newPage();
            painter.drawText(QPointF(40, 60), QStringLiteral("Page %1").arg(i + 1));
        }
    }
    auto note = std::make_unique<KVQNote>();
    ASSERT_TRUE(
        note->readFromURLOfTypeError(QUrl::fromLocalFile(path), QStringLiteral("com.Quorvane.Folianne")));
    SimplePDFView *pane = paneOf(*note);
    ASSERT_TRUE(pane && waitOpened(*pane));
    PDFPaneView *view = pane->pdfview();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->pageCount(), 6);
    EXPECT_EQ(view->pageSizesKnown(), 1) << "only the first page's size comes with the open";
    PdfPageCache *cache = view->findChild<PdfPageCache *>();
    ASSERT_TRUE(cache);
    QWidget *pages = view->widget()->viewport();
    QScrollBar *bar = view->widget()->verticalScrollBar();

    // As the first page arrives: is it painted, and were the other sizes known? Then the reader
    // scrolls into the third page, laid out at the first's size until its own is known.
    bool arrived = false;
    bool painted = false;
    int sizesKnownThen = -1;
    int read = -1;
    QPointF readAt;
    // Connected before the pane is shown, so the first arrival of page 0 cannot be missed. The
    // checks run inside the signal because the state of that moment is gone once the other sizes
    // have come in.
    QObject::connect(cache, &PdfPageCache::pageReady, pages, [&](int page) {
        if (page != 0 || arrived)
            return;
        // Only the first arrival counts. If the page came in again, the handler would otherwise
        // scroll a second time and overwrite the position it noted.
        arrived = true;
        sizesKnownThen = view->pageSizesKnown();
        pages->repaint();
        const QImage shot = pages->grab().toImage();
        // The page is solid black, so a dark pixel at its centre can only be the painted page. The
        // limit of 64 leaves room for small differences in shade.
        painted = qGray(shot.pixel(view->pageRect(0).center().toPoint())) < 64;
        // The page's top is relative to the viewport, so adding the scroll value gives its place
        // in the whole book. With 40 pixels more, the point 10 pixels down lies inside page 2.
        bar->setValue(bar->value() + int(view->pageRect(2).top()) + 40);
        view->pageAt(QPointF(pages->width() / 2.0, 10), &read, &readAt);
    });
    pane->resize(500, 700);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageSizesKnown() == 6; }, 60000));
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(painted) << "the first page is painted as soon as it comes";
    EXPECT_EQ(sizesKnownThen, 1) << "it did not wait for the other pages' sizes";
    EXPECT_EQ(read, 2);
    // Both sides are rounded to whole points, so a small fraction gained on the way through the
    // PDF does not count.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view->pageSize(i).toSize(), sizes.at(i).toSize()) << i;

    // The page read stays where it was in the view, at the same point of the page.
    int now = -1;
    QPointF nowAt;
    // The same viewport point is asked again after all the sizes have changed the layout. Page and
    // height on the page must match what the handler noted, though the scroll value itself may
    // differ.
    ASSERT_TRUE(view->pageAt(QPointF(pages->width() / 2.0, 10), &now, &nowAt));
    EXPECT_EQ(now, read);
    EXPECT_NEAR(nowAt.y(), readAt.y(), 1.5);

    // Every page lies where a view given every size from the start lays it.
    QWidget host;
    host.resize(pane->size());
    PDFPaneView full(&host);
    full.widget()->setGeometry(view->widget()->geometry());
    full.setDisplayMode(view->displayMode());
    // This view gets the final sizes with its document and never has to correct a layout, which
    // makes it the measure for the other one.
    full.setDocument(view->path(), sizes);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The layout depends on the viewport's size, so the two views can be compared only once their
    // viewports are equally large.
    ASSERT_TRUE(QTest::qWaitFor([&] { return full.widget()->viewport()->size() == pages->size(); }, 60000));
    EXPECT_EQ(full.widget()->verticalScrollBar()->value(), 0);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The first view is scrolled and this one stands at 0, so the scroll value is added to
        // bring both rectangles into the same coordinates.
        const QRectF mine = view->pageRect(i).translated(0, bar->value());
        const QRectF theirs = full.pageRect(i);
        EXPECT_NEAR(mine.left(), theirs.left(), 0.5);
        EXPECT_NEAR(mine.top(), theirs.top(), 0.5);
        EXPECT_NEAR(mine.width(), theirs.width(), 0.5);
        EXPECT_NEAR(mine.height(), theirs.height(), 0.5);
    }
}

// The drag goes through real mouse events, from character positions worked out with the test's own
// copy of the book. A drag over several pages must give one record for each page, in page order
// even when dragged backwards, and each record is its own undo step.
TEST_F(SimplePDFViewTest, ADragHighlightsAcrossPagesOneHighlightAndUndoStepEachPage)
{
    const QString path = dir.filePath(QStringLiteral("short.pdf"));
    ASSERT_TRUE(writeShortPageBook(path, 4));
    auto note = std::make_unique<KVQNote>();
    ASSERT_TRUE(
        note->readFromURLOfTypeError(QUrl::fromLocalFile(path), QStringLiteral("com.Quorvane.Folianne")));
    SimplePDFView *pane = paneOf(*note);
    ASSERT_TRUE(pane && waitOpened(*pane));
    pane->resize(440, 700);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    note->setMode(NoteMode::Highlight);
    pane->setNoteMode(NoteMode::Highlight);
    PDFPaneView *view = pane->pdfview();
    QWidget *pages = view->widget()->viewport();
    ASSERT_TRUE(view->pageRect(2).bottom() < pages->height()) << "three pages are in view";

    const std::unique_ptr<QPdfDocument> book = copyOf(view);
    const auto length = [&](int page) { return int(book->getAllText(page).text().size()); };
    // The viewport point inside the left (or right) part of character `index` of a page's text.
    const auto onCharacter = [&](int page, int index, bool right) {
        // The engine gives the character's box in points on its page. The aim is 30 percent in
        // from one side, which makes clear whether the character itself belongs to the selection;
        // scale and page position then turn this into a viewport point.
        const QRectF box = book->getSelectionAtIndex(page, index, 1).boundingRectangle();
        const QPointF inPage(right ? box.right() - box.width() * 0.3 : box.left() + box.width() * 0.3,
                             box.center().y());
        return (view->pageRect(page).topLeft() + inPage * view->scaleFactor()).toPoint();
    };
    const auto below = [&](int page) {
        const QRectF r = view->pageRect(page);
        return QPoint(int(r.center().x()), int(r.bottom() - 4));
    };
    const int alpha = bookPageText(0).indexOf("alpha");
    const int beta = bookPageText(0).indexOf("beta");
    const int gamma = bookPageText(0).indexOf("gamma");
    // The expected ranges come from the source text, so the text read by the engine must have the
    // same length for the indices to agree.
    ASSERT_EQ(length(1), bookPageText(1).size());

    struct Case
    {
        const char *name;
        QPoint from, to;
        QList<HighlightRecord> made; // in the order made, so the last is undone first
    };
    // The first page runs from the start of the drag to its end, a page between is taken whole,
    // and the last runs from 0 up to the character reached. Ending on the right part of character
    // beta + 3 includes it, so the length is beta + 4; ending on character 3 gives 4.
    const Case cases[] = {
        {"over three pages",
         onCharacter(0, alpha, false),
         onCharacter(2, beta + 3, true),
         {{0, alpha, length(0) - alpha, 0}, {1, 0, length(1), 0}, {2, 0, beta + 4, 0}}},
        {"from page 1 into page 2",
         onCharacter(0, gamma, false),
         onCharacter(1, 3, true),
         {{0, gamma, length(0) - gamma, 0}, {1, 0, 4, 0}}},
        {"backwards from page 2 into page 1",
         onCharacter(1, beta + 3, true),
         onCharacter(0, gamma, false),
         {{0, gamma, length(0) - gamma, 0}, {1, 0, beta + 4, 0}}},
        {"into the blank below the text",
         onCharacter(3, alpha, false),
         below(3),
         {{3, alpha, length(3) - alpha, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier case's highlights are cleared, since selecting the same range again would
        // remove a highlight instead of adding it.
        pane->setHighlights({});
        QTest::mousePress(pages, Qt::LeftButton, {}, c.from);
        for (int i = 1; i <= 6; ++i) {
            // Six equal steps lead from the press to the release point, and the last one, 6 / 6,
            // lands exactly on it.
            const QPoint at = c.from + (c.to - c.from) * i / 6;
            // The event is built by hand so that it carries the left button as held, which is what
            // makes the movement a drag.
            QMouseEvent move(QEvent::MouseMove, at, pages->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(pages, &move);
        }
        QTest::mouseRelease(pages, Qt::LeftButton, {}, c.to);
        // The selection is read by a helper process: highlighted when it answers.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSelectingText(); }, 60000));
        EXPECT_EQ(pane->highlights(), HighlightRecord::listToVariant(c.made));
        // After each undo the newest record must be gone and the others unchanged: for the
        // three-page drag 2, then 1, then 0 records remain.
        for (int undone = 1; undone <= c.made.size(); ++undone) {
            note->undoLists()->undo();
            EXPECT_EQ(pane->highlights(),
                      HighlightRecord::listToVariant(c.made.mid(0, c.made.size() - undone)))
                << "after undo " << undone;
        }
    }
}

// With 20000 pages, one record for every page would swell the note's property list. The test saves
// the note without ink, looks into the written keys and opens the saved file as a new note.
TEST_F(SimplePDFViewTest, ABookOfManyPagesIsSavedWithoutInkRecordsAndItsNoteOpensAgain)
{
    constexpr int kPages = 20000;
    const QString path = dir.filePath(QStringLiteral("many.pdf"));
    ASSERT_TRUE(writeManyPageBook(path, kPages));
    auto note = std::make_unique<KVQNote>();
    ASSERT_TRUE(
        note->readFromURLOfTypeError(QUrl::fromLocalFile(path), QStringLiteral("com.Quorvane.Folianne")));
    ASSERT_TRUE(paneOf(*note));
    // A book this long may take more time than waitOpened() allows, so the limit here is 60
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paneOf(*note)->isOpening(); }, 60000));
    EXPECT_EQ(paneOf(*note)->pageCount(), kPages);
    const QString saved = dir.filePath(QStringLiteral("Many.folianne"));
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(saved), {}, Document::SaveAs));
    // An unreadable file becomes an empty map, so it shows up as a failed check for the book's
    // key.
    const QVariantMap keys =
        PropertyList::readDictionary(note->storage().xmlFilePath()).value_or(QVariantMap());
    ASSERT_TRUE(keys.contains(QStringLiteral("PDFBookFile")));
    EXPECT_TRUE(keys.value(QStringLiteral("BookDrawings")).toList().isEmpty());
    // The first note is gone before the file is opened again, so the second can draw only on what
    // was saved.
    note.reset();

    auto again = std::make_unique<KVQNote>();
    ASSERT_TRUE(again->readFromURLOfTypeError(QUrl::fromLocalFile(saved), {}));
    ASSERT_TRUE(paneOf(*again));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paneOf(*again)->isOpening(); }, 60000));
    EXPECT_TRUE(paneOf(*again)->problem().isEmpty()) << paneOf(*again)->problem().toStdString();
    EXPECT_EQ(paneOf(*again)->pageCount(), kPages);
}
