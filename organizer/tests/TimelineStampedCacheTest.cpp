/*
 * Checks that the summary cache and the text cache still read files in an established on-disk
 * form, and write that form back. The test builds both files by hand, places them where each cache
 * looks, then takes each cache through lookup, store and save. One stamp, the note's size and
 * modification time, ties the stored entries to the note. Lookups with another time or an unknown
 * note name must find nothing.
 */
#include "TimelineScanCache.h"
#include "TimelineTextCache.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "PropertyList.h"
#include "TestFiles.h"

namespace {

// Fixes the byte order as little-endian whatever the host, so the expected bytes are the same on
// every machine.
QByteArray number64(quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 8);
}

// The prefix counts UTF-8 bytes, not characters: "Week 1.tonequill" gives 16, written as 10 00 00
// 00.
QByteArray string32(const QByteArray &utf8)
{
    char bytes[4];
    qToLittleEndian(quint32(utf8.size()), bytes);
    return QByteArray(bytes, 4) + utf8;
}

} // namespace

// Cache files as listings and searches have been writing them, made byte by byte here: what they
// kept is found again, only for the note as it was read, and written back in the same form.
TEST(TimelineStampedCacheTest, ReadsTheCacheFilesEarlierListingsWrote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString subject = dir.filePath("Biology.syllabind");
    ASSERT_TRUE(QDir().mkpath(subject));
    const TimelineStamp stamp{1234, 1765000000123456789};
    // Same size and one unit later, so only the time tells the stamps apart. Doubles are 256 apart
    // at this magnitude, so a time passed through one would make both equal.
    const TimelineStamp later{1234, 1765000000123456790};

    const QByteArray summaries =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>format</key>\n\t<integer>2</integer>\n"
        "\t<key>notes</key>\n\t<dict>\n"
        "\t\t<key>Week 1.tonequill</key>\n\t\t<dict>\n"
        "\t\t\t<key>modified</key>\n\t\t\t<integer>1765000000123456789</integer>\n"
        "\t\t\t<key>properties</key>\n\t\t\t<dict>\n"
        "\t\t\t\t<key>myCreationDate</key>\n\t\t\t\t<real>787000000.5</real>\n"
        "\t\t\t\t<key>title</key>\n\t\t\t\t<string>Cells</string>\n"
        "\t\t\t</dict>\n"
        "\t\t\t<key>size</key>\n\t\t\t<integer>1234</integer>\n"
        "\t\t</dict>\n\t</dict>\n"
        "\t<key>subject</key>\n\t<string>" +
        subject.toUtf8() + "</string>\n</dict>\n</plist>\n";
    // The stamp sits between name and text, size before time, as two 64-bit numbers.
    const QByteArray texts = "TQTX" + number64(1) + string32(subject.toUtf8()) + number64(1) +
                             string32("Week 1.tonequill") + number64(1234) + number64(1765000000123456789) +
                             string32("photosynthesis in the leaf");
    ASSERT_TRUE(writeBytes(TimelineScanCache::cacheFileFor(subject), summaries));
    ASSERT_TRUE(writeBytes(TimelineTextCache::cacheFileFor(subject), texts));
    EXPECT_EQ(TimelineTextCache::cacheFileFor(subject),
              TimelineScanCache::cacheFileFor(subject).chopped(4) + ".texts");

    {
        TimelineScanCache scan(subject);
        const std::optional<QVariantMap> properties = scan.lookup("Week 1.tonequill", stamp);
        // Must stop the test here on a miss, since the optional is dereferenced next.
        ASSERT_TRUE(properties.has_value()) << "the summary file was not read";
        EXPECT_EQ(*properties, (QVariantMap{{"title", "Cells"}, {"myCreationDate", 787000000.5}}));
        EXPECT_FALSE(scan.lookup("Week 1.tonequill", later).has_value());
        EXPECT_FALSE(scan.lookup("Week 2.tonequill", stamp).has_value());
        // Storing what was just read, under the same stamp, means any difference after saving
        // comes from the writing.
        scan.store("Week 1.tonequill", stamp, *properties);
        scan.save();

        TimelineTextCache search(subject);
        EXPECT_EQ(search.lookup("Week 1.tonequill", stamp), QString("photosynthesis in the leaf"));
        EXPECT_FALSE(search.lookup("Week 1.tonequill", later).has_value());
        search.store("Week 1.tonequill", stamp, "photosynthesis in the leaf");
        search.save();
    }
    // Texts must match byte for byte, while the summaries below are compared as parsed values, so
    // their XML layout may differ.
    EXPECT_EQ(readBytes(TimelineTextCache::cacheFileFor(subject)), texts);
    EXPECT_EQ(PropertyList::readDictionary(TimelineScanCache::cacheFileFor(subject)),
              PropertyList::fromXml(summaries)->toMap());
}
