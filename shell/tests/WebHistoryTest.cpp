/*
 * Covers the browsing history as a list in memory and as a property list on disk. Visits go in
 * through visitURLTitle, saveToFile writes them, and a second WebHistory reads them back, so that
 * the checked values can only come from the file. The tests separate three kinds of bad input: a
 * missing file counts as empty, a damaged one fails the load, and a bad entry is dropped alone.
 */
#include "WebHistory.h"

#include "PropertyList.h"
#include "TestFiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Local time, so that 23:59 and 0:00 fall on the named days in whatever time zone the tests run.
QDateTime localTime(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::LocalTime);
}

} // namespace

TEST(WebHistoryTest, SaveAndLoadKeepItemsNewestFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("WebHistory.xml");
    WebHistory history;
    history.visitURLTitle("https://a.example/", "A", localTime(12, 9));
    history.visitURLTitle("https://b.example/", QString(), localTime(13, 10));
    history.visitURLTitle("https://a.example/", QString(), localTime(13, 11)); // a revisit moves it up
    ASSERT_TRUE(history.saveToFile(path));

    WebHistory loaded;
    // Attached before the load to catch its signal; both items are expected to arrive in one
    // signal, not one each.
    QSignalSpy added(&loaded, &WebHistory::itemsAdded);
    ASSERT_TRUE(loaded.loadFromFile(path));
    EXPECT_EQ(added.count(), 1);
    // Stops the test on a wrong size, because at() below asserts on an index out of range.
    ASSERT_EQ(loaded.items().size(), 2);
    const WebHistoryItem &first = loaded.items().at(0);
    EXPECT_EQ(first.url, "https://a.example/");
    EXPECT_EQ(first.title, "A"); // an untitled revisit keeps the known title
    EXPECT_EQ(first.visitCount, 2);
    EXPECT_EQ(first.lastVisited, localTime(13, 11));
    EXPECT_EQ(loaded.items().at(1).url, "https://b.example/");
    EXPECT_TRUE(loaded.items().at(1).title.isEmpty());
}

TEST(WebHistoryTest, MissingFileIsAnEmptyHistory)
{
    QTemporaryDir dir;
    WebHistory history;
    EXPECT_TRUE(history.loadFromFile(dir.filePath("WebHistory.xml")));
    EXPECT_TRUE(history.items().isEmpty());
}

TEST(WebHistoryTest, DamagedFileLoadsEmptyAndIsKeptUntilAGoodSave)
{
    const struct Case
    {
        const char *name;
        // The truncated row is the first 60 bytes of a valid list. The last two rows are
        // well-formed XML with the wrong structure, so parsing alone does not reveal them.
        QByteArray bytes;
    } cases[] = {
        {"not a property list", "this is not xml"},
        {"truncated", PropertyList::toXml(QVariantMap{{"WebHistoryDates", QVariantList{}}}).left(60)},
        {"root is an array", PropertyList::toXml(QVariantList{1, 2})},
        {"dates not an array", PropertyList::toXml(QVariantMap{{"WebHistoryDates", "x"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("WebHistory.xml");
        ASSERT_TRUE(writeBytes(path, c.bytes));

        WebHistory history;
        // An item from before the load shows that a failed load empties the history and does not
        // leave old entries behind.
        history.visitURLTitle("https://old.example/", "old", localTime(1, 8));
        QString error;
        EXPECT_FALSE(history.loadFromFile(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(history.items().isEmpty());
        // The load itself must not touch the file; its bytes are moved aside only by the save
        // below.
        EXPECT_EQ(readBytes(path), c.bytes);

        history.visitURLTitle("https://new.example/", "new", localTime(2, 8));
        ASSERT_TRUE(history.saveToFile(path));
        EXPECT_EQ(readBytes(path + ".damaged"), c.bytes);
        WebHistory reloaded;
        ASSERT_TRUE(reloaded.loadFromFile(path));
        ASSERT_EQ(reloaded.items().size(), 1);
        EXPECT_EQ(reloaded.items().at(0).url, "https://new.example/");
    }
}

TEST(WebHistoryTest, UnreadableEntriesAreSkipped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("WebHistory.xml");
    // Only the first entry has both an address and a numeric date. The others lack the address,
    // give "soon" as the date, or are no dictionary, and the load still has to return true.
    const QVariantList dates{
        QVariantMap{{"", "https://good.example/"}, {"title", "Good"}, {"lastVisitedDate", "800000000.5"}},
        QVariantMap{{"title", "no address"}, {"lastVisitedDate", "800000000.0"}},
        QVariantMap{{"", "https://bad-time.example/"}, {"lastVisitedDate", "soon"}},
        QString("not a dictionary"),
    };
    ASSERT_TRUE(
        PropertyList::writeFile(path, QVariantMap{{"WebHistoryFileVersion", 1}, {"WebHistoryDates", dates}}));
    WebHistory history;
    ASSERT_TRUE(history.loadFromFile(path));
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().at(0).url, "https://good.example/");
    // The half second has to survive reading from text.
    EXPECT_EQ(history.items().at(0).lastVisited,
              PropertyList::dateFromSecondsSinceReferenceDate(800000000.5));
}

TEST(WebHistoryTest, DaysAndTheirItemsAreNewestFirst)
{
    // Added out of date order, with the oldest day last, so the order cannot come from insertion.
    // The first two visits are a minute apart but on either side of midnight, so they belong to
    // different days.
    WebHistory history;
    history.visitURLTitle("https://1.example/", "1", localTime(12, 23, 59));
    history.visitURLTitle("https://2.example/", "2", localTime(13, 0, 0));
    history.visitURLTitle("https://3.example/", "3", localTime(13, 18));
    history.visitURLTitle("https://4.example/", "4", localTime(11, 7));

    const QList<QDate> days = history.orderedLastVisitedDays();
    ASSERT_EQ(days, (QList<QDate>{QDate(2026, 12, 13), QDate(2026, 12, 12), QDate(2026, 12, 11)}));
    const QList<WebHistoryItem> thirteenth = history.orderedItemsLastVisitedOnDay(days.at(0));
    ASSERT_EQ(thirteenth.size(), 2);
    EXPECT_EQ(thirteenth.at(0).url, "https://3.example/");
    EXPECT_EQ(thirteenth.at(1).url, "https://2.example/");

    // Clearing four items is expected to emit one signal.
    QSignalSpy removed(&history, &WebHistory::itemsRemoved);
    history.removeAllItems();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(history.orderedLastVisitedDays().isEmpty());
}
