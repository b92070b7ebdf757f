/*
 * Tests how highlights are stored and read: one record there and back, a table of odd or damaged
 * values, and a list read against a book's page count. The record helper builds the stored map for
 * the tables.
 */
#include "HighlightRecord.h"

#include <gtest/gtest.h>

namespace {

// An invalid col leaves the key out of the map, which is how the row with the missing colour is
// made.
QVariantMap record(QVariant page, QVariant loc, QVariant len, QVariant col = qint64(0))
{
    QVariantMap m{{"page", page}, {"loc", loc}, {"len", len}};
    if (col.isValid())
        m.insert("col", col);
    return m;
}

} // namespace

TEST(HighlightRecordTest, StoredRecordsRoundTrip)
{
    const HighlightRecord r{3, 17, 5, 6};
    const auto back = HighlightRecord::fromVariant(r.representation());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    EXPECT_EQ(r.representation().value("col").typeId(), QMetaType::LongLong) << "stored as integers";
}

TEST(HighlightRecordTest, ValuesReadFromANoteAreBoundsChecked)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        std::optional<HighlightRecord> read;
    };
    // Only the colour is repaired, -1 to 0 and 12 to 8; an unusable page, loc or len makes the
    // whole record null. Reals pass when they are whole.
    const Case cases[] = {
        {"colour below the table", record(1, 2, 3, -1), HighlightRecord{1, 2, 3, 0}},
        {"colour beyond the table", record(1, 2, 3, 12), HighlightRecord{1, 2, 3, 8}},
        {"colour missing", record(1, 2, 3, QVariant()), HighlightRecord{1, 2, 3, 0}},
        {"real numbers that are whole", record(1.0, 2.0, 3.0, 4.0), HighlightRecord{1, 2, 3, 4}},
        {"negative page", record(-1, 2, 3), std::nullopt},
        {"negative location", record(1, -2, 3), std::nullopt},
        {"empty range", record(1, 2, 0), std::nullopt},
        {"fractional page", record(1.5, 2, 3), std::nullopt},
        {"page as text", record("1", 2, 3), std::nullopt},
        {"page too large for an int", record(qint64(1) << 40, 2, 3), std::nullopt},
        {"no page", QVariantMap{{"loc", 2}, {"len", 3}}, std::nullopt},
        {"not a dictionary", QVariant(QVariantList{1, 2, 3}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HighlightRecord::fromVariant(c.stored), c.read);
    }
}

TEST(HighlightRecordTest, RecordsBeyondTheBookAreDroppedInOrder)
{
    const QVariantList stored{record(0, 1, 2, 3), record(5, 1, 2), QVariant("junk"), record(1, 4, 4, 2),
                              record(2, 0, 1)};
    // With 2 pages the valid indexes are 0 and 1, so pages 5 and 2 go, as does the text, and the
    // first and fourth entries remain.
    const QList<HighlightRecord> read = HighlightRecord::listFromVariant(stored, 2);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0), (HighlightRecord{0, 1, 2, 3}));
    EXPECT_EQ(read.at(1), (HighlightRecord{1, 4, 4, 2}));
    // Without pages no index is valid, not even 0.
    EXPECT_TRUE(HighlightRecord::listFromVariant(stored, 0).isEmpty());
}
