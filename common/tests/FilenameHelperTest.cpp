/*
 * Checks how note titles become file names, how a duplicate number such as "#3" is added, replaced
 * or dropped, and how the XML file of a folder is found. The naming rules build on each other: a
 * title is first cleaned and cut to 28 UTF-16 units, and only then is its ending looked at and the
 * number added. The folder test works on real files in a temporary directory, adding them step by
 * step.
 */
#include "FilenameHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TextCase
{
    const char *name;
    QString input;
    QString expected;
};

TEST(FilenameHelperTest, UsablePath)
{
    const QString forty = QStringLiteral("abcdefghij").repeated(4);
    // 27 plain characters and then a character outside the basic plane (two UTF-16 units).
    const QString astral = QString(27, u'x') + QString::fromUcs4(U"\U0001F600") + QStringLiteral("tail");
    // The cut never splits a surrogate pair: in the astral case the emoji would take units 28 and
    // 29, so it is dropped whole and 27 characters remain.
    const TextCase cases[] = {
        {"separators", "a/b c:d;e", "a_b_c_d_e"},
        {"leading dot", ".hidden", "_hidden"},
        {"dots only", "..", "_."},
        {"empty title", "", "New Note"},
        {"forty characters", forty, forty.left(28)},
        {"replaced then cut", "a b" + forty, ("a_b" + forty).left(28)},
        {"exactly 28", QString(28, u'q'), QString(28, u'q')},
        {"pair kept whole", astral, QString(27, u'x')},
        {"hash kept", "Lecture#4", "Lecture#4"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FilenameHelper::usablePath(c.input), c.expected);
    }
}

TEST(FilenameHelperTest, FilenameForTitleGuardsDuplicateEnding)
{
    struct Case
    {
        const char *name;
        QString title;
        int number;
        QString expected;
    };
    // With 26 characters of padding, two of the 28 units are left: "#12abc" is cut to "#1", while
    // "abxyz#7" is cut to "ab".
    const QString pad(26, u'p');
    // A blank after a title's own "#4" keeps it from being taken for a duplicate number. The check
    // is made on the cut name, not on the full title.
    const Case cases[] = {
        {"plain", "Lecture", 0, "Lecture.tonequill"},
        {"numbered", "Lecture", 3, "Lecture#3.tonequill"},
        {"ends #4", "Chapter #4", 2, "Chapter_#4 #2.tonequill"},
        {"ends #4 unnumbered", "Chapter#4", 0, "Chapter#4 .tonequill"},
        {"bare hash", "Why#", 0, "Why# .tonequill"},
        {"empty", "", 1, "New Note#1.tonequill"},
        // Shortening exposes "#1" although the title ends in letters: guarded.
        {"cut exposes ending", pad + "#12abc", 0, pad + "#1 .tonequill"},
        // The title ends in "#7" but the cut name does not: no blank.
        {"cut hides ending", pad + "ab" + "xyz#7", 5, pad + "ab#5.tonequill"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FilenameHelper::filenameForTitleDuplicateNum(c.title, c.number), c.expected);
    }
    EXPECT_EQ(FilenameHelper::filenameForTitle("a b"), "a_b.tonequill");
}

TEST(FilenameHelperTest, PathForPathDuplicates)
{
    struct Case
    {
        QString path;
        int number;
        QString expected;
    };
    // A "#" with digits or nothing after it, directly before the extension, is replaced by the new
    // number, or just dropped when the number is 0. In "Lecture#4 " the blank protects the "#4",
    // so "#2" is added behind it. Dots in folder names do not start an extension, as
    // "/n/dir.d/README#1" shows.
    const Case cases[] = {
        {"/n/Lecture#2.tonequill", 3, "/n/Lecture#3.tonequill"},
        {"/n/Lecture#2.tonequill", 0, "/n/Lecture.tonequill"},
        {"/n/Lecture.tonequill", 1, "/n/Lecture#1.tonequill"},
        {"/n/Lecture#.tonequill", 2, "/n/Lecture#2.tonequill"},
        {"/n/Lecture#4 .tonequill", 2, "/n/Lecture#4 #2.tonequill"},
        {"/n/v1.2/Talk.folianne", -1, "/n/v1.2/Talk.folianne"},
        {"/n/a.b.pdf", 12, "/n/a.b#12.pdf"},
        {"/n/README", 2, "/n/README#2"},
        {"/n/dir.d/README#1", 2, "/n/dir.d/README#2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.number));
        EXPECT_EQ(FilenameHelper::pathForPathDuplicateNum(c.path, c.number), c.expected);
    }
    EXPECT_EQ(FilenameHelper::URLForURLDuplicateNum(QUrl::fromLocalFile("/n/My Note#9.omfld"), 10),
              QUrl::fromLocalFile("/n/My Note#10.omfld"));
}

TEST(FilenameHelperTest, XmlFileForFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Creates an empty file, closed when the lambda returns. A failed ASSERT_TRUE in here leaves
    // only the lambda, not the test.
    const auto touch = [&](const QString &name) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    EXPECT_TRUE(FilenameHelper::xmlFileForFolder(folder).isEmpty());

    // None of these four counts: another extension, a hidden file, a directory, and a name that
    // ends in "xml" without the dot.
    touch("take.caf");
    touch(".junk.xml");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub.xml"));
    touch("notxml");
    EXPECT_TRUE(FilenameHelper::xmlFileForFolder(folder).isEmpty());

    touch("B0C1.XML");
    touch("A9F2.xml");
    // The expected name was created last but sorts first.
    EXPECT_EQ(FilenameHelper::xmlFileForFolder(folder), "A9F2.xml");
    // A folder that does not exist and a URL that is not a local file both give an empty name.
    EXPECT_EQ(FilenameHelper::xmlFileForFolder(QUrl::fromLocalFile(dir.filePath("missing"))), QString());
    EXPECT_EQ(FilenameHelper::xmlFileForFolder(QUrl("https://example.invalid/x")), QString());
}

} // namespace
