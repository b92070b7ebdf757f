/*
 * Checks how a character's single time becomes a universal timecode record, and how the record of
 * a pane is built from a file or from a saved web pane. The source decides what the number means:
 * a document's time is kept as the timecode, a web time is split into a list index and a position,
 * and a recording's time goes into the audiotimecode. The pane tests read the nested maps and
 * lists back key by key, for complete, empty and damaged input.
 */
#include "UniversalCopyRecords.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using Source = UniversalCopyRecords::Source;

} // namespace

TEST(UniversalCopyRecordsTest, EachKindsTimeBecomesItsRecord)
{
    constexpr double none = -1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        Source source;
        // For web notes one number carries two values: 2.25 is index 2 and position 0.25. A time
        // that is missing, not a number or too large for an index gives index -1 and position 0.
        double c;
        qint32 urlIndex;
        bool hasTimecode;
        double timecode;
        double audiotimecode;
    } cases[] = {
        {"video seconds", Source::Document, 83.5, 0, true, 83.5, none},
        {"book page", Source::Document, 4, 0, true, 4, none},
        {"book without a time", Source::Document, none, 0, true, none, none},
        {"web position", Source::Web, 2.25, 2, true, 0.25, none},
        {"web first page", Source::Web, 0.75, 0, true, 0.75, none},
        {"web without a position", Source::Web, none, -1, true, 0, none},
        {"web time past any index", Source::Web, 1e12, -1, true, 0, none},
        {"web time no number", Source::Web, nan, -1, true, 0, none},
        {"recording", Source::Recording, 12.75, -1, false, 0, 12.75},
        {"typed without recording", Source::Recording, none, -1, false, 0, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UniversalTimecode r = UniversalCopyRecords::recordFor(c.source, c.c);
        EXPECT_EQ(r.urlIndex, c.urlIndex);
        // The index is present for all three sources, even where it is -1, while a recording's
        // record has no timecode at all.
        EXPECT_TRUE(r.has(UniversalTimecode::HasUrlIndex));
        EXPECT_EQ(r.has(UniversalTimecode::HasTimecode), c.hasTimecode);
        // The 0 in the table's recording rows only fills the column, so it is not compared.
        if (c.hasTimecode) {
            EXPECT_DOUBLE_EQ(r.timecode, c.timecode);
        }
        EXPECT_DOUBLE_EQ(r.audiotimecode, c.audiotimecode);
        EXPECT_FALSE(r.has(UniversalTimecode::HasEmbeddedVideoTimecode));
    }
}

// A web note read back from its file has -1 for every character's time; its characters keep the
// positions their own records hold instead of losing them.
TEST(UniversalCopyRecordsTest, WebCharactersWithoutATimeKeepTheirOwnPosition)
{
    UniversalTimecode own;
    own.setUrlIndex(3);
    own.setTimecode(0.5);
    own.setEmbeddedVideoTimecode(8);
    own.setAudiotimecode(-1);
    const StampColumn<double> times{1.25, -1, -1};
    // Two records for three times, so the last character has neither a time nor a record to fall
    // back on.
    const StampColumn<UniversalTimecode> existing{MakeEmptyUniversalTimecode(), own};

    // The time 1.25 gives index 1 and position 0.25 and the empty record beside it is ignored. The
    // second character has no time and keeps its own record whole, with the embedded video time.
    // The third gets an empty one.
    const StampColumn<UniversalTimecode> web = UniversalCopyRecords::recordsFor(Source::Web, times, existing);
    ASSERT_EQ(web.size(), 3);
    EXPECT_EQ(web[0].urlIndex, 1) << "a time in memory wins";
    EXPECT_DOUBLE_EQ(web[0].timecode, 0.25);
    EXPECT_EQ(web[1].urlIndex, 3);
    EXPECT_DOUBLE_EQ(web[1].timecode, 0.5);
    EXPECT_DOUBLE_EQ(web[1].embeddedVideoTimecode, 8);
    EXPECT_EQ(web[2].urlIndex, -1) << "past the records there is nothing to keep";

    const StampColumn<UniversalTimecode> audio =
        UniversalCopyRecords::recordsFor(Source::Recording, times, existing);
    // The same second character loses its record here, because its source is a recording.
    EXPECT_EQ(audio[1].urlIndex, -1) << "only web notes keep their records";
    EXPECT_DOUBLE_EQ(audio[0].audiotimecode, 1.25);
}

