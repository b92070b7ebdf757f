#include "SpellCheckedTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUndoStack>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "SpellCheckHighlighter.h"
#include "SpellingDictionary.h"
#include "UserDefaults.h"
#include "WordCompletion.h"

namespace {

struct TestableView : SpellCheckedTextView
{
    using SpellCheckedTextView::dropEvent;
    using SpellCheckedTextView::SpellCheckedTextView;
};

// A note's text, stamps and undo manager under the editable view. The current time is `now`.
struct EditableNote
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    QTextDocument doc;
    CharacterStamps stamps;
    QUndoStack undo;
    TextStamping stamping{&doc, &stamps};
    std::unique_ptr<TestableView> view;
    double now = 12.0;

    explicit EditableNote(const QString &text = QString())
    {
        stamping.setUndoManager(&undo);
        stamping.setTimecodeSource([this] { return now; });
        view = std::make_unique<TestableView>(nullptr, &defaults);
        view->setStamping(&stamping);
        {
            TextStamping::DirectChange direct(&stamping);
            doc.setPlainText(text);
        }
        stamps.seed(text.size(), 0.0);
        for (int i = 0; i < text.size(); ++i)
            stamps.charTimecodes.set(i, 100 + i);
        view->resize(400, 300);
        view->show();
    }
    QString text() const { return doc.toPlainText(); }
    void caret(int at, int anchor = -1)
    {
        QTextCursor c = view->textCursor();
        c.setPosition(anchor < 0 ? at : anchor);
        if (anchor >= 0)
            c.setPosition(at, QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    void expectInStep() const
    {
        EXPECT_TRUE(stamps.isInStepWith(doc.characterCount() - 1))
            << stamps.charTimecodes.size() << " entries for " << doc.characterCount() - 1 << " units";
    }
};

TEST(SpellCheckedTextViewTest, TypedKeysAreStampedAndUndoable)
{
    EditableNote n("ab");
    n.caret(2);
    QTest::keyClicks(n.view.get(), "cd");
    QTest::keyClick(n.view.get(), Qt::Key_Return);
    QTest::keyClick(n.view.get(), Qt::Key_Tab);
    EXPECT_EQ(n.text(), "abcd\n\t");
    EXPECT_EQ(n.stamps.charTimecodes, (QList<double>{100, 101, 12, 12, 12, 12}));
    EXPECT_EQ(n.undo.count(), 2) << "the typing, then Return and what was typed after it";
    QTest::keyClick(n.view.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(n.text(), "abcd");
    n.expectInStep();
}

// Whether the caret is drawn in its rectangle (it stands after a space, clear of any glyph).
bool caretShown(QTextEdit &view)
{
    const QRect r = view.cursorRect();
    const QImage image = view.viewport()->grab().toImage();
    for (int y = r.top() + 2; y < r.bottom() - 2; ++y)
        for (int x = r.left() - 1; x <= r.right() + 1; ++x)
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

// A key typed late in the caret's "on" half keeps it on for a whole half from the key, as in any
// editor, rather than the blink hiding it just after the key.
TEST(SpellCheckedTextViewTest, ATypedKeyStartsTheCaretBlinkOverWithTheCaretOn)
{
    QStyleHints *hints = QGuiApplication::styleHints();
    const int flash = hints->cursorFlashTime();
    hints->setCursorFlashTime(3000); // on and off for 1.5 s each
    const auto restore = qScopeGuard([&] { hints->setCursorFlashTime(flash); });
    EditableNote n("ab ");
    n.view->activateWindow();
    n.view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(n.view.get()));
    n.caret(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caretShown(*n.view); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return caretShown(*n.view); }, 60000));
    QElapsedTimer phase;
    phase.start();
    // Two thirds into the "on" half.
    ASSERT_TRUE(QTest::qWaitFor([&] { return phase.elapsed() >= 1000; }, 60000));

    QElapsedTimer sinceKey;
    sinceKey.start();
    QTest::keyClick(n.view.get(), Qt::Key_Space);
    EXPECT_EQ(n.text(), "ab  ");
    EXPECT_TRUE(caretShown(*n.view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caretShown(*n.view); }, 60000));
    // A timer may fire a little early (5% of its interval), never later than the check here.
    EXPECT_GE(sinceKey.elapsed(), 1350);
}

