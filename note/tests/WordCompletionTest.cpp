/*
 * Checks word completion both as a plain function from text and caret to a list of word endings,
 * and as a stateful command that edits a document. The stateful tests share a fixture that joins a
 * text document, its character stamps, an undo stack and a preferences file. Each completion's
 * returned caret feeds the next call, which is how a series of candidates goes on.
 */
#include "WordCompletion.h"

#include <QTemporaryDir>
#include <QTextDocument>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "TextStamping.h"
#include "UserDefaults.h"

namespace {

struct CompletionNote
{
    // Declaration order matters: the defaults need the directory's path, and the completion needs
    // the stamping, which needs the document and stamps.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    QTextDocument doc;
    CharacterStamps stamps;
    QUndoStack undo;
    TextStamping stamping{&doc, &stamps};
    WordCompletion completion{&stamping};
    explicit CompletionNote(const QString &text)
    {
        {
            TextStamping::DirectChange direct(&stamping);
            doc.setPlainText(text);
        }
        // One zero stamp per character, so the 30.0 from the time source marks only what is
        // inserted later.
        stamps.seed(text.size(), 0.0);
        stamping.setUndoManager(&undo);
        stamping.setTimecodeSource([] { return 30.0; });
        completion.setUserDefaults(&defaults);
    }
    QString text() const { return doc.toPlainText(); }
};

TEST(WordCompletionTest, CandidatesAreRemaindersOfLongerWordsInTextOrder)
{
    // Caret 28 is the end of the text, after "gov"; case is ignored in matching, and "go" is too
    // short to offer an ending.
    EXPECT_EQ(WordCompletion::completions("Government, governor! go gov", 28),
              (QStringList{"ernment", "ernor"}));
    EXPECT_EQ(WordCompletion::completions("apple apples APPLY ap", 21), (QStringList{"ple", "ples", "PLY"}));
    EXPECT_TRUE(WordCompletion::completions("gov ", 4).isEmpty()); // caret after a space
}

TEST(WordCompletionTest, RepeatingCyclesThenStartsOver)
{
    // The text has 23 characters; adding "ernment" makes 30.
    CompletionNote n("government governor\ngov");
    int caret = n.completion.completeWord(23);
    EXPECT_EQ(n.text(), "government governor\ngovernment");
    EXPECT_EQ(n.stamps.charTimecodes.mid(23), QList<double>(7, 30.0)); // stamped like typing
    caret = n.completion.completeWord(caret);
    EXPECT_EQ(n.text(), "government governor\ngovernor");
    // The new series starts from the typed "gov" again, not from "governor", which no word here
    // extends.
    caret = n.completion.completeWord(caret);
    EXPECT_EQ(n.text(), "government governor\ngovernment"); // no candidate left: a fresh series
    EXPECT_EQ(caret, 30);
    EXPECT_TRUE(n.stamps.isInStepWith(30));
}

TEST(WordCompletionTest, TypingEndsTheSeriesAndNothingFoundIsReported)
{
    CompletionNote n("governor gov");
    int caret = n.completion.completeWord(12);
    EXPECT_TRUE(n.completion.recompletionPossible());
    n.stamping.replaceCharactersInRange(caret, 0, " ", QTextCharFormat());
    EXPECT_FALSE(n.completion.recompletionPossible());
    bool nothing = false;
    n.completion.completeWord(caret + 1, &nothing);
    EXPECT_TRUE(nothing);
    EXPECT_EQ(n.text(), "governor governor ");
}

TEST(WordCompletionTest, ExplanationIsDueOnlyOnTheFirstFailureEver)
{
    CompletionNote n("governor gov");
    bool nothing = false;
    bool firstUse = false;
    n.completion.completeWord(12, &nothing, &firstUse);
    EXPECT_FALSE(firstUse) << "a completion found explains nothing";
    EXPECT_FALSE(n.defaults.contains("completedWord"));

    // The character count includes the final paragraph separator, hence the minus one.
    n.stamping.replaceCharactersInRange(n.doc.characterCount() - 1, 0, " ", QTextCharFormat());
    const int end = n.doc.characterCount() - 1;
    n.completion.completeWord(end, &nothing, &firstUse);
    EXPECT_TRUE(nothing);
    EXPECT_TRUE(firstUse);
    EXPECT_EQ(n.defaults.integerForKey("completedWord"), 1);
    EXPECT_TRUE(WordCompletion::explanation().contains("\"government\""));

    // Remembered in the saved preferences, so another note (or a later run) stays silent.
    UserDefaults reread(n.dir.filePath("defaults.ini"));
    EXPECT_TRUE(reread.contains("completedWord"));
    // The flag is still true from the previous call, so this one must clear it.
    n.completion.completeWord(end, &nothing, &firstUse);
    EXPECT_TRUE(nothing);
    EXPECT_FALSE(firstUse);
}

} // namespace
