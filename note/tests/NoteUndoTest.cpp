// Undo of typing in the note window, and a note that is opened and closed without a change.
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "CharacterStamps.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "NoteTestSupport.h"
#include "NoteUndoLists.h"
#include "SpellCheckedTextView.h"
#include "TextStamping.h"
#include "UndoItem.h"

namespace {

// A note (new, or read from a note file first, as the document controller does) in its shown
// window, in text mode with the text focused. Every stamp reads a wall clock that moves on at each
// reading, so stamps made anew by a redo would differ from the typed ones.
struct TypingWindow
{
    explicit TypingWindow(const QString &file = {})
    {
        // Without a file, `opened` stays false and the note starts new. Tests that pass a file
        // assert `opened` before they go on.
        if (!file.isEmpty()) {
            // As the document controller opens a file: its URL first, then the read.
            note.setFileURL(QUrl::fromLocalFile(file));
            opened = note.readFromURLOfTypeError(QUrl::fromLocalFile(file),
                                                 QStringLiteral("com.Quorvane.Tonequill"));
        }
        window = std::make_unique<KVQNoteWindow>(&note);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The lambda captures `this`, so the struct must stay at one address. It adds before it
        // returns, so the first reading is 700000001.0 and the next 700000002.0.
        note.textStamping()->setWallClock([this] { return clock += 1.0; });
        note.setMode(NoteMode::Text);
        text()->setFocus();
    }
    ~TypingWindow()
    {
        // The window was built on a pointer to the note, so it goes before the note is closed.
        window.reset();
        note.close();
    }
    SpellCheckedTextView *text() const { return window->page()->text(); }
    // The text without the empty lines the page keeps below it.
    QString typed() const
    {
        QString text = note.plainText();
        // Newlines that were typed at the end are stripped as well, so "one" and "one\n" read the
        // same here. Spaces stay: after the undo in the paste case the text still reads "one and
        // ".
        while (text.endsWith('\n'))
            text.chop(1);
        return text;
    }
    void type(const QString &keys) { QTest::keyClicks(text(), keys); }
    // Undoes until nothing is left; the text after each undo.
    QStringList undoAll()
    {
        QStringList seen;
        // The limit of 10 ends the loop even if `canUndo()` stays true. The test then fails on the
        // list instead of hanging.
        while (note.undoManager()->canUndo() && seen.size() < 10) {
            note.undoManager()->undo();
            // Recorded even when the text did not change, so a step that touches no text shows up
            // as a repeated entry.
            seen << typed();
        }
        return seen;
    }

    // Declared before the note, and so destroyed after it, because the wall clock lambda handed to
    // the note's text stamping reads and advances this field.
    double clock = 700000000.0;
    bool opened = false;
    KVQNote note;
    std::unique_ptr<KVQNoteWindow> window;
};

// An undo step that leaves the text alone and logs its calls, so a test can see its place among
// the typing steps.
struct LoggedStep : UndoItem
{
    QStringList log;
    void undo() override { log << "undo"; }
    void redo() override { log << "redo"; }
};

QDateTime modified(const QString &path)
{
    // A new QFileInfo for each call, since a kept one may answer from its cache after the file has
    // changed.
    return QFileInfo(path).lastModified();
}

} // namespace

TEST(NoteUndoTest, TypedWordUndoesAsOneStepAndRedoBringsBackItsStamps)
{
    TypingWindow w;
    w.type(QStringLiteral("hello"));
    ASSERT_EQ(w.typed(), "hello");
    // A copy taken before the undo, to compare with what the redo restores.
    const CharacterStamps typed = w.note.stamps();
    EXPECT_LT(typed.systemTimecodes.at(0), typed.systemTimecodes.at(4)) << "each key has its own time";

    w.note.undoManager()->undo();
    EXPECT_EQ(w.typed(), "") << "one undo takes the whole word";
    // Measured against the whole plain text, including the empty lines that `typed()` hides.
    EXPECT_TRUE(w.note.stamps().isInStepWith(w.note.plainText().size()));
    EXPECT_FALSE(w.note.undoManager()->canUndo());

    w.note.undoManager()->redo();
    EXPECT_EQ(w.typed(), "hello");
    EXPECT_EQ(w.note.stamps().charTimecodes, typed.charTimecodes);
    // Stamps made anew would come from later clock readings and be larger, so equality shows the
    // old ones were put back.
    EXPECT_EQ(w.note.stamps().systemTimecodes, typed.systemTimecodes) << "redo keeps the typed times";
    EXPECT_EQ(w.note.stamps().highlighting, typed.highlighting);
}