TEST(SpellCheckedTextViewTest, DeletionKeysRemoveTheirEntries)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    EditableNote n("one two" + pair + "x");
    n.caret(9); // after the pair
    QTest::keyClick(n.view.get(), Qt::Key_Backspace);
    EXPECT_EQ(n.text(), "one twox");
    EXPECT_EQ(n.stamps.charTimecodes.last(), 109);
    n.caret(0);
    QTest::keyClick(n.view.get(), Qt::Key_Delete);
    EXPECT_EQ(n.text(), "ne twox");
    n.caret(7);
    QTest::keyClick(n.view.get(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(n.text(), "ne ");
    EXPECT_EQ(n.stamps.charTimecodes, (QList<double>{101, 102, 103}));
    n.caret(1, 3);
    n.view->cutSelection();
    EXPECT_EQ(n.text(), "n");
    EXPECT_EQ(QApplication::clipboard()->text(), "e ");
    n.expectInStep();
}

TEST(SpellCheckedTextViewTest, InputMethodCommitIsStamped)
{
    EditableNote n("ab");
    n.caret(1);
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(n.view.get(), &preedit);
    EXPECT_EQ(n.text(), "ab"); // the preedit is not text yet
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xE4\xBD\xA0\xF0\x9F\x98\x80"));
    QApplication::sendEvent(n.view.get(), &commit);
    EXPECT_EQ(n.text(), QString::fromUtf8("a\xE4\xBD\xA0\xF0\x9F\x98\x80"
                                          "b"));
    // Typed in front of "b": the new units take its times.
    EXPECT_EQ(n.stamps.charTimecodes, (QList<double>{100, 101, 101, 101, 101}));
    EXPECT_EQ(n.undo.count(), 1);
}

TEST(SpellCheckedTextViewTest, PasteAndDropAreStamped)
{
    EditableNote n("ab\n");
    n.caret(3);
    auto *mime = new QMimeData;
    mime->setHtml("<b>bold</b> and <i>more</i>");
    QApplication::clipboard()->setMimeData(mime);
    n.view->paste();
    EXPECT_EQ(n.text(), "ab\nbold and more");
    EXPECT_EQ(n.stamps.charTimecodes.mid(3), QList<double>(13, 12.0));
    n.expectInStep();

    QMimeData drop;
    drop.setText("xy");
    drop.setHtml("<p>rich</p>");
    const QPoint at = n.view->cursorRect(QTextCursor(&n.doc)).center();
    QDropEvent event(at, Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
    n.view->dropEvent(&event);
    EXPECT_EQ(n.text(), "xyab\nbold and more"); // plain characters only
    n.expectInStep();
}

TEST(SpellCheckedTextViewTest, DroppedImageFileBecomesAPhotoAndNoText)
{
    EditableNote n("ab");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = n.dir.filePath("photo.png");
    ASSERT_TRUE(image.save(path));
    QList<QByteArray> photos;
    QObject::connect(n.view.get(), &SpellCheckedTextView::photoDropped,
                     [&](const QByteArray &data, const QPointF &) { photos.append(data); });
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(path)});
    drop.setText("caption");
    QDropEvent event(QPoint(5, 5), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
    n.view->dropEvent(&event);
    EXPECT_EQ(photos.size(), 1);
    EXPECT_EQ(n.text(), "ab");
}

TEST(SpellCheckedTextViewTest, ReplaceAllReplacesEachRangeKeepingItsTimes)
{
    EditableNote n("a b c");
    n.now = 50;
    EXPECT_FALSE(
        n.view->shouldReplaceCharactersInRangesWithStrings({{0, 1}, {2, 1}, {4, 1}}, {"xx", "yy", "zz"}));
    EXPECT_EQ(n.text(), "xx yy zz");
    EXPECT_EQ(n.stamps.charTimecodes, (QList<double>{100, 100, 101, 102, 102, 103, 104, 104}));
    EXPECT_FALSE(n.stamping.doingFindReplace());
}

TEST(SpellCheckedTextViewTest, BoldSelectionKeepsStampsAndUndoes)
{
    EditableNote n("abcd");
    n.caret(3, 1);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    n.view->changeSelectedAttributes(bold);
    EXPECT_EQ(n.stamps.charTimecodes, (QList<double>{100, 101, 102, 103}));
    EXPECT_EQ(n.undo.count(), 1);
    QTextCursor c(&n.doc);
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
}

TEST(SpellCheckedTextViewTest, LargePasteStaysInStep)
{
    EditableNote n("ab");
    QString big;
    for (int i = 0; i < 20000; ++i)
        big += QStringLiteral("line %1\n").arg(i);
    n.caret(1);
    n.view->minsertText(big);
    EXPECT_EQ(n.text().size(), big.size() + 2);
    n.expectInStep();
}

TEST(SpellCheckedTextViewTest, EditThatBypassedTheViewIsStampedAtOnce)
{
    EditableNote n("abcd");
    n.now = 7;
    QTextCursor c(&n.doc);
    c.setPosition(2);
    c.insertText("XY");
    EXPECT_EQ(n.stamps.charTimecodes, (QList<double>{100, 101, 7, 7, 102, 103}));
    c.setPosition(0);
    c.setPosition(3, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    EXPECT_EQ(n.stamps.charTimecodes, (QList<double>{7, 102, 103}));
}

TEST(SpellCheckedTextViewTest, DisplayOnlyTakesNoInput)
{
    EditableNote n("ab");
    n.view->setDisplayOnly(true);
    QTest::keyClicks(n.view.get(), "zz");
    EXPECT_EQ(n.text(), "ab");
    EXPECT_TRUE(n.view->testAttribute(Qt::WA_TransparentForMouseEvents));
    n.view->setDisplayOnly(false);
    EXPECT_FALSE(n.view->isReadOnly());
}

TEST(SpellCheckedTextViewTest, SpellingPreferencesDefaultAndPersist)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.ini"));
    {
        SpellCheckedTextView view(nullptr, &defaults);
        EXPECT_TRUE(view.isContinuousSpellCheckingEnabled());
        EXPECT_FALSE(view.isAutomaticSpellingCorrectionEnabled());
        view.toggleContinuousSpellChecking();
        view.toggleAutomaticSpellingCorrection();
    }
    SpellCheckedTextView next(nullptr, &defaults);
    EXPECT_FALSE(next.isContinuousSpellCheckingEnabled());
    EXPECT_TRUE(next.isAutomaticSpellingCorrectionEnabled());
}

// Runs the event loop until the process's dictionary has been read; false when none is installed.
bool dictionaryInstalled()
{
    SpellingDictionary &dictionary = SpellingDictionary::shared();
    dictionary.load();
    return QTest::qWaitFor([&] { return dictionary.isFinished(); }, 60000) && dictionary.dictionary();
}

// The underlined runs of a block as "start+length".
QStringList underlinedRuns(const QTextBlock &block)
{
    QStringList runs;
    for (const QTextLayout::FormatRange &r : block.layout()->formats())
        if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            runs << QStringLiteral("%1+%2").arg(r.start).arg(r.length);
    return runs;
}

// Views made before the dictionary has been read underline once it has; handing a view the
// note's text again and opening a second view read it no second time.
TEST(SpellCheckedTextViewTest, MisspelledWordsAreUnderlinedOnceTheDictionaryIsRead)
{
    const int readsBefore = SpellingDictionary::readsStarted();
    EditableNote first("house hosue");
    first.view->setStamping(&first.stamping);
    EditableNote second("hosue house");
    if (!dictionaryInstalled())
        GTEST_SKIP() << "no English dictionary installed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !underlinedRuns(first.doc.firstBlock()).isEmpty(); }));
    EXPECT_EQ(underlinedRuns(first.doc.firstBlock()), QStringList{"6+5"});
    EXPECT_EQ(underlinedRuns(second.doc.firstBlock()), QStringList{"0+5"});
    first.view->minsertText(" mosue");
    EXPECT_EQ(underlinedRuns(first.doc.firstBlock()), (QStringList{"6+5", "12+5"}));
    EXPECT_LE(SpellingDictionary::readsStarted() - readsBefore, 1);
}

// The views share one dictionary: closing the view that loaded it leaves the others checking.
TEST(SpellCheckedTextViewTest, OtherViewsKeepCheckingAfterTheFirstCloses)
{
    auto first = std::make_unique<EditableNote>();
    if (!dictionaryInstalled())
        GTEST_SKIP() << "no English dictionary installed";
    EditableNote second;
    ASSERT_TRUE(second.view->spellChecker()->hasDictionary());
    first.reset();
    second.view->minsertText("hosue house");
    EXPECT_EQ(underlinedRuns(second.doc.firstBlock()), QStringList{"0+5"});
}

TEST(SpellCheckedTextViewTest, CompleteWordMovesTheCaretAndExplainsOnce)
{
    EditableNote n("government gov");
    WordCompletion completion(&n.stamping);
    completion.setUserDefaults(&n.defaults);
    QStringList alerts;
    n.view->setAlertHandler([&](const QString &text) { alerts << text; });

    n.caret(14);
    n.view->completeWord(&completion);
    EXPECT_EQ(n.text(), "government government");
    EXPECT_EQ(n.view->textCursor().position(), 21);
    EXPECT_TRUE(alerts.isEmpty());

    n.view->minsertText(" ");
    n.view->completeWord(&completion); // after a space: nothing to complete
    n.view->completeWord(&completion);
    EXPECT_EQ(alerts, QStringList{WordCompletion::explanation()});
    EXPECT_EQ(n.text(), "government government ");
    n.expectInStep();
}

// --- spelling of large changes ---

// `lines` lines of mostly correct words; every 7th holds "recieve", every 11th "definately".
QString textWithMisspellings(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral("Notes on the lecture, part %1: ").arg(i);
        if (i % 7 == 0)
            text += QStringLiteral("recieve ");
        if (i % 11 == 0)
            text += QStringLiteral("the definately ");
        text += QStringLiteral("house mouse.\n");
    }
    return text;
}

