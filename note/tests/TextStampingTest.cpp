/*
 * Edits a real QTextDocument through TextStamping and checks that the four stamp arrays keep one
 * entry per UTF-16 unit of the text. A StampedText starts with stamps that can be worked out from
 * the index, a test sets now and wall and then runs an edit, and checkStamps compares the arrays
 * with a list of Expect values. Other tests look at the same edits through the recorded change,
 * the undo stack and the anchorsMoved signal. Single keys go through typeCharactersInRange, which
 * can join them into one undo step, while pastes and replacements go through
 * replaceCharactersInRange and stand as steps of their own.
 */
#include "TextStamping.h"

#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "NoteUndoLists.h"

namespace {

// A note text with known stamps: unit i was typed at 100 + i, wall clock 1000 + i, flags i % 3,
// pane position audiotimecode 100 + i. Universal mode is on so all four arrays are checked.
struct StampedText
{
    // The document, the stamps and the undo stack come before stamping because it is handed
    // pointers to them. Members are destroyed in reverse order, so stamping goes first and its
    // pointers stay valid for its whole life.
    QTextDocument doc;
    CharacterStamps stamps;
    QUndoStack undo;
    TextStamping stamping{&doc, &stamps};
    // A value of -1 stands for a note that is not playing, and it is stored in the stamps as it
    // is.
    double now = -1.0; // the note's current time
    double wall = 5000.0;

    explicit StampedText(const QString &text = QString())
    {
        stamps.universalMode = true;
        {
            // The loop below appends one entry per unit, so loading the text must leave the arrays
            // empty. The guard covers the load alone and is gone before a test makes its first
            // edit.
            TextStamping::DirectChange direct(&stamping);
            doc.setPlainText(text);
        }
        // QString::size counts UTF-16 units, so a character made of a surrogate pair gets two
        // entries in each array.
        for (int i = 0; i < text.size(); ++i) {
            stamps.charTimecodes.append(100 + i);
            stamps.systemTimecodes.append(1000 + i);
            stamps.highlighting.append(i % 3);
            UniversalTimecode u = MakeEmptyUniversalTimecode();
            u.setAudiotimecode(100 + i);
            stamps.universalTCs.append(u);
        }
        // Connected after the text is loaded, so the starting text is no undo step and the tests
        // can count steps from zero.
        stamping.setUndoManager(&undo);
        // The sources capture this and read the members when they are called, so a test can change
        // now or wall between two edits. The fixture must therefore stay at one address.
        stamping.setTimecodeSource([this] { return now; });
        stamping.setWallClock([this] { return wall; });
        stamping.setUniversalTimeSource([this] {
            UniversalTimecode u;
            // The index 7 marks a record taken from the current pane. The records filled in above
            // keep -1, so the two origins can be told apart after an edit.
            u.setUrlIndex(7);
            u.setAudiotimecode(now);
            return u;
        });
    }
    QString text() const { return doc.toPlainText(); }
    // Inserts the whole string in one call that replaces nothing, so it acts as a paste or a
    // single edit and does not join a typing group.
    void type(int at, const QString &s) { stamping.replaceCharactersInRange(at, 0, s, QTextCharFormat()); }
};

// What each unit of the text is expected to carry after an edit.
struct Expect
{
    enum Kind
    {
        Old,
        Now,
        Inherit,
        KeepTimes
    } kind;
    // Counts units of the text before the edit, whatever place the unit has afterwards. Now() has
    // no such unit and uses -1.
    int index; // the unit of the original text it comes from
};
Expect Old(int i)
{
    return {Expect::Old, i};
} // unchanged
Expect Now()
{
    return {Expect::Now, -1};
} // stamped with the current time
Expect Inherit(int i)
{
    return {Expect::Inherit, i};
} // times and pane of unit i, no flags
Expect KeepTimes(int i)
{
    return {Expect::KeepTimes, i};
} // times of unit i, current pane, no flags

// Compares unit k of all four arrays with expect[k]. For example, Old(4) wants time 104, wall
// clock 1004, flags 4 % 3 = 1 and pane position 104. A failed ASSERT leaves this function but not
// the test that called it.
void checkStamps(const StampedText &f, const std::vector<Expect> &expect)
{
    const CharacterStamps &s = f.stamps;
    // The sizes are compared first and end the check on a mismatch, because the loop below indexes
    // all arrays by the length of expect.
    ASSERT_EQ(s.charTimecodes.size(), qsizetype(expect.size()));
    ASSERT_EQ(s.systemTimecodes.size(), qsizetype(expect.size()));
    ASSERT_EQ(s.highlighting.size(), qsizetype(expect.size()));
    ASSERT_EQ(s.universalTCs.size(), qsizetype(expect.size()));
    for (size_t k = 0; k < expect.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "unit " << k);
        const Expect e = expect[k];
        // For Now the index is -1, so these two values mean nothing there and that case does not
        // read them.
        const double oldT = 100 + e.index;
        const double oldS = 1000 + e.index;
        switch (e.kind) {
        case Expect::Old:
            EXPECT_EQ(s.charTimecodes[k], oldT);
            EXPECT_EQ(s.systemTimecodes[k], oldS);
            EXPECT_EQ(s.highlighting[k], e.index % 3);
            EXPECT_EQ(s.universalTCs[k].audiotimecode, oldT);
            break;
        case Expect::Now:
            EXPECT_EQ(s.charTimecodes[k], f.now);
            EXPECT_EQ(s.systemTimecodes[k], f.wall);
            EXPECT_EQ(s.highlighting[k], 0);
            EXPECT_EQ(s.universalTCs[k].urlIndex, 7);
            EXPECT_EQ(s.universalTCs[k].audiotimecode, f.now);
            break;
        case Expect::Inherit:
            EXPECT_EQ(s.charTimecodes[k], oldT);
            EXPECT_EQ(s.systemTimecodes[k], oldS);
            EXPECT_EQ(s.highlighting[k], 0);
            EXPECT_EQ(s.universalTCs[k].audiotimecode, oldT);
            // An index of -1 shows that the pane record was copied from the neighbouring unit; one
            // from the current pane would hold 7.
            EXPECT_EQ(s.universalTCs[k].urlIndex, -1);
            break;
        case Expect::KeepTimes:
            EXPECT_EQ(s.charTimecodes[k], oldT);
            EXPECT_EQ(s.systemTimecodes[k], oldS);
            EXPECT_EQ(s.highlighting[k], 0);
            // Here the times come from the replaced unit but the pane record is a new one, hence 7
            // where Inherit expects -1.
            EXPECT_EQ(s.universalTCs[k].urlIndex, 7);
            break;
        }
    }
}