TEST(NoteUndoTest, TypingStepsEndWhereTheUserStopsTyping)
{
    struct Case
    {
        const char *name;
        std::function<void(TypingWindow &)> between;
        QString typed;
        QStringList afterEachUndo;
    };
    // Passed by address to a window's undo lists, so it is declared outside the loop and outlives
    // the windows. The last case alone adds it, so its log holds one undo and one redo.
    LoggedStep stroke;
    const Case cases[] = {
        {"caret moved away and back",
         [](TypingWindow &w) {
             // Left and then Right puts the caret back after "one", so the text still becomes
             // "onetwo" and just the step boundary differs.
             QTest::keyClick(w.text(), Qt::Key_Left);
             QTest::keyClick(w.text(), Qt::Key_Right);
         },
         "onetwo",
         {"one", ""}},
        {"a pause",
         [](TypingWindow &w) {
             // One millisecond lets the open typing group run out quickly. The default returns
             // before "two" is typed, so that slow key events do not split that word.
             w.note.textStamping()->setTypingPauseMs(1);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !w.note.textStamping()->typingGroupOpen(); }));
             w.note.textStamping()->setTypingPauseMs(TextStamping::DefaultTypingPauseMs);
         },
         "onetwo",
         {"one", ""}},
        {"a switch of tools",
         [](TypingWindow &w) {
             w.note.setMode(NoteMode::Selection);
             w.note.setMode(NoteMode::Text);
             w.text()->setFocus();
         },
         "onetwo",
         {"one", ""}},
        {"Return",
         [](TypingWindow &w) { QTest::keyClick(w.text(), Qt::Key_Return); },
         "one\ntwo",
         {"one", ""}},
        {"a paste",
         [](TypingWindow &w) {
             QApplication::clipboard()->setText(QStringLiteral(" and "));
             w.text()->paste();
         },
         "one and two",
         {"one and ", "one", ""}},
        {"a stroke, undone in its turn",
         [&stroke](TypingWindow &w) { w.note.undoLists()->addUndo(&stroke); },
         "onetwo",
         {"one", "one", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no undo steps carry over from the case before.
        TypingWindow w;
        w.type(QStringLiteral("one"));
        c.between(w);
        w.type(QStringLiteral("two"));
        ASSERT_EQ(w.typed(), c.typed);
        const CharacterStamps typed = w.note.stamps();
        // In the stroke case the undos take "two", then the stroke, then "one", which reads as
        // "one", "one", "".
        EXPECT_EQ(w.undoAll(), c.afterEachUndo);
        while (w.note.undoManager()->canRedo())
            w.note.undoManager()->redo();
        EXPECT_EQ(w.typed(), c.typed);
        EXPECT_EQ(w.note.stamps().systemTimecodes, typed.systemTimecodes);
    }
    EXPECT_EQ(stroke.log, (QStringList{"undo", "redo"})) << "the stroke went back and came again in order";
}

TEST(NoteUndoTest, NoteOpenedAndClosedWithoutAChangeKeepsItsFile)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        std::function<void(TypingWindow &)> use;
        bool written;
    };
    const Case cases[] = {
        {"only opened", [](TypingWindow &) {}, false},
        {"lines added by the page for drawing",
         [](TypingWindow &w) {
             // The added lines change the plain text, yet the note must not count as edited.
             w.note.setMode(NoteMode::Drawing);
             EXPECT_TRUE(w.note.plainText().endsWith(QString(12, '\n'))) << "the page made room below";
             w.note.setMode(NoteMode::Text);
         },
         false},
        {"undo right after opening", [](TypingWindow &w) { w.note.undoManager()->undo(); }, false},
        {"typed and undone",
         [](TypingWindow &w) {
             w.type(QStringLiteral("x"));
             w.note.undoManager()->undo();
         },
         false},
        {"typed", [](TypingWindow &w) { w.type(QStringLiteral("x")); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("%1.tonequill").arg(c.name));
        {
            KVQNote maker;
            QTextCursor(maker.textDocument()).insertText(QStringLiteral("Tides follow the moon"));
            // 21 is the length of "Tides follow the moon", the same number the caret is set to
            // further down.
            maker.stamps().seed(21, 700000000.0);
            ASSERT_TRUE(maker.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file),
                                                                   maker.fileType(), Document::SaveAs))
                << maker.storage().lastSaveError().toStdString();
            maker.close();
        }
        QFile stamp(file);
        ASSERT_TRUE(stamp.open(QIODevice::ReadWrite));
        // Three days back, so that a write during the test gives a clearly later time even where
        // file times are coarse.
        ASSERT_TRUE(
            stamp.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        stamp.close();
        const QByteArray bytes = readBytes(file);
        // Read back from the file instead of reusing the computed date, as the file system may
        // store it with less precision.
        const QDateTime time = modified(file);

        {
            // This scope ends before the file is compared, so the destructor's `close()` has run
            // and anything it wrote is counted.
            TypingWindow w(file);
            ASSERT_TRUE(w.opened);
            // Lets queued events run first, so a change they make to the note is caught by the
            // checks below.
            QCoreApplication::processEvents();
            EXPECT_FALSE(w.note.isDocumentEdited()) << "opening is no change";
            EXPECT_FALSE(w.note.storage().isAutoSaveTimerPending()) << "nothing to autosave";
            EXPECT_FALSE(w.note.storage().unAutosavedChanges());
            QTextCursor end = w.text()->textCursor();
            // Position 21 is right after "moon", ahead of any empty lines the page keeps below.
            // `textCursor()` returns a copy, so it has to be set back on the view.
            end.setPosition(21);
            w.text()->setTextCursor(end);
            c.use(w);
            // `written` serves twice: as the expected edited state here, and as whether the file
            // must differ after closing.
            EXPECT_EQ(w.note.isDocumentEdited(), c.written);

            // Starts false and is checked right after the call, so the test also fails if the
            // callback has not run by then.
            bool mayClose = false;
            w.note.canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(
                [&](bool ok) { mayClose = ok; });
            EXPECT_TRUE(mayClose);
        }
        if (c.written) {
            EXPECT_NE(readBytes(file), bytes);
            EXPECT_GT(modified(file), time);
        } else {
            EXPECT_EQ(readBytes(file), bytes);
            EXPECT_EQ(modified(file), time);
        }
    }
}
