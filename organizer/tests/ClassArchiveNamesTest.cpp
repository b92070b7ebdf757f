#include "ClassArchiveNames.h"

#include <gtest/gtest.h>

TEST(ClassArchiveNamesTest, IsClassArchiveNeedsTheExactExtension)
{
    const struct Case
    {
        const char *path;
        bool archive;
    } cases[] = {
        {"/home/u/Documents/Chem.classarchive", true},
        {"/home/u/Documents/Chem.classarchive/", true}, // a folder path with its slash
        {"Chem.classarchive", true},
        {"/home/u/Documents/Chem.CLASSARCHIVE", false},
        {"/home/u/Documents/Chem.oldclassarchive", false},
        {"/home/u/Documents/Chem.syllabind", false},
        {"/home/u/Documents/classarchive", false},
        {"/home/u/Documents/Chem.classarchive.tar", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsClassArchive(QString::fromUtf8(c.path)), c.archive);
    }
}

TEST(ClassArchiveNamesTest, LongestCommonPrefix)
{
    const struct Case
    {
        QString a, b, prefix;
    } cases[] = {
        {"Biology", "Biochemistry", "Bio"},
        {"Biology", "Biology", "Biology"},
        {"Biology", "Bio", "Bio"},
        {"", "Biology", ""},
        {"Biology", "Chem", ""},
        {"bio", "Bio", ""},          // letter case counts
        {QString(), "Chem", "Chem"}, // a missing text answers the second
        {"Chem", QString(), QString()},
        // Two different characters outside the basic plane share their high surrogate; the
        // prefix stops before it rather than keep half a character.
        {QString::fromUcs4(U"a\U0001F600"), QString::fromUcs4(U"a\U0001F601"), "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        const QString prefix = LongestCommonPrefix(c.a, c.b);
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(prefix.isNull(), c.prefix.isNull());
    }
}