TEST(UniversalCopyRecordsTest, PaneRecordsHoldTheFirstTabAndItsListEntry)
{
    const QString url = UniversalCopyRecords::localFileURL("A1B2book.pdf");
    EXPECT_EQ(url, "localfile://A1B2book.pdf");
    // Page numbers are stored as qint64, and the lists are expected back in the tab exactly as
    // they were passed in.
    const QVariantList highlights{QVariantMap{{"page", qint64(2)}}};
    const QVariantList drawings{QVariantMap{{"page", qint64(1)}}};
    const QVariantMap book =
        UniversalCopyRecords::paneRecordForFile(url, "A1B2book.pdf", true, highlights, drawings);
    const QVariantList tabs = book.value("tabs").toList();
    ASSERT_EQ(tabs.size(), 1);
    const QVariantMap tab = tabs.first().toMap();
    EXPECT_EQ(tab.value("packageFileURL").toString(), url);
    EXPECT_EQ(tab.value("BookHighlights").toList(), highlights);
    EXPECT_EQ(tab.value("BookDrawings").toList(), drawings);
    // Index 0 points at the one entry of the tab's back and forward list, whose url is empty; the
    // file's address is in packageFileURL and the url list.
    EXPECT_EQ(tab.value("listIndex").toLongLong(), 0);
    const QVariantMap item = tab.value("backForwardsList").toList().value(0).toMap();
    EXPECT_EQ(item.value("url").toString(), "");
    EXPECT_EQ(item.value("lastVisit").toDouble(), 0.0);
    const QVariantList urlList = book.value("urlList").toList();
    ASSERT_EQ(urlList.size(), 1);
    EXPECT_EQ(urlList.first().toMap(), (QVariantMap{{"url", url}, {"title", "A1B2book.pdf"}}));
    EXPECT_EQ(book.value("history"), book.value("urlList"));
    EXPECT_EQ(book.value("currentTab").toLongLong(), 0);
    // These keys must exist even when there is nothing to put in them.
    for (const char *key : {"bookmarks", "pdfMarkups", "iconDictionary"})
        EXPECT_TRUE(book.contains(key)) << key;

    // Called without the book arguments, so the tab must lack the highlights key altogether and
    // not hold an empty list.
    const QVariantMap video = UniversalCopyRecords::paneRecordForFile("localfile://talk.mov", "talk.mov");
    EXPECT_FALSE(video.value("tabs").toList().first().toMap().contains("BookHighlights"));

    const QVariantMap empty = UniversalCopyRecords::paneRecordForFile({}, {});
    // Without a url there is neither a tab nor a list entry, where a half-filled one might have
    // been expected.
    EXPECT_TRUE(empty.value("tabs").toList().isEmpty());
    EXPECT_TRUE(empty.value("urlList").toList().isEmpty());
}

TEST(UniversalCopyRecordsTest, WebPaneRecordKeepsTabsListsAndIcons)
{
    // The second tab has no back and forward list and must come through as it is, with nothing
    // filled in.
    const QVariantList tabs{QVariantMap{{"backForwardsList", QVariantList{}}, {"listIndex", qint64(0)}},
                            QVariantMap{{"listIndex", qint64(1)}}};
    const QVariantList urls{QVariantMap{{"url", "https://example.org/"}, {"title", "Example"}}};
    const QVariantMap icons{{"example.org", QByteArray("tiff")}};
    // The input has one key that a pane record does not use and lacks pdfMarkups, so the test sees
    // both a key dropped and one that reads as empty.
    const QVariantMap web{
        {"tabs", tabs},      {"currentTab", qint64(1)}, {"history", urls},           {"urlList", urls},
        {"bookmarks", urls}, {"iconDictionary", icons}, {"somethingElse", "dropped"}};
    const QVariantMap pane = UniversalCopyRecords::paneRecordFromWeb(web);
    EXPECT_EQ(pane.value("tabs").toList(), tabs);
    EXPECT_EQ(pane.value("currentTab").toLongLong(), 1);
    EXPECT_EQ(pane.value("urlList").toList(), urls);
    EXPECT_EQ(pane.value("history").toList(), urls);
    EXPECT_EQ(pane.value("bookmarks").toList(), urls);
    EXPECT_EQ(pane.value("iconDictionary").toMap(), icons);
    EXPECT_TRUE(pane.value("pdfMarkups").toMap().isEmpty());
    EXPECT_FALSE(pane.contains("somethingElse"));

    // A damaged record gives an empty pane rather than values of the wrong kind.
    const QVariantMap damaged = UniversalCopyRecords::paneRecordFromWeb({{"tabs", "x"}, {"currentTab", "y"}});
    // Text stands where a list and a number belong; the tabs then read as an empty list and the
    // current tab as 0.
    EXPECT_TRUE(damaged.value("tabs").toList().isEmpty());
    EXPECT_EQ(damaged.value("currentTab").toLongLong(), 0);
}
