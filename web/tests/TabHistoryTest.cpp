/*
 * Checks a tab's list of visited pages: how visits, jumps and title changes alter it, and what
 * remains after it is written to a QVariantMap record and read back. The tests drive TabHistory
 * directly, with no page or engine behind it. Records come from two sides: those that
 * representation() wrote, and hand-built ones with wrong types or indexes, as a note might hold.
 */
#include <gtest/gtest.h>

#include "TabHistory.h"
#include "TestFiles.h"

namespace {

QVariantMap item(const QString &url, const QString &title = {}, double visit = 0)
{
    // Built through HistoryItemRecord, so a test item has the same keys and value types as one
    // that the class writes itself.
    return HistoryItemRecord{url, title, visit}.representation();
}

TEST(TabHistoryTest, VisitsDropTheForwardItemsAndRepeatsAddNothing)
{
    TabHistory h;
    h.visit("a", "A", 1);
    h.visit("b", "B", 2);
    h.visit("b", "B again", 3); // a reload
    h.visit("c", "C", 4);
    ASSERT_EQ(h.count(), 3);
    ASSERT_TRUE(h.goToIndex(0));
    EXPECT_FALSE(h.canGoBack());
    EXPECT_TRUE(h.canGoForward());
    // The visit is made from index 0, so b and c are cut off before d is added: the list becomes
    // a, d and the count falls from 3 to 2.
    h.visit("d", "D", 5);
    ASSERT_EQ(h.count(), 2);
    EXPECT_EQ(h.currentItem()->url, "d");
    EXPECT_EQ(h.backList().size(), 1);
    EXPECT_TRUE(h.forwardList().isEmpty());
}

TEST(TabHistoryTest, MenusMapToListIndexes)
{
    TabHistory h;
    for (const char *u : {"a", "b", "c", "d", "e"})
        h.visit(u, {}, 0);
    ASSERT_TRUE(h.goToIndex(2)); // c
    // The back menu lists b, a (newest first); the forward menu d, e.
    EXPECT_EQ(h.backList().size(), 2);
    // Back menu rows count away from the current page: with c at index 2, row 0 is index 1 (b) and
    // row 1 is index 0 (a).
    EXPECT_EQ(h.at(h.indexForBackMenuItem(0)).url, "b");
    EXPECT_EQ(h.at(h.indexForBackMenuItem(1)).url, "a");
    EXPECT_EQ(h.forwardList().first().url, "d");
    EXPECT_EQ(h.at(h.indexForForwardMenuItem(0)).url, "d");
    EXPECT_EQ(h.at(h.indexForForwardMenuItem(1)).url, "e");
    // Five items have indexes 0 to 4, so 5 is refused and the current page stays where it was.
    EXPECT_FALSE(h.goToIndex(5));
    EXPECT_EQ(h.currentIndex(), 2);
}

TEST(TabHistoryTest, RetitleOnlyTheCurrentPageOfThatAddress)
{
    TabHistory h;
    h.visit("a", "A", 0);
    h.visit("b", "B", 0);
    // By now b is the current page, so a title that arrives late for a must not be written over
    // either item.
    EXPECT_FALSE(h.retitle("a", "late title of a"));
    EXPECT_EQ(h.at(0).title, "A");
    EXPECT_TRUE(h.retitle("b", "Bee"));
    EXPECT_EQ(h.at(1).title, "Bee");
}

TEST(TabHistoryTest, RecordRoundTrip)
{
    TabHistory h;
    h.visit("http://a.test/", "A", 10.5);
    h.visit("http://b.test/", "B", 20.25);
    h.visit("http://c.test/", "C", 30);
    // The middle item is made current so that the record has to carry a back item, a forward item
    // and an index that is neither end.
    h.goToIndex(1);
    const QVariantMap record = h.representation();
    EXPECT_EQ(record.value("listIndex").toInt(), 1);
    EXPECT_EQ(record.value("backForwardsList").toList().size(), 3);
    TabHistory back;
    ASSERT_TRUE(back.initWithRepresentation(record));
    EXPECT_EQ(back.currentIndex(), 1);
    EXPECT_EQ(back.at(0), h.at(0));
    EXPECT_EQ(back.at(2), h.at(2));
}

TEST(TabHistoryTest, ABlankTabWritesOneEmptyItem)
{
    const QVariantMap record = TabHistory().representation();
    EXPECT_EQ(record.value("listIndex").toInt(), 0);
    const QVariantList list = record.value("backForwardsList").toList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap(), item(QString(), QString(), 0));
    TabHistory back;
    ASSERT_TRUE(back.initWithRepresentation(record));
    // The single empty item stands for no history at all: reading it back gives an empty list, not
    // a list with one blank page.
    EXPECT_TRUE(back.isEmpty());
    EXPECT_EQ(back.currentItem(), nullptr);
}

TEST(TabHistoryTest, StoredSidesAreCapped)
{
    TabHistory h;
    // The last visit is current and has kStoredPerSide + 4 items behind it. The record keeps
    // kStoredPerSide of those and the current one, and its index is counted in the shortened list.
    for (int i = 0; i < TabHistory::kStoredPerSide + 5; ++i)
        h.visit(QString::number(i), {}, 0);
    const QVariantMap record = h.representation();
    EXPECT_EQ(record.value("backForwardsList").toList().size(), TabHistory::kStoredPerSide + 1);
    EXPECT_EQ(record.value("listIndex").toInt(), TabHistory::kStoredPerSide);
}

TEST(TabHistoryTest, RecordsFromANoteAreTypeChecked)
{
    struct Case
    {
        const char *name;
        QVariantMap record;
        bool accepted;
        // -1 means that no item is current. An integer index outside the list does not make the
        // record unacceptable, it only leaves nothing current; a value of the wrong type rejects
        // the whole record.
        int currentIndex;
    } cases[] = {
        {"good", {{"backForwardsList", QVariantList{item("a"), item("b")}}, {"listIndex", 1}}, true, 1},
        {"index past the end", {{"backForwardsList", QVariantList{item("a")}}, {"listIndex", 1}}, true, -1},
        {"negative index", {{"backForwardsList", QVariantList{item("a")}}, {"listIndex", -1}}, true, -1},
        {"list is a string", {{"backForwardsList", "a"}, {"listIndex", 0}}, false, -1},
        {"item is a string", {{"backForwardsList", QVariantList{"a"}}, {"listIndex", 0}}, false, -1},
        {"url is a number",
         {{"backForwardsList", QVariantList{QVariantMap{{"url", 5}}}}, {"listIndex", 0}},
         false,
         -1},
        {"lastVisit is text",
         {{"backForwardsList", QVariantList{QVariantMap{{"url", "a"}, {"lastVisit", "yesterday"}}}},
          {"listIndex", 0}},
         false,
         -1},
        {"index is text", {{"backForwardsList", QVariantList{item("a")}}, {"listIndex", "0"}}, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TabHistory h;
        EXPECT_EQ(h.initWithRepresentation(c.record), c.accepted);
        EXPECT_EQ(h.currentIndex(), c.currentIndex);
        // A rejected record must not leave some of its items behind. What an accepted record with
        // a bad index keeps is not checked here.
        if (!c.accepted) {
            EXPECT_TRUE(h.isEmpty());
        }
    }
}

} // namespace
