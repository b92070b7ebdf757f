/*
 * Types into a ProgressTextField with simulated keys and checks what completion leaves in its text
 * and selection, and when it takes text set by the program. The completion tests share a focused
 * field that knows a single address. The editing test uses a field without completion, so that
 * typed text stays as it was typed.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "ProgressTextField.h"
#include "TestFiles.h"
#include "URLIcon.h"

namespace {

struct Field
{
    Field()
    {
        field.setCompletion([](const QString &typed) {
            const QString known = QStringLiteral("https://www.example.org/");
            // A null string means that there is nothing to complete.
            return known.startsWith(typed) ? known : QString();
        });
        field.show();
        field.setFocus();
    }
    ProgressTextField field;
};

TEST(ProgressTextFieldTest, TypingCompletesWithTheTailSelected)
{
    Field f;
    QTest::keyClicks(&f.field, "https://www.ex");
    EXPECT_EQ(f.field.text(), "https://www.example.org/");
    EXPECT_EQ(f.field.selectedText(), "ample.org/");
    // Typing on replaces the completed tail and completes again.
    QTest::keyClicks(&f.field, "a");
    EXPECT_EQ(f.field.text(), "https://www.example.org/");
    EXPECT_EQ(f.field.selectedText(), "mple.org/");
    // Deleting removes the tail and does not bring it back.
    QTest::keyClick(&f.field, Qt::Key_Backspace);
    EXPECT_EQ(f.field.text(), "https://www.exa");
}

// Completion is for a caret at the end of the text; at position 3 it would add a tail the user is
// not typing towards.
TEST(ProgressTextFieldTest, NoCompletionWithTheCaretInsideTheText)
{
    Field f;
    f.field.setText("https://www.ex");
    f.field.setCursorPosition(3);
    f.field.updateCompletions();
    EXPECT_EQ(f.field.text(), "https://www.ex");
    // A completion equal to the text leaves an empty selection at its end.
    f.field.setText("https://www.example.org/");
    f.field.setCursorPosition(int(f.field.text().size()));
    f.field.updateCompletions();
    EXPECT_FALSE(f.field.hasSelectedText());
}

TEST(ProgressTextFieldTest, ProgramTextWaitsWhileTheUserEdits)
{
    ProgressTextField field;
    field.show();
    field.setStringValue("http://a.test/");
    EXPECT_EQ(field.text(), "http://a.test/");
    field.setFocus();
    QTest::keyClicks(&field, "x");
    EXPECT_TRUE(field.editing());
    EXPECT_FALSE(field.drawProgress());
    // A text set during editing is not taken. Return ends the editing, and the same call then
    // succeeds.
    field.setStringValue("http://b.test/");
    EXPECT_EQ(field.text(), "http://a.test/x");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_FALSE(field.editing());
    EXPECT_TRUE(field.drawProgress());
    field.setStringValue("http://b.test/");
    EXPECT_EQ(field.text(), "http://b.test/");
}

} // namespace