// Every run underlined as misspelled, as "block:start+length".
QStringList misspelledRuns(const QTextDocument &doc)
{
    QStringList runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (const QTextLayout::FormatRange &r : b.layout()->formats()) {
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                runs << QStringLiteral("%1:%2+%3").arg(b.blockNumber()).arg(r.start).arg(r.length);
        }
    }
    return runs;
}

// What a check of the whole text at once marks.
QStringList misspelledRunsCheckedAtOnce(const QString &text, bool enabled)
{
    dictionaryInstalled();
    QTextDocument doc;
    doc.setPlainText(text);
    SpellCheckHighlighter checker(&doc);
    checker.setEnabled(enabled);
    if (enabled)
        checker.rehighlight();
    return misspelledRuns(doc);
}

void pasteText(SpellCheckedTextView *view, const QString &text)
{
    auto *mime = new QMimeData;
    mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
    view->paste();
}

// Runs the event loop until the background check of large changes is done.
bool waitForBackgroundCheck(SpellCheckHighlighter *checker)
{
    if (!checker->isCheckPending())
        return true;
    QSignalSpy done(checker, &SpellCheckHighlighter::backgroundCheckFinished);
    return done.wait(60000);
}

bool blockIsUnderlined(const QTextDocument &doc, int blockNumber)
{
    for (const QTextLayout::FormatRange &r : doc.findBlockByNumber(blockNumber).layout()->formats())
        if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            return true;
    return false;
}

