/*
 * Builds small tar archives in memory, writes them to temporary files and checks how they are
 * walked and how the first XML member is taken out of them. The walking tests go through one
 * helper that collects names, sizes, the final step and the error text, so sound and damaged
 * archives are judged the same way. The last test counts the bytes that really leave the file,
 * because reading too much would not show in the returned data.
 */
#include "TarReader.h"

#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Walk
{
    QStringList members; // "name:size" of each member, in order
    // Starts as Member, so a walk that uses up its steps without reaching End or Failed still
    // shows Member, which none of the expectations accept.
    TarReader::Step last = TarReader::Step::Member;
    QString error;
};

// Writes the archive to a file and steps through it until something other than a member comes
// back. When data is given, each member's bytes are read straight from the file, which works only
// because next() leaves the file at the start of that data. Without data the file is not read in
// between, so next() must find the following header in both situations.
Walk walk(const QByteArray &archive, QList<QByteArray> *data = nullptr)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.tar"));
    EXPECT_TRUE(writeBytes(path, archive));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    TarReader reader(file);
    TarReader::Member member;
    Walk result;
    // Each step moves forward, so a walk ends within one step per block.
    for (qint64 steps = 0; steps <= archive.size() / 512 + 1; ++steps) {
        result.last = reader.next(&member);
        if (result.last != TarReader::Step::Member)
            break;
        result.members << member.name + QLatin1Char(':') + QString::number(member.size);
        if (data)
            *data << file.read(member.size);
    }
    result.error = reader.errorText();
    if (result.last == TarReader::Step::Failed) {
        EXPECT_EQ(reader.next(&member), TarReader::Step::Failed) << "a failed walk stays failed";
    }
    return result;
}

// The size field of a tar header starts at byte 124. As many bytes are replaced as the field
// holds, so the header keeps its length and the data stays where it was.
QByteArray withSizeField(QByteArray member, const QByteArray &field)
{
    member.replace(124, field.size(), field);
    return member;
}

} // namespace

