/*
 * Checks the RTF writer and reader against each other and against RTF written by hand. Documents
 * with one attribute set, or with unusual characters, are written to RTF, read into a fresh
 * document and compared through textOf() and formatAt(). Input in other writers' style must give
 * the expected text, while damaged input must be refused with a message and leave the document
 * empty. plainText() follows a looser rule: it returns what it had read when the fault came.
 */
#include "RTFCodec.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Joins the blocks itself because QTextDocument::toPlainText() turns a no-break space into a space
// and U+2028 into a newline, which would hide the very differences the tests look for.
QString textOf(const QTextDocument &document)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text += '\n';
        text += block.text();
    }
    return text;
}

// QTextCursor::charFormat() describes the character before the cursor, so the cursor is set one
// past the wanted character. The const_cast is needed because QTextCursor takes a non-const
// document; nothing is changed through it.
QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

TEST(RTFCodecTest, AttributesSurviveARoundTrip)
{
    struct Case
    {
        const char *name;
        std::function<void(QTextCharFormat &, QTextBlockFormat &)> set;
        std::function<bool(const QTextCharFormat &, const QTextBlockFormat &)> holds;
    };
    // Each pair sets one attribute and tests for it after the round trip. The 17.5 point size is
    // there because RTF counts font sizes in half points: it travels as 35 and must not be rounded
    // to a whole point.
    const Case cases[] = {
        {"bold", [](auto &f, auto &) { f.setFontWeight(QFont::Bold); },
         [](const auto &f, const auto &) { return f.fontWeight() == QFont::Bold; }},
        {"italic", [](auto &f, auto &) { f.setFontItalic(true); },
         [](const auto &f, const auto &) { return f.fontItalic(); }},
        {"underline", [](auto &f, auto &) { f.setFontUnderline(true); },
         [](const auto &f, const auto &) { return f.fontUnderline(); }},
        {"size", [](auto &f, auto &) { f.setFontPointSize(17.5); },
         [](const auto &f, const auto &) { return f.fontPointSize() == 17.5; }},
        {"font with braces", [](auto &f, auto &) { f.setFontFamilies(QStringList{"Odd {Font}\\ \u00c9"}); },
         [](const auto &f, const auto &) {
             // Braces and the backslash are RTF syntax and the accented letter is not ASCII, so
             // the name survives only if it is escaped in the font table.
             return f.fontFamilies().toStringList().value(0) == "Odd {Font}\\ \u00c9";
         }},
        {"text colour", [](auto &f, auto &) { f.setForeground(QColor(200, 10, 30)); },
         [](const auto &f, const auto &) { return f.foreground().color() == QColor(200, 10, 30); }},
        {"background colour", [](auto &f, auto &) { f.setBackground(QColor(250, 250, 0)); },
         [](const auto &f, const auto &) { return f.background().color() == QColor(250, 250, 0); }},
        {"centred", [](auto &, auto &b) { b.setAlignment(Qt::AlignHCenter); },
         [](const auto &, const auto &b) { return b.alignment() == Qt::AlignHCenter; }},
        {"right", [](auto &, auto &b) { b.setAlignment(Qt::AlignRight); },
         [](const auto &, const auto &b) { return b.alignment() == Qt::AlignRight; }},
        {"justified", [](auto &, auto &b) { b.setAlignment(Qt::AlignJustify); },
         [](const auto &, const auto &b) { return b.alignment() == Qt::AlignJustify; }},
        {"indents",
         [](auto &, auto &b) {
             b.setLeftMargin(36);
             b.setRightMargin(18);
             // A negative first-line indent needs a signed number: with the left margin at 36 the
             // first line starts at 24.
             b.setTextIndent(-12);
         },
         [](const auto &, const auto &b) {
             return b.leftMargin() == 36 && b.rightMargin() == 18 && b.textIndent() == -12;
         }},
        {"tab stops",
         [](auto &, auto &b) {
             b.setTabPositions(
                 {QTextOption::Tab(72, QTextOption::LeftTab), QTextOption::Tab(144, QTextOption::LeftTab)});
         },
         [](const auto &, const auto &b) {
             const auto tabs = b.tabPositions();
             return tabs.size() == 2 && tabs[0].position == 72 && tabs[1].position == 144;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument source;
        QTextCursor cursor(&source);
        cursor.insertText("plain ");
        QTextCharFormat f;
        QTextBlockFormat b;
        c.set(f, b);
        cursor.insertBlock(b);
        cursor.insertText("styled", f);
        // The empty format is passed on purpose; without it the tail would take over the format of
        // "styled" before it.
        cursor.insertText(" tail", QTextCharFormat());

        QTextDocument back;
        QString error;
        ASSERT_TRUE(RTFCodec::read(RTFCodec::write(source), back, &error)) << error.toStdString();
        EXPECT_EQ(textOf(back), textOf(source));
        const QTextBlock second = back.begin().next();
        EXPECT_TRUE(c.holds(formatAt(back, second.position()), second.blockFormat()));
        // The plain runs around it stay plain.
        EXPECT_NE(formatAt(back, 0).fontWeight(), QFont::Bold);
        // "styled" fills offsets 0 to 5 of the block and " tail" 6 to 10, so offset 8 lies in the
        // tail.
        EXPECT_FALSE(formatAt(back, second.position() + 8).fontItalic());
    }
}

TEST(RTFCodecTest, ReadingKeepsTheUtf16Text)
{
    const QString text = QString("tab\there {braces} back\\slash\n\ncaf\u00e9 e\u0301 \u4e2d\u6587 ") +
                         QString::fromUtf8("\xF0\x9F\x8E\xB5") + QString(" nbsp\u00a0 line\u2028sep\nlast");
    QTextDocument source;
    source.setPlainText(text);
    QTextDocument back;
    const QByteArray rtf = RTFCodec::write(source);
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // the comparison.
    for (char ch : rtf)
        ASSERT_LT(uchar(ch), 0x80) << "RTF output is ASCII";
    ASSERT_TRUE(RTFCodec::read(rtf, back));
    EXPECT_EQ(textOf(back), text);
}

TEST(RTFCodecTest, ReadsCommonInputFromOtherWriters)
{
    // cp1252 bytes, \uc0, ignorable destinations, a stylesheet and an info group.
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}"
                           "{\\stylesheet{\\s0 Normal;}}{\\info{\\title secret}}{\\*\\generator x;}"
                           "\\f0\\fs24 caf\\'e9 \\'93q\\'94\\par \\uc0\\u8364 \\emdash}";
    QTextDocument back;
    ASSERT_TRUE(RTFCodec::read(rtf, back));
    EXPECT_EQ(textOf(back), QString("caf\u00e9 \u201cq\u201d\n\u20ac\u2014"));
}

TEST(RTFCodecTest, DamagedInputIsRefused)
{
    struct Case
    {
        const char *name;
        QByteArray rtf;
    };
    // The 5000 nested groups are all closed again, so only a limit on depth can refuse them.
    const Case cases[] = {
        {"empty", ""},
        {"not rtf", "hello {world}"},
        {"unterminated", "{\\rtf1 abc {\\b def"},
        {"too deeply nested", "{\\rtf1 " + QByteArray(5000, '{') + "x" + QByteArray(5000, '}') + "}"},
        {"unbalanced close", "}{\\rtf1 a}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument back;
        QString error;
        EXPECT_FALSE(RTFCodec::read(c.rtf, back, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(back.isEmpty());
    }
    // Huge numbers and unknown words are taken in stride.
    QTextDocument back;
    EXPECT_TRUE(RTFCodec::read("{\\rtf1\\fs99999999999999\\unknownword-77 \\u-99999999999 ok}", back));
    EXPECT_TRUE(textOf(back).endsWith("ok"));
}

} // namespace

TEST(RTFCodecTest, PlainTextKeepsWhatWasReadBeforeAFault)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red0\\green0\\blue0;}"
        "\\f0\\fs24 Hello \\b world\\b0\\par caf\\'e9 \\u8364? {\\*\\generator X;}end\\tab x\\line y}";
    EXPECT_EQ(RTFCodec::plainText(rtf), QString::fromUtf8("Hello world\ncafé € end\tx\ny"));
    // Cut short, the text so far still shows; nesting beyond the cap ends the text.
    EXPECT_EQ(RTFCodec::plainText(rtf.left(rtf.indexOf("\\par"))), QStringLiteral("Hello world"));
    // Only the text ahead of the braces comes back: "two" lies 100000 groups deep and is dropped.
    EXPECT_EQ(RTFCodec::plainText("{\\rtf1 one" + QByteArray(100000, '{') + "two}"), QStringLiteral("one"));
    EXPECT_EQ(RTFCodec::plainText("not rtf at all"), QString());
}