TEST(SpellCheckedTextViewTest, LargePasteReturnsUncheckedAndEndsMarkedAsACheckAtOnce)
{
    EditableNote n("A recieve line\nsecond line\n");
    SpellCheckHighlighter *checker = n.view->spellChecker();
    if (!dictionaryInstalled())
        GTEST_SKIP() << "no English dictionary installed";
    n.caret(2); // inside a line that already has a marked word
    const int lines = 2000;
    pasteText(n.view.get(), textWithMisspellings(lines));
    n.expectInStep();

    // Block 1995 holds "recieve" (line 1995 of the paste is 7 * 285) and waits for its check.
    EXPECT_TRUE(checker->isCheckPending());
    EXPECT_FALSE(blockIsUnderlined(n.doc, 1995));

    // The lines in view (around the caret, at the end of the paste) are checked first: block 1995
    // is marked while block 1001 (7 * 143), in the middle, still waits.
    const int caretBlock = n.view->textCursor().block().blockNumber();
    ASSERT_TRUE(QTest::qWaitFor([&] { return blockIsUnderlined(n.doc, 1995); }, 60000));
    EXPECT_EQ(caretBlock, lines);
    EXPECT_FALSE(blockIsUnderlined(n.doc, 1001));
    EXPECT_TRUE(checker->isCheckPending());

    ASSERT_TRUE(waitForBackgroundCheck(checker));
    EXPECT_EQ(misspelledRuns(n.doc), misspelledRunsCheckedAtOnce(n.text(), true));
}

