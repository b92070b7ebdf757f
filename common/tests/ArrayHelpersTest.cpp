/*
 * Checks index lookup and first-match removal on mixed variant lists and on plain string lists.
 * The two differ for URL elements: a lookup finds one by its path, while removal passes over it.
 */
#include "ArrayHelpers.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(ArrayHelpersTest, IndexMatchesStringsAndUrlPaths)
{
    const QVariantList array = {QVariant(qint64(7)), QString("notes/a.pdf"),
                                QUrl::fromLocalFile("/tmp/b.pdf"), QString("/tmp/b.pdf")};
    EXPECT_EQ(indexOfStringEqualTo(array, "notes/a.pdf"), 1);
    // The URL element comes before the equal string.
    EXPECT_EQ(indexOfStringEqualTo(array, "/tmp/b.pdf"), 2);
    // Only the path of a URL is compared, so its full text form finds nothing.
    EXPECT_EQ(indexOfStringEqualTo(array, "file:///tmp/b.pdf"), NSNotFound);
    // The number 7 in element 0 is not turned into text for the comparison.
    EXPECT_EQ(indexOfStringEqualTo(array, "7"), NSNotFound);
    EXPECT_EQ(indexOfStringEqualTo(QVariantList{}, ""), NSNotFound);
    EXPECT_EQ(indexOfStringEqualTo(QStringList{}, "a"), NSNotFound);
    EXPECT_EQ(indexOfStringEqualTo(QStringList{"x", "a"}, "a"), 1);
    EXPECT_EQ(NSNotFound, std::numeric_limits<qint64>::max());
}

TEST(ArrayHelpersTest, RemoveTakesOnlyTheFirstStringMatch)
{
    // A lookup of "/a" would stop at the URL in element 0; removal takes element 1 instead and
    // leaves the equal string at the end.
    QVariantList array = {QUrl::fromLocalFile("/a"), QString("/a"), QString("b"), QString("/a")};
    EXPECT_TRUE(removeStringEqualTo(array, "/a"));
    EXPECT_EQ(array, (QVariantList{QUrl::fromLocalFile("/a"), QString("b"), QString("/a")}));
    EXPECT_FALSE(removeStringEqualTo(array, "c"));
    EXPECT_EQ(array.size(), 3);

    QVariantList onlyUrl = {QUrl::fromLocalFile("/a")};
    EXPECT_FALSE(removeStringEqualTo(onlyUrl, "/a"));
    EXPECT_EQ(onlyUrl.size(), 1);

    QStringList strings = {"a", "b", "a"};
    EXPECT_TRUE(removeStringEqualTo(strings, "a"));
    EXPECT_EQ(strings, (QStringList{"b", "a"}));
    EXPECT_FALSE(removeStringEqualTo(strings, "z"));
}

} // namespace