struct EditCase
{
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // letters and digits without blanks.
    const char *name;
    QString before;
    std::function<void(StampedText &)> edit;
    QString after;
    std::vector<Expect> expect;
};

// The range is half open: olds(3, 5) gives Old(3) and Old(4). The numbers are places in the
// original text, so what is left after deleting units 1 to 3 of six is olds(0, 1) and olds(4, 6).
std::vector<Expect> olds(int from, int to)
{
    std::vector<Expect> v;
    for (int i = from; i < to; ++i)
        v.push_back(Old(i));
    return v;
}

// Joins the pieces in text order. In the row that types "xy" at 3 in "ab cd", three old units, two
// that inherit from unit 3 and the last two old ones make the seven of "ab xycd".
std::vector<Expect> cat(std::initializer_list<std::vector<Expect>> parts)
{
    std::vector<Expect> v;
    for (const auto &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

class TextStampingEditTest : public testing::TestWithParam<EditCase>
{
};

TEST_P(TextStampingEditTest, StampsAllFourArrays)
{
    const EditCase &c = GetParam();
    StampedText f(c.before);
    // Far from the 100 and up of the original units, so a fresh stamp cannot be mistaken for an
    // old one. The wall clock stays at 5000.
    f.now = 12.0;
    c.edit(f);
    EXPECT_EQ(f.text(), c.after);
    checkStamps(f, c.expect);
}

const QString kPair = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units

// The rows fix where an inserted unit gets its stamps. In front of a word it takes the times of
// the unit it pushes aside, as the seven units pasted before "b" do; before blanks that end a
// line, before a line break or at the end of the text it takes the current time. Replacing one
// selection gives the current time, while replacing a list of ranges keeps the times of the
// letters replaced.
INSTANTIATE_TEST_SUITE_P(
    Edits, TextStampingEditTest,
    testing::Values(
        EditCase{"TypingWhileRecordingAtEnd",
                 "",
                 [](StampedText &f) {
                     // Three edits, each at the end of the text as it stands then, so there is no
                     // following word to take times from.
                     f.type(0, "a");
                     f.type(1, "b");
                     f.type(2, "c");
                 },
                 "abc",
                 {Now(), Now(), Now()}},
        EditCase{"TypingBeforeAWordTakesItsTimes", "ab cd", [](StampedText &f) { f.type(3, "xy"); },
                 "ab xycd", cat({olds(0, 3), {Inherit(3), Inherit(3)}, olds(3, 5)})},
        EditCase{"TypingBeforeTrailingBlanksTakesNow", "ab  \ncd", [](StampedText &f) { f.type(2, "x"); },
                 "abx  \ncd", cat({olds(0, 2), {Now()}, olds(2, 7)})},
        EditCase{"TypingBeforeANewlineTakesNow", "ab\n\ncd", [](StampedText &f) { f.type(3, "x"); },
                 "ab\nx\ncd", cat({olds(0, 3), {Now()}, olds(3, 6)})},
        EditCase{
            "DeleteNRemovesExactlyN", "abcdef",
            [](StampedText &f) { f.stamping.replaceCharactersInRange(1, 3, QString(), QTextCharFormat()); },
            "aef", cat({olds(0, 1), olds(4, 6)})},
        EditCase{"BoldChangesNoStamp", "abcdef",
                 [](StampedText &f) {
                     QTextCharFormat bold;
                     bold.setFontWeight(QFont::Bold);
                     f.stamping.changeAttributesInRange(1, 3, bold);
                 },
                 "abcdef", olds(0, 6)},
        EditCase{"PasteOfMixedTextWithSurrogatePairs", "ab",
                 [](StampedText &f) { f.type(1, "x" + kPair + "\ny\tz"); }, "ax" + kPair + "\ny\tzb",
                 cat({olds(0, 1), std::vector<Expect>(7, Inherit(1)), olds(1, 2)})},
        EditCase{"PasteAtEndTakesNow", "ab", [](StampedText &f) { f.type(2, kPair + "\n"); },
                 "ab" + kPair + "\n", cat({olds(0, 2), {Now(), Now(), Now()}})},
        EditCase{"ReplaceSelectionTakesNow", "abc\ndef",
                 [](StampedText &f) { f.stamping.replaceCharactersInRange(4, 2, "XYZ", QTextCharFormat()); },
                 "abc\nXYZf", cat({olds(0, 4), {Now(), Now(), Now()}, olds(6, 7)})},
        EditCase{"ReplaceAllKeepsTimesOfEachReplacedLetter",
                 "a b c",
                 [](StampedText &f) {
                     // The ranges are places in the text before any replacement. The "b" is given
                     // as {2, 1}, although "xx" in place of "a" would by then have moved it to 3,
                     // so the call has to allow for the earlier length changes.
                     f.stamping.textViewShouldChangeTextInRangesReplacementStrings(
                         nullptr, {{0, 1}, {2, 1}, {4, 1}}, {"xx", "yy", "zz"}, QTextCharFormat());
                 },
                 "xx yy zz",
                 {KeepTimes(0), KeepTimes(0), Old(1), KeepTimes(2), KeepTimes(2), Old(3), KeepTimes(4),
                  KeepTimes(4)}},
        EditCase{"ReplaceAllWithAWindowsLineBreakFindsTheNextRange",
                 "a b",
                 [](StampedText &f) {
                     // The first string has four units but the text takes three, "x\ny". The
                     // second range thus moves from 2 to 2 + 3 - 1 = 4, where the "b" stands;
                     // counting four units would give 5, the end of the text.
                     f.stamping.textViewShouldChangeTextInRangesReplacementStrings(
                         nullptr, {{0, 1}, {2, 1}}, {"x\r\ny", "z"}, QTextCharFormat());
                 },
                 "x\ny z",
                 {KeepTimes(0), KeepTimes(0), KeepTimes(0), Old(1), KeepTimes(2)}}),
    [](const testing::TestParamInfo<EditCase> &row) { return std::string(row.param.name); });

TEST(TextStampingTest, LaterTypingKeepsEarlierStamps)
{
    StampedText f;
    f.now = 12.0;
    f.type(0, "abc");
    f.now = 13.0;
    f.type(3, "d");
    EXPECT_EQ(f.stamps.charTimecodes, (QList<double>{12.0, 12.0, 12.0, 13.0}));
}

TEST(TextStampingTest, NotPlayingStampsNoTime)
{
    StampedText f("x");
    f.now = -1.0;
    f.type(1, "yz");
    // mid(1) skips the "x", which still has its time of 100.
    EXPECT_EQ(f.stamps.charTimecodes.mid(1), (QList<double>{-1.0, -1.0}));
}

TEST(TextStampingTest, DeletionRecordsReplacedSlices)
{
    StampedText f("abcdef");
    f.stamping.replaceCharactersInRange(1, 3, QString(), QTextCharFormat());
    // The change can still be read after the edit has returned. This is a reference into the
    // stamping object, so another edit may alter what it shows.
    const TextChange &c = f.stamping.changeInProgress();
    EXPECT_EQ(c.location(), 1);
    EXPECT_EQ(c.replaced().toPlainText(), "bcd");
    EXPECT_EQ(c.replacedTimecodes(), (QList<double>{101, 102, 103}));
    EXPECT_EQ(c.replacedSystemTimecodes(), (QList<double>{1001, 1002, 1003}));
    // The flags are i % 3 for units 1, 2 and 3 of the original text.
    EXPECT_EQ(c.replacedHighlighting(), (QList<int>{1, 2, 0}));
    EXPECT_EQ(c.replacedUniversal().size(), 3);
    EXPECT_TRUE(c.with().isEmpty());
    EXPECT_TRUE(c.withTimecodes().isEmpty());
}

TEST(TextStampingTest, AttributeChangeRecordsEqualSlicesAndUndoesFormat)
{
    StampedText f("abcdef");
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    f.stamping.changeAttributesInRange(1, 3, bold);
    const TextChange &c = f.stamping.changeInProgress();
    // Formatting leaves the stamps alone, so the record holds the same slice on both sides and
    // undoing it puts back equal values.
    EXPECT_EQ(c.replacedStamps(), c.withStamps());
    QTextCursor cur(&f.doc);
    // QTextCursor::charFormat reports the character before the cursor, so position 2 asks about
    // the "b", the first of the bold units.
    cur.setPosition(2);
    EXPECT_EQ(cur.charFormat().fontWeight(), QFont::Bold);
    f.undo.undo();
    cur.setPosition(2);
    EXPECT_NE(cur.charFormat().fontWeight(), QFont::Bold);
    checkStamps(f, olds(0, 6));
}

TEST(TextStampingTest, UndoAndRedoRestoreOldStampsNotCurrentTime)
{
    StampedText f("ab cd");
    f.now = 12.0;
    f.stamping.replaceCharactersInRange(0, 3, QString(), QTextCharFormat()); // delete "ab "
    f.type(2, "xyz");                                                        // at the end, now 12
    // Both clocks move on before the undo, so stamps made afresh by undo or redo would show 50 and
    // 9999 in place of the recorded values.
    f.now = 50.0;
    f.wall = 9999.0;
    f.undo.undo();
    f.undo.undo();
    EXPECT_EQ(f.text(), "ab cd");
    checkStamps(f, olds(0, 5));
    f.undo.redo();
    f.undo.redo();
    EXPECT_EQ(f.text(), "cdxyz");
    // The "c" and "d" were units 3 and 4 of the original text and keep 103 and 104; the typed
    // units come back with 12, the time they were typed at.
    EXPECT_EQ(f.stamps.charTimecodes, (QList<double>{103, 104, 12, 12, 12}));
    EXPECT_EQ(f.stamps.systemTimecodes, (QList<double>{1003, 1004, 5000, 5000, 5000}));
    EXPECT_EQ(f.stamps.universalTCs.at(2).audiotimecode, 12.0);
}

// An undo step of the note's own that writes its calls to a log. The tests keep these steps on the
// stack and pass their addresses, and the log is borrowed, so it is declared before them and
// outlives them.
struct StrokeStep : UndoItem
{
    QStringList *log;
    explicit StrokeStep(QStringList *l) : log(l) {}
    void undo() override { log->append("undo stroke"); }
    void redo() override { log->append("redo stroke"); }
};

TEST(TextStampingTest, TextAndOwnStepsUndoInOneOrder)
{
    StampedText f;
    NoteUndoLists lists;
    // The lists and the text share one undo stack, which is what gives strokes and typing a common
    // order.
    lists.setUndoManager(&f.undo);
    QStringList log;
    StrokeStep stroke(&log);
    lists.addUndo(&stroke);
    f.type(0, "word");
    f.undo.undo();
    EXPECT_EQ(f.text(), "");
    // The last step, the typing, goes first. QUndoStack::push calls redo on the command it is
    // given, so the empty log also shows that adding the stroke did not run its redo.
    EXPECT_TRUE(log.isEmpty());
    f.undo.undo();
    EXPECT_EQ(log, QStringList{"undo stroke"});
    f.undo.redo();
    EXPECT_EQ(log, (QStringList{"undo stroke", "redo stroke"}));
    EXPECT_EQ(f.text(), "");
    f.undo.redo();
    EXPECT_EQ(f.text(), "word");
    // The typed word is a step of the stack alone and does not count in these lists.
    EXPECT_EQ(lists.undoList().size(), 1);
    EXPECT_TRUE(lists.redoList().isEmpty());
}

TEST(TextStampingTest, NewStepDropsRedoAndNoOpStepUndoesNothing)
{
    StampedText f("ab");
    NoteUndoLists lists;
    lists.setUndoManager(&f.undo);
    QStringList log;
    StrokeStep first(&log), second(&log);
    lists.addUndo(&first);
    f.undo.undo();
    lists.addUndo(&second);
    // The first stroke was undone and could have been redone; a new step drops it from both the
    // list and the stack.
    EXPECT_TRUE(lists.redoList().isEmpty());
    EXPECT_FALSE(f.undo.canRedo());

    lists.addBlankUndo(); // a take starts
    // Undoes the blank step, which adds nothing to the log and leaves the text alone. The one
    // entry there comes from the first stroke.
    f.undo.undo();
    EXPECT_EQ(log, QStringList{"undo stroke"});
    EXPECT_EQ(f.text(), "ab");
    f.undo.undo(); // the step before the recording
    EXPECT_EQ(log, (QStringList{"undo stroke", "undo stroke"}));
    EXPECT_EQ(lists.undoList().size(), 0);
    lists.undo(); // empty list: nothing
    // The flag is set even though the steps have been undone and the list is empty.
    EXPECT_TRUE(lists.unAutosavedChanges());
}

TEST(TextStampingTest, AnchorsMoveByTheLengthChange)
{
    StampedText f("abcdef");
    QList<QList<int>> moves;
    QObject::connect(&f.stamping, &TextStamping::anchorsMoved, [&](int l, int n, int m) {
        moves.append({l, n, m});
    });
    f.stamping.replaceCharactersInRange(1, 2, "wxyz", QTextCharFormat());
    f.undo.undo();
    // The signal gives the location, the old length and the new length. Two units became four, and
    // the undo reports the same place with the lengths swapped.
    EXPECT_EQ(moves, (QList<QList<int>>{{1, 2, 4}, {1, 4, 2}}));
}

// The text takes a pasted "\r\n" as one paragraph break, so anchors after the paste move by the
// units the text really gained, and undo and redo put back the same text.
TEST(TextStampingTest, PastedWindowsLineBreaksCountAsOneUnit)
{
    StampedText f("ab");
    f.now = 12.0;
    QList<QList<int>> moves;
    QObject::connect(&f.stamping, &TextStamping::anchorsMoved, [&](int l, int n, int m) {
        moves.append({l, n, m});
    });
    f.type(1, "x\r\ny\r\n");
    EXPECT_EQ(f.text(), "ax\ny\nb");
    // The string passed in has six units, but each "\r\n" becomes one break, so the text gains
    // four.
    EXPECT_EQ(moves, (QList<QList<int>>{{1, 0, 4}}));
    checkStamps(f, cat({olds(0, 1), std::vector<Expect>(4, Inherit(1)), olds(1, 2)}));
    f.undo.undo();
    EXPECT_EQ(f.text(), "ab");
    f.undo.redo();
    EXPECT_EQ(f.text(), "ax\ny\nb");
    EXPECT_TRUE(f.stamps.isInStepWith(6));

    // Drops the moves reported by the undo and redo above, so that the next check sees the
    // insertion alone.
    moves.clear();
    f.stamping.insertHighlightedText("p\r\nq", 5, QTextCharFormat()); // after a line break
    EXPECT_EQ(f.text(), "ax\ny\np\nq\n\nb");
    // The place already starts a line, so no break goes in front. "p", a break, "q" and two
    // closing breaks make five units, and 6 + 5 = 11 is the new length.
    EXPECT_EQ(moves, (QList<QList<int>>{{5, 0, 5}}));
    EXPECT_TRUE(f.stamps.isInStepWith(11));
}

TEST(TextStampingTest, ArraysOfAnotherLengthAreRepairedBeforeAnEdit)
{
    StampedText f("abcd");
    f.stamps.charTimecodes.removeLast(); // a path that missed the stamping
    // One array is now a unit short and another a unit long, so the repair has to both fill and
    // cut before the edit can be spliced in.
    f.stamps.highlighting.append(5);
    f.type(4, "e");
    EXPECT_TRUE(f.stamps.isInStepWith(5));
    // The missing entry was filled with -1, which means no time, and not with the time of the
    // edit.
    EXPECT_EQ(f.stamps.charTimecodes.at(3), -1.0);
}

TEST(TextStampingTest, SpareLinesAreNoUndoStepButInsertedPaneTextIs)
{
    StampedText f("ab");
    f.now = 3.0;
    f.type(2, "c");
    f.stamping.addSomeEndlines(QTextCharFormat());
    EXPECT_EQ(f.text(), "abc" + QString(12, '\n'));
    EXPECT_EQ(f.stamps.charTimecodes.mid(3), QList<double>(12, -1.0));
    // The spare lines get a wall clock time although they have no note time.
    EXPECT_EQ(f.stamps.systemTimecodes.mid(3), QList<double>(12, 5000.0));
    EXPECT_EQ(f.undo.count(), 1) << "the page's room below the text is no step of the user's";
    const int end = f.stamping.insertHighlightedText("quote", 15, QTextCharFormat());
    EXPECT_EQ(f.text(), "abc" + QString(12, '\n') + "quote\n\n");
    // The return value is the place after the inserted text and its two closing breaks: 15 + 5 + 2
    // = 22.
    EXPECT_EQ(end, 22);
    EXPECT_EQ(f.stamps.charTimecodes.mid(15), QList<double>(7, 3.0));
    // Undo walks the steps recorded before and after the lines came, and leaves the lines.
    f.undo.undo();
    f.undo.undo();
    EXPECT_EQ(f.text(), "ab" + QString(12, '\n'));
    EXPECT_EQ(f.stamps.charTimecodes, QList<double>({100, 101}) + QList<double>(12, -1.0));
    EXPECT_TRUE(f.stamps.isInStepWith(14));
    f.undo.redo();
    f.undo.redo();
    EXPECT_EQ(f.text(), "abc" + QString(12, '\n') + "quote\n\n");
}

// Keys as the editable text view sends them; every key is stamped with a time of its own.
void key(StampedText &f, int at, const QString &text)
{
    // The clocks move before the edit, so the first key typed at the end of a new fixture's text
    // is stamped 0 and 5001, the next one 1 and 5002.
    f.now += 1.0;
    f.wall += 1.0;
    f.stamping.typeCharactersInRange(at, 0, text, QTextCharFormat());
}
void backspace(StampedText &f, int caret)
{
    // Takes the unit before the caret, so the caret must be at least 1. With the caret at 4, unit
    // 3 goes and the next key belongs at 3.
    f.stamping.typeCharactersInRange(caret - 1, 1, QString(), QTextCharFormat());
}
void forwardDelete(StampedText &f, int caret)
{
    // Takes the unit after the caret. The caret stays where it is, so repeated deletes pass the
    // same position.
    f.stamping.typeCharactersInRange(caret, 1, QString(), QTextCharFormat());
}

struct TypingCase
{
    const char *name;
    QString before;
    std::function<void(StampedText &)> keys;
    QString typed;
    // Ordered from the newest step back. An empty list means that the keys leave nothing to undo.
    QStringList afterEachUndo; // the text after each undo, until nothing is left to undo
};

TEST(TextStampingTest, TypingUndoesInStepsAndBringsBackItsStamps)
{
    const TypingCase cases[] = {
        {"a word typed at the end",
         "ab ",
         [](StampedText &f) {
             key(f, 3, "c");
             key(f, 4, "d");
             key(f, 5, "e");
         },
         "ab cde",
         {"ab "}},
        {"backspace takes back what the group typed",
         "ab",
         [](StampedText &f) {
             key(f, 2, "x");
             key(f, 3, "y");
             // The caret stands at 4 after "xy", so this removes the "y" and the "z" follows at 3.
             // All four keys stay in one step.
             backspace(f, 4);
             key(f, 3, "z");
         },
         "abxz",
         {"ab"}},
        {"backspaces over older text and a line break",
         "ab\ncd",
         [](StampedText &f) {
             // The caret runs from 5 down to 2, removing units 4, 3, 2 and 1. Deleting a line
             // break does not split the step, unlike typing one.
             for (int caret = 5; caret > 1; --caret)
                 backspace(f, caret);
         },
         "a",
         {"ab\ncd"}},
        {"forward deletes, then typing where they were",
         "abcd",
         [](StampedText &f) {
             forwardDelete(f, 1);
             forwardDelete(f, 1);
             key(f, 1, "X");
         },
         "aXd",
         {"abcd"}},
        {"typing somewhere else is a new step",
         "abcd",
         [](StampedText &f) {
             key(f, 4, "x");
             key(f, 0, "y");
         },
         "yabcdx",
         {"abcdx", "abcd"}},
        {"a line break begins the next step",
         "",
         [](StampedText &f) {
             key(f, 0, "o");
             key(f, 1, "n");
             // The break opens a new group and the "t" joins it, so the first undo removes both
             // and leaves "on".
             key(f, 2, "\n");
             key(f, 3, "t");
         },
         "on\nt",
         {"on", ""}},
        {"a paste ends the typing",
         "",
         [](StampedText &f) {
             key(f, 0, "a");
             // The five pasted units fill 1 to 5, so the next key goes in at 6 and starts a third
             // step.
             f.stamping.replaceCharactersInRange(1, 0, "PASTE", QTextCharFormat());
             key(f, 6, "b");
         },
         "aPASTEb",
         {"aPASTE", "a", ""}},
        {"the end of a group ends the typing",
         "",
         [](StampedText &f) {
             key(f, 0, "a");
             f.stamping.endTypingGroup();
             key(f, 1, "b");
         },
         "ab",
         {"a", ""}},
        {"typed and taken back leaves no step",
         "ab",
         [](StampedText &f) {
             key(f, 2, "x");
             backspace(f, 3);
         },
         "ab",
         {}},
    };
    for (const TypingCase &c : cases) {
        SCOPED_TRACE(c.name);
        StampedText f(c.before);
        c.keys(f);
        ASSERT_EQ(f.text(), c.typed);
        // A copy of the stamps as typed, to be compared once undo and redo have run.
        const CharacterStamps typed = f.stamps;
        QStringList seen;
        while (f.undo.canUndo()) {
            f.undo.undo();
            seen << f.text();
            // Stops the loop should the stack never run empty; the longest case needs three steps.
            ASSERT_LE(seen.size(), 5);
        }
        EXPECT_EQ(seen, c.afterEachUndo);
        checkStamps(f, olds(0, int(c.before.size())));
        // Later clocks again, so a redo that took the current time would not match the copy.
        f.now = 500.0;
        f.wall = 99999.0;
        while (f.undo.canRedo())
            f.undo.redo();
        EXPECT_EQ(f.text(), c.typed);
        EXPECT_EQ(f.stamps.charTimecodes, typed.charTimecodes);
        EXPECT_EQ(f.stamps.systemTimecodes, typed.systemTimecodes);
        EXPECT_EQ(f.stamps.highlighting, typed.highlighting);
        EXPECT_EQ(f.stamps.universalTCs, typed.universalTCs);
    }
}

TEST(TextStampingTest, TypingPauseAndUndoEndTheGroup)
{
    StampedText f;
    key(f, 0, "a");
    EXPECT_TRUE(f.stamping.typingGroupOpen());
    f.stamping.setTypingPauseMs(1);
    key(f, 1, "b");
    // qWaitFor runs the event loop while it polls, which a timer needs in order to fire. The keys
    // above are sent without going through the loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.stamping.typingGroupOpen(); }));
    key(f, 2, "c");
    EXPECT_EQ(f.undo.count(), 2) << "typing after a pause is a new step";

    // With the usual pause back, the group closed below is closed by the undo and not by a pause
    // that ran out.
    f.stamping.setTypingPauseMs(TextStamping::DefaultTypingPauseMs);
    f.undo.undo();
    EXPECT_FALSE(f.stamping.typingGroupOpen());
    key(f, 2, "d");
    // The undone "c" can no longer be redone and its place is taken by "d", so the count stays at
    // two: "ab" and "d".
    EXPECT_EQ(f.undo.count(), 2);
    f.undo.undo();
    EXPECT_EQ(f.text(), "ab") << "undo ended the group, so the next key did not join the old step";
}

TEST(TextStampingTest, InsertedPaneTextIsFramedByBlankLinesMidLine)
{
    StampedText f("ab");
    f.stamping.insertHighlightedText("q", 1, QTextCharFormat());
    // Both neighbours are letters, so two breaks go on either side of the text: 2 + 2 + 1 + 2 = 7
    // units.
    EXPECT_EQ(f.text(), "a\n\nq\n\nb");
    EXPECT_TRUE(f.stamps.isInStepWith(7));
}

TEST(TextStampingTest, RestampGivesTheSelectionTheCurrentTime)
{
    StampedText f("abcd");
    f.now = 9.0;
    f.stamping.restampRange(1, 2, true);
    EXPECT_EQ(f.stamps.charTimecodes, (QList<double>{100, 9, 9, 103}));
    EXPECT_EQ(f.stamps.universalTCs.at(1).urlIndex, 7);
    // Giving units a new time adds no step to the undo stack.
    EXPECT_EQ(f.undo.count(), 0);
}

} // namespace

// Anchors follow the units the text really gains: a list pasted as rich text takes one unit more
// than its plain text holds.
TEST(TextStampingTest, AnchorsMoveByTheUnitsAPastedFragmentTakes)
{
    StampedText f("abcdef");
    int anchor = 4; // the "e"
    QObject::connect(&f.stamping, &TextStamping::anchorsMoved, [&](int l, int n, int m) {
        // An anchor at or after the end of the replaced range moves by the change in length; one
        // before that end stays put.
        if (anchor >= l + n)
            anchor += m - n;
    });
    const auto list = QTextDocumentFragment::fromHtml(QStringLiteral("<ul><li>x</li><li>y</li></ul>"));
    ASSERT_EQ(list.toPlainText().size(), 3);
    f.stamping.replaceCharactersInRangeWithFragment(2, 0, list);
    // Six units became ten, so the list took four, one more than the three of its plain text. The
    // anchor goes from 4 to 8, where the "e" is; a shift of three would stop at the "d".
    ASSERT_EQ(f.text().size(), 10);
    EXPECT_EQ(f.text().at(anchor), u'e');
}