TEST(SpellCheckedTextViewTest, SmallPasteIsCheckedAtOnce)
{
    EditableNote n("ab\n");
    if (!dictionaryInstalled())
        GTEST_SKIP() << "no English dictionary installed";
    n.caret(3);
    pasteText(n.view.get(), textWithMisspellings(50));
    EXPECT_FALSE(n.view->spellChecker()->isCheckPending());
    EXPECT_EQ(misspelledRuns(n.doc), misspelledRunsCheckedAtOnce(n.text(), true));
}

// An edit inside a paragraph looks up only the words around it, and what is marked after each
// edit is what a check of the whole text marks: words split, joined, corrected and misspelled at
// either end of the edit, the paragraph's ends, a paragraph split and joined, undone edits.
TEST(SpellCheckedTextViewTest, AnEditInAParagraphLooksUpItsOwnWordsAndMarksAsACheckOfTheWholeText)
{
    EditableNote n("The hosue stood near teh river. Its roof was red, its dor green.\nA recieve line.\n");
    if (!dictionaryInstalled())
        GTEST_SKIP() << "no English dictionary installed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !misspelledRuns(n.doc).isEmpty(); }));
    const auto at = [&](const QString &text) { return int(n.text().indexOf(text)); };
    const auto type = [&](const QString &keys) { QTest::keyClicks(n.view.get(), keys); };
    const auto key = [&](Qt::Key k) { QTest::keyClick(n.view.get(), k); };
    struct Case
    {
        const char *name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"a letter that corrects a word", [&] { n.caret(at("dor") + 2), type("o"); }},
        {"a space that splits a word", [&] { n.caret(at("stood") + 3), type(" "); }},
        {"a key that joins two words", [&] { n.caret(at("near")), key(Qt::Key_Backspace); }},
        {"an apostrophe inside a word", [&] { n.caret(at("Its") + 2), type("'"); }},
        {"an apostrophe after a word", [&] { n.caret(at("river") + 5), type("'"); }},
        {"words typed over a selection", [&] { n.caret(at("teh") + 3, at("teh")), type("qzx the"); }},
        {"a misspelled word typed at the start", [&] { n.caret(0), type("Zqw "); }},
        {"a letter typed at the end", [&] { n.caret(at("green.") + 5), type("q"); }},
        {"a deleted full stop", [&] { n.caret(at("green") + 6), key(Qt::Key_Backspace); }},
        {"a paragraph split inside a word", [&] { n.caret(at("roof") + 2), key(Qt::Key_Return); }},
        {"paragraphs joined inside a word", [&] { n.caret(at("of was")), key(Qt::Key_Backspace); }},
        {"a word typed right after the join", [&] { type("ufy "); }},
        {"everything undone", [&] { while (n.undo.canUndo()) n.undo.undo(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        EXPECT_EQ(misspelledRuns(n.doc), misspelledRunsCheckedAtOnce(n.text(), true)) << n.text().toStdString();
    }

    // One key in a paragraph of some 700 words.
    QString paragraph = textWithMisspellings(60);
    paragraph.replace(u'\n', u' ');
    EditableNote long_(paragraph);
    long_.caret(int(paragraph.indexOf(QStringLiteral("lecture, part 30"))) + 7);
    const quint64 before = long_.view->spellChecker()->wordsLookedUp();
    QTest::keyClicks(long_.view.get(), "s");
    EXPECT_EQ(long_.view->spellChecker()->wordsLookedUp() - before, 1u);
    EXPECT_EQ(misspelledRuns(long_.doc), misspelledRunsCheckedAtOnce(long_.text(), true));
}

// A checker made before its dictionary has been read marks nothing, even when asked to check
// again; once the read ends it marks what a check at once marks: a short text at once, a long one
// in the background.
TEST(SpellCheckedTextViewTest, CheckerMarksNothingUntilItsDictionaryIsReadThenChecksEverything)
{
    // Few blocks, each long: 40 paragraphs of 60 lines' words.
    QString longParagraphs = textWithMisspellings(2400);
    for (qsizetype at = 0, line = 1; (at = longParagraphs.indexOf(u'\n', at)) >= 0; ++at, ++line)
        if (line % 60 != 0)
            longParagraphs[at] = u' ';
    struct Case
    {
        const char *name;
        QString text;
        bool inBackground;
    };
    const Case cases[] = {{"short text", textWithMisspellings(20), false},
                          {"long text", textWithMisspellings(2000), true},
                          {"long text in few paragraphs", longParagraphs, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpellingDictionary dictionary;
        QTextDocument doc;
        doc.setPlainText(c.text);
        SpellCheckHighlighter checker(&doc, &dictionary);
        QSignalSpy read(&dictionary, &SpellingDictionary::finished);
        checker.rehighlight();
        EXPECT_TRUE(misspelledRuns(doc).isEmpty());
        ASSERT_TRUE(read.wait(60000));
        if (!dictionary.dictionary())
            GTEST_SKIP() << "no English dictionary installed";
        EXPECT_EQ(checker.isCheckPending(), c.inBackground);
        ASSERT_TRUE(waitForBackgroundCheck(&checker));
        EXPECT_EQ(misspelledRuns(doc), misspelledRunsCheckedAtOnce(doc.toPlainText(), true));
    }
}

TEST(SpellCheckedTextViewTest, ChangesDuringTheBackgroundCheckEndMarkedAsACheckAtOnce)
{
    struct Case
    {
        const char *name;
        std::function<void(EditableNote &)> change;
    };
    const Case cases[] = {
        {"typing into an unchecked line",
         [](EditableNote &n) {
             n.caret(n.doc.findBlockByNumber(700).position());
             QTest::keyClicks(n.view.get(), "zzqxv ");
             // A small edit is checked at once, even inside the unchecked run.
             EXPECT_TRUE(blockIsUnderlined(n.doc, 700));
         }},
        {"deleting unchecked lines",
         [](EditableNote &n) {
             const int from = n.doc.findBlockByNumber(300).position() + 10;
             const int to = n.doc.findBlockByNumber(800).position() + 5;
             n.view->mreplaceCharactersInRangeWithString(from, to - from, QStringLiteral("hosue "));
         }},
        {"undoing the paste", [](EditableNote &n) { n.undo.undo(); }},
        {"a second large paste",
         [](EditableNote &n) {
             n.caret(n.doc.findBlockByNumber(100).position());
             pasteText(n.view.get(), textWithMisspellings(800));
         }},
        {"turning spelling off", [](EditableNote &n) { n.view->toggleContinuousSpellChecking(); }},
        {"turning spelling off and on",
         [](EditableNote &n) {
             n.view->toggleContinuousSpellChecking();
             n.view->toggleContinuousSpellChecking();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditableNote n("first line\n");
        SpellCheckHighlighter *checker = n.view->spellChecker();
        if (!dictionaryInstalled())
            GTEST_SKIP() << "no English dictionary installed";
        n.caret(0);
        pasteText(n.view.get(), textWithMisspellings(1000));
        ASSERT_TRUE(checker->isCheckPending());
        c.change(n);
        n.expectInStep();
        ASSERT_TRUE(waitForBackgroundCheck(checker));
        EXPECT_EQ(misspelledRuns(n.doc),
                  misspelledRunsCheckedAtOnce(n.text(), n.view->isContinuousSpellCheckingEnabled()));
    }
}

} // namespace

namespace {
// Notes, at each change of its text, how many handlers that change still reaches.
class ProbedDocument : public QTextDocument
{
public:
    ProbedDocument()
    {
        documentLayout(); // changes are reported only once a layout exists, as in any view
        connect(this, &QTextDocument::contentsChange, this,
                [this] { handlersAtLastChange = receivers(SIGNAL(contentsChange(int, int, int))); });
    }
    int handlersAtLastChange = -1;
};
} // namespace

// The view replaces its checker whenever it is given the note's text, with the old document still
// alive; the checker's destruction clears its underlines, which the document reports as a change.
TEST(SpellCheckedTextViewTest, DestroyedCheckerWithPendingWorkHearsNoMoreChanges)
{
    ProbedDocument doc;
    doc.setPlainText(textWithMisspellings(2000));
    if (!dictionaryInstalled())
        GTEST_SKIP() << "no English dictionary installed";
    auto *checker = new SpellCheckHighlighter(&doc);
    // Turned on over a long text, it checks in slices later.
    checker->setEnabled(false);
    checker->setEnabled(true);
    ASSERT_TRUE(checker->isCheckPending());

    doc.handlersAtLastChange = -1;
    delete checker;
    EXPECT_EQ(doc.handlersAtLastChange, 1) << "only the probe's own handler may remain";
    // Neither the pending slices nor later edits reach the destroyed checker.
    QCoreApplication::processEvents();
    QTextCursor(&doc).insertText(QStringLiteral("more "));
    EXPECT_EQ(doc.handlersAtLastChange, 1);
}
