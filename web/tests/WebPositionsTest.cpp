#include <gtest/gtest.h>

#include "TestFiles.h"
#include "UniversalTimecode.h"
#include "WebMarginLabel.h"
#include "WebPositions.h"

namespace {

QVariantMap entry(const QString &url, const QString &title)
{
    return {{"url", url}, {"title", title}};
}

TEST(WebPositionsTest, RepeatsRetitleAndRevisitsAppend)
{
    WebPositions p;
    EXPECT_EQ(p.addURLToListTitle("http://a/", "http://a/"), WebPositions::Added::Appended);
    // The title arrives, then the load finishes with the same title.
    EXPECT_EQ(p.addURLToListTitle("http://a/", "A"), WebPositions::Added::Retitled);
    EXPECT_EQ(p.addURLToListTitle("http://a/", "A"), WebPositions::Added::Unchanged);
    EXPECT_EQ(p.addURLToListTitle("http://a/", "http://a/"), WebPositions::Added::Unchanged);
    p.addURLToListTitle("http://b/", "B");
    p.addURLToListTitle("http://a/", "A");
    ASSERT_EQ(p.urlList().size(), 3);
    EXPECT_EQ(p.urlList().first().toMap(), entry("http://a/", "A"));
    EXPECT_EQ(p.indexOfURL("http://a/"), 2);
    EXPECT_EQ(p.indexOfURL("http://c/"), -1);
    EXPECT_EQ(p.historyList(), p.urlList());
}

TEST(WebPositionsTest, HistoryEditsAreNeverRetitledOrWrittenIntoTheList)
{
    WebPositions p;
    p.addURLToListTitle("http://a/", "a");
    p.addURLToListTitle("http://b/", "b");
    // The user removed b from the history; a late title of b must not overwrite a.
    p.setHistoryList({entry("http://a/", "mine")});
    p.addURLToListTitle("http://b/", "Bee");
    EXPECT_EQ(p.historyList(), QVariantList{entry("http://a/", "mine")});
    EXPECT_EQ(p.urlList().at(1).toMap(), entry("http://b/", "Bee"));
    EXPECT_EQ(p.urlList().at(0).toMap(), entry("http://a/", "a"));
}

TEST(WebPositionsTest, TimeIsIndexPlusFraction)
{
    WebPositions p;
    p.addURLToListTitle("http://a/", "A");
    p.addURLToListTitle("http://b/", "B");
    struct Case
    {
        const char *url;
        double fraction;
        double expected;
    } cases[] = {
        {"http://b/", 0.25, 1.25}, {"http://b/", 1.0, 1.999}, {"http://a/", -1.0, 0.0},
        {"http://c/", 0.5, -1.0},  {"", 0.5, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_DOUBLE_EQ(p.timeFor(c.url, c.fraction), c.expected);
    }
    EXPECT_EQ(WebPositions::fractionOf(0, 0), 0.0);
    EXPECT_EQ(WebPositions::fractionOf(50, 0), 0.0);
    EXPECT_EQ(WebPositions::fractionOf(300, 1200), 0.25);
    EXPECT_EQ(WebPositions::fractionOf(1200, 1200), 0.999);
}

TEST(WebPositionsTest, RecordRoundTripKeepsExtraKeysAndIcons)
{
    WebPositions p;
    p.addURLToListTitle("http://a.test/x", "A");
    p.setBookmarks({QVariantMap{{"url", "http://b.test/"}, {"title", "B"}, {"folder", "reading"}}});
    EXPECT_TRUE(p.setIconDataForURL("png-a", "http://a.test/x"));
    EXPECT_FALSE(p.setIconDataForURL("png-other", "http://a.test/y")); // one icon per host
    QVariantMap record;
    p.writeTo(record);
    WebPositions back;
    back.readFrom(record);
    EXPECT_EQ(back.urlList(), p.urlList());
    EXPECT_EQ(back.historyList(), p.historyList());
    EXPECT_EQ(back.bookmarks(), p.bookmarks());
    EXPECT_EQ(back.iconDataForURL("http://a.test/other"), QByteArray("png-a"));
}

TEST(WebPositionsTest, OldIconsMoveIntoTheIconDictionary)
{
    QVariantMap old{
        {"urlList", QVariantList{QVariantMap{
                        {"url", "http://a.test/"}, {"title", "A"}, {"icon", QByteArray("old-icon")}}}}};
    WebPositions p;
    p.readFrom(old);
    EXPECT_EQ(p.iconDataForURL("http://a.test/"), QByteArray("old-icon"));
    EXPECT_FALSE(p.urlList().first().toMap().contains("icon"));
    QVariantMap record;
    p.writeTo(record);
    EXPECT_EQ(record.value("iconDictionary").toMap().value("a.test").toByteArray(), QByteArray("old-icon"));
}

TEST(WebPositionsTest, BadEntriesOfARecordAreSkipped)
{
    QVariantMap record{{"urlList", QVariantList{"text", QVariantMap{{"url", 3}}, entry("http://a/", "A")}},
                       {"history", "not a list"},
                       {"iconDictionary", QVariantMap{{"a", "text, not data"}}}};
    WebPositions p;
    p.readFrom(record);
    EXPECT_EQ(p.urlList(), QVariantList{entry("http://a/", "A")});
    EXPECT_TRUE(p.historyList().isEmpty());
    EXPECT_TRUE(p.iconDictionary().isEmpty());
}

TEST(WebMarginLabelTest, LabelsByKindOfAddress)
{
    auto record = [](double timecode, double audio, double video) {
        UniversalTimecode r;
        r.setUrlIndex(0);
        r.setTimecode(timecode);
        r.setAudiotimecode(audio);
        if (video >= -1)
            r.setEmbeddedVideoTimecode(video);
        return r;
    };
    using Layout = WebMarginLabel::Layout;
    struct Case
    {
        const char *name;
        UniversalTimecode r;
        const char *url;
        Layout layout;
        bool icon;
        const char *first;
        const char *second;
    } cases[] = {
        {"web page with video", record(0.4, -1, 75), "http://a/", Layout::Icon, true, "01:15", ""},
        {"web page, video at 0", record(0.4, -1, 0), "http://a/", Layout::Icon, true, "00:00", ""},
        {"web page, no video key", record(0.4, 65, -2), "http://a/", Layout::Icon, true, "01:05", ""},
        {"pdf file", record(3, 65, -2), "localfile://x/book.pdf", Layout::Text, false, "01:05", "Pg 4"},
        {"video file", record(125, -1, -2), "video://x/movie", Layout::Text, false, "02:05", ""},
        {"no entry, recording", record(0, 61, -2), "", Layout::Text, false, "01:01", ""},
        {"no entry, no recording", record(0, -1, -2), "", Layout::Nothing, false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WebMarginLabel l = WebMarginLabel::forRecord(c.r, QString::fromUtf8(c.url));
        EXPECT_EQ(l.layout, c.layout);
        EXPECT_EQ(l.drawIcon, c.icon);
        EXPECT_EQ(l.first, QString::fromUtf8(c.first));
        EXPECT_EQ(l.second, QString::fromUtf8(c.second));
    }
}

} // namespace