TEST(TarReaderTest, WalksMembersAndLeavesTheFileAtEachOnesData)
{
    // 700 bytes fill one 512-byte block and 188 bytes of a second, so the reader has to skip 324
    // bytes of padding to find the end blocks.
    const QByteArray big(700, 'x');
    QList<QByteArray> data;
    const QByteArray archive = tarMember("take.caf", "hello") + tarMember("Photos/", {}, -1, '5') +
                               tarMember("link", {}, -1, '2') + tarMember("N.xml", big) + tarEnd();
    const Walk result = walk(archive, &data);
    EXPECT_EQ(result.last, TarReader::Step::End);
    EXPECT_EQ(result.members, (QStringList{"take.caf:5", "Photos/:0", "link:0", "N.xml:700"}));
    EXPECT_EQ(data, (QList<QByteArray>{"hello", "", "", big}));

    QTemporaryDir dir;
    ASSERT_TRUE(writeBytes(dir.filePath("k.tar"), archive));
    QFile file(dir.filePath("k.tar"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TarReader reader(file);
    TarReader::Member member;
    // In archive order: the take, the folder, the link and the XML file. The link is neither a
    // plain file nor a folder.
    const std::pair<bool, bool> kinds[] = {{true, false}, {false, true}, {false, false}, {true, false}};
    for (const auto &[plain, folder] : kinds) {
        ASSERT_EQ(reader.next(&member), TarReader::Step::Member);
        EXPECT_EQ(member.isPlainFile(), plain) << member.name.toStdString();
        EXPECT_EQ(member.isFolder(), folder) << member.name.toStdString();
    }
}

// Archives from outside end early, lie about sizes or carry what we never write: the walk stops
// with a reason instead of reading past the end.
TEST(TarReaderTest, DamagedArchivesEndOrFailWithoutReadingPastTheEnd)
{
    const QByteArray one = tarMember("a.txt", "abc");
    // A missing end marker is tolerated, and so is lost padding after the last data: 512 + 3 bytes
    // hold the header and all of "abc". A header of only 100 bytes, or 4096 bytes claimed where
    // far fewer follow, is a failure. The binary size encodes a harmless 3 and is refused for its
    // form alone. The block with an empty name ends the walk even though a whole member follows
    // it.
    struct Case
    {
        const char *what;
        QByteArray archive;
        QStringList members;
        TarReader::Step last;
    } const cases[] = {
        {"empty file", {}, {}, TarReader::Step::End},
        {"no end blocks", one, {"a.txt:3"}, TarReader::Step::End},
        {"padding cut off", one.left(512 + 3), {"a.txt:3"}, TarReader::Step::End},
        {"header cut short", one + one.left(100), {"a.txt:3"}, TarReader::Step::Failed},
        {"size beyond the end", tarMember("a.txt", "abc", 4096) + tarEnd(), {}, TarReader::Step::Failed},
        {"binary size", withSizeField(one, QByteArray("\x80\0\0\0\0\0\0\0\0\0\0\x03", 12)), {},
         TarReader::Step::Failed},
        {"negative size", withSizeField(one, "-0000000003"), {}, TarReader::Step::Failed},
        {"end block with a size", tarMember("", {}, 0) + one, {}, TarReader::Step::End},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Walk result = walk(c.archive);
        EXPECT_EQ(result.members, c.members);
        EXPECT_EQ(result.last, c.last);
        EXPECT_EQ(result.error.isEmpty(), c.last != TarReader::Step::Failed) << result.error.toStdString();
    }
}

TEST(TarReaderTest, FirstXmlMemberIsThePlainFileEndingInXml)
{
    struct Case
    {
        const char *what;
        QByteArray archive;
        qint64 maxBytes;
        // Holds nullopt both when no XML member exists and when one was found but refused; the
        // reason field tells these apart.
        std::optional<QByteArray> bytes;
        // The name is reported even for a member that is too large, but stays empty when the walk
        // fails before handing the member over.
        QString name;
        bool reason; // a reason is given
    };
    const Case cases[] = {
        {"skips other members, folders and links",
         tarMember("take.caf", "a") + tarMember("old.xml/", {}, -1, '5') + tarMember("l.xml", {}, -1, '2') +
             tarMember("N.XML", "<plist/>") + tarMember("M.xml", "second") + tarEnd(),
         100, QByteArray("<plist/>"), "N.XML", false},
        {"none", tarMember("take.caf", "a") + tarEnd(), 100, std::nullopt, {}, false},
        {"too large", tarMember("N.xml", QByteArray(200, 'x')) + tarEnd(), 100, std::nullopt, "N.xml", true},
        {"data runs past the end", tarMember("N.xml", "abc", 4096), 100, std::nullopt, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.tar"));
        ASSERT_TRUE(writeBytes(path, c.archive));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString name;
        QString reason;
        EXPECT_EQ(readFirstXmlMember(file, c.maxBytes, &name, &reason), c.bytes);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(!reason.isEmpty(), c.reason) << reason.toStdString();
    }
}

namespace {

// A file that counts the bytes read from it, buffered reads included.
class CountingFile : public QFile
{
public:
    using QFile::QFile;
    // Skipping by seeking adds nothing here; only bytes delivered by the file count.
    qint64 bytesRead = 0;

protected:
    // QIODevice calls this to fill its buffer as well as for direct reads, so read-ahead is
    // counted too. A failed read returns -1 and must not lower the total.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 got = QFile::readData(data, maxSize);
        if (got > 0)
            bytesRead += got;
        return got;
    }
};

} // namespace

// A reader after the start of a long property list reads that start and no more of the note
// when it says the start is enough; otherwise it gets the whole list. A list no longer than the
// start is read whole without asking.
TEST(TarReaderTest, HeadReadStopsWhereTheStartIsEnough)
{
    // 2 MiB with a letter changed every 1000 bytes, so a piece that is missing or joined at the
    // wrong place is likely to show in the comparison.
    QByteArray xml(2 * 1024 * 1024, 'x');
    for (qsizetype i = 0; i < xml.size(); i += 1000)
        xml[i] = char('a' + i % 26);
    struct Case
    {
        const char *what;
        QByteArray list;
        bool enough;
        qsizetype returned;
        // The sizes of the starts handed to the callback, in order; an empty list means it must
        // not be asked at all.
        QList<qsizetype> offered;
        // The 300000-byte member in front of the list is larger than 64 KiB by itself, so the
        // first limit holds only if that member is skipped without being read. The limit of 3 MiB
        // leaves room for the whole archive of about 2.4 MB, but not for reading the list twice.
        qint64 readAtMost;
    };
    const Case cases[] = {
        {"the start is enough", xml, true, kXmlHeadBytes, {kXmlHeadBytes}, 64 * 1024},
        {"the start is not enough", xml, false, xml.size(), {kXmlHeadBytes}, 3 * 1024 * 1024},
        {"a short list", xml.left(kXmlHeadBytes), true, kXmlHeadBytes, {}, 3 * 1024 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.tar"));
        ASSERT_TRUE(writeBytes(path, tarMember("take.caf", QByteArray(300000, 'a')) +
                                         tarMember("N.xml", c.list) + tarMember("Note.txt", "text") +
                                         tarEnd()));
        CountingFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<qsizetype> offered;
        QString name;
        const auto bytes = readFirstXmlMemberHead(
            file, 64 * 1024 * 1024,
            [&](const QByteArray &head) {
                offered.append(head.size());
                // The start offered must be the true beginning of the list, not just a piece of
                // the right length.
                EXPECT_EQ(head, c.list.left(head.size()));
                return c.enough;
            },
            &name);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.list.left(c.returned));
        EXPECT_EQ(name, QStringLiteral("N.xml"));
        EXPECT_EQ(offered, c.offered);
        EXPECT_LE(file.bytesRead, c.readAtMost);
    }
}
