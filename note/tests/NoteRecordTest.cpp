#include "NoteRecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CharacterStamps.h"
#include "TestFiles.h"
#include "UniversalTimecode.h"

namespace {

UniversalTimecode paneRecord(qint32 url, double time, double audio, const QVariantMap &other = {})
{
    UniversalTimecode tc = MakeEmptyUniversalTimecode();
    tc.setUrlIndex(url);
    tc.setTimecode(time);
    tc.setAudiotimecode(audio);
    tc.otherKeys = other;
    return tc;
}

// Four units of text whose columns differ entry by entry, so that no column is stored as one run.
CharacterStamps mixedStamps()
{
    CharacterStamps s;
    s.charTimecodes = StampColumn<double>(QList<double>{-1.0, 0.25, 12.5, 3600.75});
    s.systemTimecodes = StampColumn<double>(QList<double>{5.0, 5.0, 812345678.0, -3.0});
    s.highlighting =
        StampColumn<int>(QList<int>{0, CharacterStamps::BoldFlag | 2, 0, CharacterStamps::ItalicFlag});
    s.universalTCs = StampColumn<UniversalTimecode>(
        QList<UniversalTimecode>{MakeEmptyUniversalTimecode(), paneRecord(0, 0.5, 12.5),
                                 paneRecord(3, 0.125, -1.0, {{"pageHeight", 2000.0}}),
                                 paneRecord(2, 0.0, 7.0, {{"pageHeight", qint64(1800)}})});
    return s;
}

// The record writes the stamps and every other key, and a read gives the same stamps and keys
// back; after the write the stamp arrays are let go again (their keys stay, empty).
TEST(NoteRecordTest, StampsAndOtherKeysRoundTripThroughTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("note.xml");
    const CharacterStamps stamps = mixedStamps();
    const QVariantMap others{{"fulltext", QStringLiteral("abcd")},
                             {"unknownToThisVersion", QVariantList{qint64(1), 2.5, QStringLiteral("x")}},
                             {"numbers", QVariantList{1.5, 2.5}},
                             {"nativeWidth", 612.0},
                             {"StoredAnchorOffsets", true}};

    NoteRecord written;
    written.setValues(others);
    written.putStamps(stamps, false);
    QString error;
    ASSERT_TRUE(written.writeFile(path, &error)) << error.toStdString();
    for (const char *key : {NoteRecord::CharTimecodesKey, NoteRecord::SystemTimecodesKey,
                            NoteRecord::HighlightingKey, NoteRecord::UniversalTCsKey})
        EXPECT_TRUE(written.values().contains(key)) << key;
    EXPECT_TRUE(written.values().value(NoteRecord::CharTimecodesKey).toList().isEmpty());
    EXPECT_TRUE(written.values().value(NoteRecord::SystemTimecodesKey).toString().isEmpty());

    std::optional<PropertyListDictionary> read = NoteRecord::readFile(path);
    ASSERT_TRUE(read.has_value());
    NoteRecord record;
    record.adopt(std::move(*read));
    EXPECT_EQ(record.storedCharTimecodeCount(), 4);
    CharacterStamps back;
    record.takeStamps(back, 4);
    record.takeSystemStamps(back, 4, 99.0);
    EXPECT_EQ(back.charTimecodes, stamps.charTimecodes);
    EXPECT_EQ(back.systemTimecodes, stamps.systemTimecodes);
    EXPECT_EQ(back.highlighting, stamps.highlighting);
    EXPECT_EQ(back.universalTCs, stamps.universalTCs);
    for (auto it = others.cbegin(); it != others.cend(); ++it) {
        if (it.key() == QLatin1String("fulltext"))
            continue; // let go once the text holds it
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(record.values().value(it.key()), it.value());
    }
}

// A universal note stores the records' recording times as its "charTimecodes"; entries past the
// text are not built, and short arrays are padded to the recording times.
TEST(NoteRecordTest, UniversalTimesAndArraysOfAnotherLengthAreFitToTheText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("note.xml");
    NoteRecord written;
    written.putStamps(mixedStamps(), true);
    QString error;
    ASSERT_TRUE(written.writeFile(path, &error)) << error.toStdString();

    std::optional<PropertyListDictionary> read = NoteRecord::readFile(path);
    ASSERT_TRUE(read.has_value());
    NoteRecord record;
    record.adopt(std::move(*read));
    CharacterStamps back;
    record.takeStamps(back, 3);
    record.takeSystemStamps(back, 3, 99.0);
    EXPECT_EQ(back.charTimecodes, StampColumn<double>(QList<double>{-1.0, 12.5, -1.0}));
    EXPECT_EQ(back.systemTimecodes.size(), 3);
    EXPECT_EQ(back.universalTCs.size(), 3);

    // A list that has only the recording times gets the rest padded.
    NoteRecord shortRecord;
    PropertyListDictionary only;
    only.reals.insert(NoteRecord::CharTimecodesKey, {1.0, 2.0});
    shortRecord.adopt(std::move(only));
    CharacterStamps padded;
    shortRecord.takeStamps(padded, 2);
    shortRecord.takeSystemStamps(padded, 2, 99.0);
    EXPECT_EQ(padded.systemTimecodes, StampColumn<double>(QList<double>{99.0, 99.0}));
    EXPECT_EQ(padded.highlighting, StampColumn<int>(QList<int>{0, 0}));
    EXPECT_TRUE(padded.universalTCs.isEmpty()) << "a note without panes got records";
}

// Universal records on a read: a note with panes gets one for every character, padded with empty
// ones; a note without panes keeps the records it stored that say something, and gets none for
// characters without them, so that a note reopened saves as it saved before.
TEST(NoteRecordTest, OnlyANoteWithPanesGetsAUniversalRecordForEveryCharacter)
{
    const UniversalTimecode empty = MakeEmptyUniversalTimecode();
    const UniversalTimecode pane = paneRecord(1, 0.5, 3.0);
    using Records = QList<UniversalTimecode>;
    struct Case
    {
        const char *name;
        QVariantMap keys; // besides the stamps
        bool universalMode;
        Records stored;
        Records expected;
    };
    const Case cases[] = {
        {"no records stored", {}, false, {}, {}},
        {"an empty record for every character", {}, false, Records(4, empty), {}},
        {"an empty dictionary for every character", {}, false, Records(4, UniversalTimecode()), {}},
        {"records that say something", {}, false, {pane, empty}, {pane, empty}},
        {"a note with panes, no records stored",
         {{"universalView", QVariantMap()}},
         false,
         {},
         Records(4, empty)},
        {"a note with panes, some records",
         {{"webView", QVariantMap()}},
         false,
         {pane},
         {pane, empty, empty, empty}},
        {"a note in universal mode", {}, true, Records(4, empty), Records(4, empty)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("note.xml");
        CharacterStamps stamps;
        stamps.seed(4, 819000000.0);
        stamps.universalTCs = StampColumn<UniversalTimecode>(c.stored);
        NoteRecord written;
        written.setValues(c.keys);
        written.putStamps(stamps, false);
        QString error;
        ASSERT_TRUE(written.writeFile(path, &error)) << error.toStdString();

        std::optional<PropertyListDictionary> read = NoteRecord::readFile(path);
        ASSERT_TRUE(read.has_value());
        NoteRecord record;
        record.adopt(std::move(*read));
        CharacterStamps back;
        back.universalMode = c.universalMode;
        record.takeStamps(back, 4);
        record.takeSystemStamps(back, 4, 99.0);
        EXPECT_EQ(back.universalTCs, StampColumn<UniversalTimecode>(c.expected));
        EXPECT_EQ(back.charTimecodes, stamps.charTimecodes);
        EXPECT_EQ(back.systemTimecodes, stamps.systemTimecodes);
        EXPECT_EQ(back.highlighting, stamps.highlighting);
    }
}

// The wall-clock stamps are one string of fields; whole numbers (what a save writes) and every other
// form of a field read as a number reads them, "-0" keeping its sign; what is no finite number is -1.
TEST(NoteRecordTest, WallClockFieldsReadAsNumbers)
{
    struct Case
    {
        const char *field;
        double expected;
    };
    const Case cases[] = {
        {"812345678", 812345678.0},
        {"-0", -0.0},
        {"0", 0.0},
        {"-42", -42.0},
        {"999999999999999", 999999999999999.0},
        {"12345678901234567", 12345678901234567.0},
        {" 7 ", 7.0},
        {"1.5", 1.5},
        {"1e3", 1000.0},
        {"+5", 5.0},
        {"", -1.0},
        {"-", -1.0},
        {"12a", -1.0},
        {"inf", -1.0},
        {"\u0663", -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        NoteRecord record;
        PropertyListDictionary list;
        list.reals.insert(NoteRecord::CharTimecodesKey, {1.0, 2.0, 3.0});
        list.values.insert(NoteRecord::SystemTimecodesKey,
                           QStringLiteral("5,%1,6").arg(QString::fromUtf8(c.field)));
        record.adopt(std::move(list));
        CharacterStamps stamps;
        record.takeStamps(stamps, 3);
        record.takeSystemStamps(stamps, 3, 99.0);
        ASSERT_EQ(stamps.systemTimecodes.size(), 3);
        EXPECT_EQ(stamps.systemTimecodes.at(0), 5.0);
        EXPECT_EQ(stamps.systemTimecodes.at(2), 6.0);
        EXPECT_EQ(stamps.systemTimecodes.at(1), c.expected);
        EXPECT_EQ(std::signbit(stamps.systemTimecodes.at(1)), std::signbit(c.expected));
    }
}

// Highlight flags stored as integers read as a variant converts each entry, whatever the list
// holds: one value throughout, mixed values, the ends of the int range and values beyond it; a
// list longer than the text gives entries for the text's units only.
TEST(NoteRecordTest, HighlightIntegersReadAsTheirVariantsConvert)
{
    struct Case
    {
        const char *name;
        QList<qint64> stored;
        qsizetype units;
    };
    const qint64 big = qint64(1) << 40;
    const Case cases[] = {
        {"all zero", {0, 0, 0}, 3},
        {"one entry", {CharacterStamps::BoldFlag}, 1},
        {"mixed", {0, 3, 0, 1}, 4},
        {"int range ends", {INT_MIN, INT_MAX, 0}, 3},
        {"beyond the int range", {qint64(INT_MAX) + 1, qint64(INT_MIN) - 1, 1}, 3},
        {"one value beyond the int range", {big, big, big}, 3},
        {"longer than the text", {1, 1, 7}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord record;
        PropertyListDictionary list;
        list.integers.insert(NoteRecord::HighlightingKey, c.stored);
        record.adopt(std::move(list));
        CharacterStamps stamps;
        record.takeStamps(stamps, c.units);
        ASSERT_EQ(stamps.highlighting.size(), c.units);
        for (qsizetype i = 0; i < c.units; ++i)
            EXPECT_EQ(stamps.highlighting.at(i), QVariant(c.stored.at(i)).toInt()) << i;
    }
}

TEST(NoteRecordTest, ReadRefusesWhatIsNotAPropertyListOfTheNote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath("list.xml");
    ASSERT_TRUE(writeBytes(list, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"
                                 "<integer>1</integer></dict></plist>"));
    const QString garbage = dir.filePath("garbage.xml");
    ASSERT_TRUE(writeBytes(garbage, "<plist><dict><key>a</key>"));
    const QString link = dir.filePath("link.xml");
    ASSERT_TRUE(QFile::link(list, link));

    EXPECT_TRUE(NoteRecord::readFile(list).has_value());
    EXPECT_FALSE(NoteRecord::readFile(garbage).has_value());
    EXPECT_FALSE(NoteRecord::readFile(link).has_value()) << "a link may point anywhere";
    EXPECT_FALSE(NoteRecord::readFile(dir.path()).has_value());
    EXPECT_FALSE(NoteRecord::readFile(dir.filePath("missing.xml")).has_value());
}

} // namespace

namespace {

// Lowers (or raises) the limits of every note while it lives.
class NoteLimits
{
public:
    explicit NoteLimits(const PropertyListLimits &limits) : m_saved(NoteRecord::limits())
    {
        NoteRecord::setLimits(limits);
    }
    ~NoteLimits() { NoteRecord::setLimits(m_saved); }

private:
    PropertyListLimits m_saved;
};

CharacterStamps seededStamps(qsizetype units)
{
    CharacterStamps s;
    s.seed(units, 819000000.0);
    return s;
}

// The stamps as a note without panes has them once opened again: no universal records.
CharacterStamps withoutRecords(CharacterStamps s)
{
    s.universalTCs.clear();
    return s;
}

// Entries whose written forms are as long as they get: reals of 17 digits, wall-clock seconds of
// many digits with a sign, flags of ten digits.
CharacterStamps longEntryStamps(qsizetype units)
{
    CharacterStamps s = seededStamps(units);
    QList<double> times(units), system(units);
    QList<int> flags(units);
    for (qsizetype i = 0; i < units; ++i) {
        times[i] = i % 2 ? 1.0 / 3.0 + double(i) : -2.2250738585072014e-308;
        system[i] = i % 3 ? 819000000.0 + double(i) : -1.0e18;
        flags[i] = i % 2 ? INT_MIN : int(i);
    }
    s.charTimecodes = StampColumn<double>(times);
    s.systemTimecodes = StampColumn<double>(system);
    s.highlighting = StampColumn<int>(flags);
    return s;
}

} // namespace

// What a save of a note may come to, against the limits a later open reads it with: a note within
// them at the bound its open computes saves and reads back, and each limit one below that bound
// turns the note away. For stamps of one value throughout the bound is the save's size itself, up
// to the room kept for what a save sets besides text and stamps.
TEST(NoteRecordTest, WhatANoteOpenedWithinTheLimitsSavesIsReadBackUnderThem)
{
    const QString lines = QStringLiteral("the lecture went on about the quick brown fox\n").repeated(40);
    const QString marks = QStringLiteral("caf\u00e9 \u20ac & <b> \r 1 > 0 \U0001D11E\n").repeated(20);
    struct Case
    {
        const char *name;
        QString text;
        CharacterStamps stamps;
        bool oneValueThroughout;
    };
    const Case cases[] = {
        {"stampless text", lines, seededStamps(lines.size()), true},
        {"stampless text opened again", lines, withoutRecords(seededStamps(lines.size())), true},
        {"escaped and wide characters", marks, seededStamps(marks.size()), true},
        {"entries of every length", lines, longEntryStamps(lines.size()), false},
        {"pane records", QStringLiteral("abcd"), mixedStamps(), false},
        {"empty text", QString(), seededStamps(0), true},
    };
    for (const Case &c : cases) {
        for (const bool universalMode : {false, true}) {
            // A note with panes has a record for every character.
            if (universalMode && c.stamps.universalTCs.size() != c.stamps.count())
                continue;
            SCOPED_TRACE(std::string(c.name) + (universalMode ? " universal" : ""));
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString path = dir.filePath("note.xml");
            NoteRecord record;
            record.setValues({{"platform", QStringLiteral("Mac")},
                              {"title", QStringLiteral("Lecture")},
                              {"nativeWidth", 612.0},
                              {"myModifiedDate", 819123456.125}});
            const NoteRecord::WrittenSize bound =
                record.writtenSizeAtMost(c.text.size(), NoteRecord::textBytes(c.text), c.stamps);

            // Saved under exactly those limits, and read back under them.
            PropertyListLimits atBound;
            atBound.maxBytes = bound.bytes;
            atBound.maxValues = bound.values;
            atBound.maxStringLength = bound.longestString;
            const NoteLimits limits(atBound);
            EXPECT_TRUE(NoteRecord::withinLimits(bound));
            record.mutableValues().insert(QStringLiteral("fulltext"), c.text);
            record.putStamps(c.stamps, universalMode);
            QString error;
            ASSERT_TRUE(record.writeFile(path, &error)) << error.toStdString();
            EXPECT_TRUE(NoteRecord::readFile(path).has_value());
            const qint64 written = QFileInfo(path).size();
            EXPECT_LE(written, bound.bytes);
            if (c.oneValueThroughout) {
                EXPECT_LE(bound.bytes - written, NoteRecord::SaveRoomBytes + 64);
            }

            // One below the bound in any limit, and the note is no longer one a save could write.
            NoteRecord::WrittenSize over = bound;
            ++over.bytes;
            EXPECT_FALSE(NoteRecord::withinLimits(over));
            over = bound;
            ++over.values;
            EXPECT_FALSE(NoteRecord::withinLimits(over));
            over = bound;
            ++over.longestString;
            EXPECT_FALSE(NoteRecord::withinLimits(over));
        }
    }
}
