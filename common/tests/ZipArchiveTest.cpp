/*
 * Writes zip files byte by byte and checks that their entries are listed, found by name prefix and
 * unpacked, and that damaged archives are refused with a reason. The fixture records where the
 * central headers and the end record lie, so a test can overwrite a single field of an otherwise
 * valid archive. Refusals are expected at three successive stages: reading the directory, looking
 * up an entry and extracting its data.
 */
#include "ZipArchive.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Zip numbers are little-endian, so the low byte goes first: 0x031E is written as 1E 03.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// Overwrites four bytes in place, so the offsets recorded by the fixture stay valid.
void set32(QByteArray &bytes, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray rawDeflate(const QByteArray &data)
{
    // Negative window bits make zlib write a bare deflate stream without its own header and
    // checksum, which is the form zip entries hold.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound() gives the largest possible output, so a single deflate() call with Z_FINISH
    // must complete the stream.
    QByteArray out(int(deflateBound(&s, uLong(data.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer to the bytes really written; the rest would otherwise be stored as part of
    // the entry.
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

// Taken over the unpacked data, whichever way the entry is stored; crc32() with a null buffer
// supplies the starting value.
quint32 crcOf(const QByteArray &data)
{
    return quint32(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// A zip file written byte by byte, with the positions of the fields the hostile cases damage.
struct ZipFixture
{
    struct Item
    {
        QByteArray name;
        QByteArray data;
        bool deflate;
    };
    QByteArray bytes;
    QList<qsizetype> centralHeaders; // offset of each central header
    // Offset of the end record. Within it the entry counts are at 8 and 10, the directory size at
    // 12 and the directory offset at 16.
    qsizetype endRecord = 0;

    // Writes a local header and data for every item, then the central directory, then the end
    // record. The directory has to repeat each item's offset and packed size, so both are kept
    // from the first loop.
    explicit ZipFixture(const QList<Item> &items, const QByteArray &comment = {})
    {
        QList<quint32> localOffsets;
        QList<QByteArray> stored;
        for (const Item &item : items) {
            localOffsets.append(quint32(bytes.size()));
            stored.append(item.deflate ? rawDeflate(item.data) : item.data);
            put32(bytes, 0x04034b50);
            put16(bytes, 20);
            put16(bytes, 0);
            // Method 8 is deflate, 0 is stored.
            put16(bytes, item.deflate ? 8 : 0);
            put16(bytes, 0);
            put16(bytes, 0);
            put32(bytes, crcOf(item.data));
            put32(bytes, quint32(stored.last().size()));
            put32(bytes, quint32(item.data.size()));
            put16(bytes, quint16(item.name.size()));
            put16(bytes, 6); // an extra field, to be skipped
            // The extra field is a two-byte tag, the length 2 in little-endian order and two bytes
            // of content, 6 in all. A reader that ignored its length would start the data 6 bytes
            // too early.
            bytes.append(item.name).append(QByteArray::fromHex("feca0200abcd")).append(stored.last());
        }
        const quint32 directoryOffset = quint32(bytes.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            centralHeaders.append(bytes.size());
            put32(bytes, 0x02014b50);
            put16(bytes, 0x031E);
            put16(bytes, 20);
            put16(bytes, 0);
            put16(bytes, items[i].deflate ? 8 : 0);
            put16(bytes, 0);
            put16(bytes, 0);
            put32(bytes, crcOf(items[i].data));
            put32(bytes, quint32(stored[i].size()));
            put32(bytes, quint32(items[i].data.size()));
            put16(bytes, quint16(items[i].name.size()));
            put16(bytes, 0);
            put16(bytes, 3); // a comment, to be skipped
            put16(bytes, 0);
            put16(bytes, 0);
            // The upper half of the external attributes holds the Unix mode, here a regular file
            // with permissions 0644.
            put32(bytes, 0100644u << 16);
            put32(bytes, localOffsets[i]);
            bytes.append(items[i].name).append("abc");
        }
        // Must be taken before the end record is appended, which is not part of the directory.
        const quint32 directorySize = quint32(bytes.size()) - directoryOffset;
        endRecord = bytes.size();
        put32(bytes, 0x06054b50);
        put16(bytes, 0);
        put16(bytes, 0);
        put16(bytes, quint16(items.size()));
        put16(bytes, quint16(items.size()));
        put32(bytes, directorySize);
        put32(bytes, directoryOffset);
        put16(bytes, quint16(comment.size()));
        bytes.append(comment);
    }
};

// The file is closed when this returns, so its bytes are written out before the path is used. An
// existing file of that name is replaced, which lets the loops reuse one name.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// 9 + 500 * 13 + 10 = 6519 bytes, repetitive enough that the packed form is much smaller.
const QByteArray kText =
    QByteArray("<package>").append(QByteArray("chapter text ").repeated(500)).append("</package>");

// The damage cases address these items by index: 0 is the stored mimetype, 1 the deflated text,
// and 3 the container file that must stay readable.
QList<ZipFixture::Item> bookItems()
{
    return {{"mimetype", "application/epub+zip", false},
            {"OEBPS/content.opf", kText, true},
            {"OEBPS/empty.txt", {}, true},
            {"META-INF/container.xml", "<container/>", false}};
}

TEST(ZipArchiveTest, ListsAndReadsStoredAndDeflatedEntries)
{
    QTemporaryDir dir;
    // A comment longer than the 512-byte search window puts the end record far from the end.
    const ZipFixture zip(bookItems(), QByteArray(3000, 'c'));
    const QString path = writeFile(dir, "book.epub", zip.bytes);

    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (!unzip.isEmpty()) {
        // An independent reader agrees that the fixture is a valid zip.
        EXPECT_EQ(QProcess::execute(unzip, {"-tqq", path}), 0);
    }

    auto archive = ZipArchive::archiveWithFile(path);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->name(), "book.epub");
    EXPECT_TRUE(archive->isReadable());
    EXPECT_EQ(archive->numberOfEntries(), 4);
    EXPECT_EQ(archive->entries(),
              (QStringList{"mimetype", "OEBPS/content.opf", "OEBPS/empty.txt", "META-INF/container.xml"}));
    EXPECT_EQ(archive->centralHeaders().at(1).compressionMethod, 8);
    EXPECT_EQ(archive->centralHeaders().at(1).uncompressedSize, quint32(kText.size()));

    struct Case
    {
        const char *prefix;
        QByteArray data;
    };
    // Lookup takes the first entry whose name begins with the given text, so an empty prefix finds
    // the first entry, mimetype.
    const Case cases[] = {
        {"mimetype", "application/epub+zip"},
        {"OEBPS/c", kText}, // found by the beginning of its name
        {"OEBPS/empty", {}},
        {"META-INF/", "<container/>"},
        {"", "application/epub+zip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        const auto entry = archive->entryNamed(c.prefix);
        ASSERT_TRUE(entry);
        const auto data = archive->dataForEntry(*entry);
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, c.data);
    }
    EXPECT_FALSE(archive->entryNamed("OEBPS/missing"));
}

TEST(ZipArchiveTest, MissingOrNonZipFiles)
{
    QTemporaryDir dir;
    // A path that is absent or a folder gives no archive at all, whereas a readable file with the
    // wrong content gives an archive object that reports itself unreadable.
    EXPECT_FALSE(ZipArchive::archiveWithFile(dir.filePath("absent.zip")));
    EXPECT_FALSE(ZipArchive::archiveWithFile(dir.path()));

    // The first two are shorter than the 22-byte end record. 70000 bytes is more than the 65557 an
    // end record and its longest comment can take up, so the search has to give up before reaching
    // the beginning.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("PK"), QByteArray(70000, 'z')}) {
        auto archive = ZipArchive::archiveWithFile(writeFile(dir, "junk.zip", bytes));
        ASSERT_TRUE(archive);
        QString why;
        EXPECT_FALSE(archive->isReadable(&why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(archive->numberOfEntries(), 0);
        EXPECT_FALSE(archive->entryNamed("mimetype"));
    }
}

TEST(ZipArchiveTest, DamagedOrHostileArchivesAreRefused)
{
    // The first step that must refuse the archive; the steps before it are expected to succeed.
    enum Stage
    {
        Directory,
        Entry,
        Data
    };
    struct Case
    {
        const char *name;
        Stage failsAt;
        std::function<void(ZipFixture &)> damage;
        const char *entry = "OEBPS/content.opf";
        // The largest unpacked size the caller accepts; only the last case lowers it.
        qint64 maxSize = ZipArchive::kDefaultMaxEntrySize;
    };
    // Turns an entry and a field into a file offset. Offsets within a central header: flags 8,
    // method 10, CRC 16, packed size 20, unpacked size 24, name length 28, local header offset 42.
    const auto central = [](ZipFixture &z, int entry, int field) { return z.centralHeaders[entry] + field; };
    const Case cases[] = {
        {"truncated to half", Directory, [](ZipFixture &z) { z.bytes.truncate(z.bytes.size() / 2); }},
        {"directory offset past end", Directory,
         [](ZipFixture &z) { set32(z.bytes, z.endRecord + 16, 0xFFFFFF00u); }},
        {"directory size past end", Directory,
         [](ZipFixture &z) { set32(z.bytes, z.endRecord + 12, 0x7FFFFFFFu); }},
        {"zip64 marker", Directory, [](ZipFixture &z) { set32(z.bytes, z.endRecord + 16, 0xFFFFFFFFu); }},
        {"entry count above directory", Directory,
         [](ZipFixture &z) {
             // Both counts go from 4 to 240, but each central header takes at least 46 bytes and
             // the whole directory has only 258.
             z.bytes[z.endRecord + 8] = char(0xF0);
             z.bytes[z.endRecord + 10] = char(0xF0);
         }},
        {"name length past directory", Directory,
         [&](ZipFixture &z) {
             // Together the two bytes make a name length of 65535, far beyond the directory's end.
             z.bytes[central(z, 3, 28)] = char(0xFF);
             z.bytes[central(z, 3, 29)] = char(0xFF);
         }},
        {"bad central signature", Directory, [&](ZipFixture &z) { z.bytes[central(z, 2, 0)] = 'X'; }},
        {"local header offset past end", Entry,
         [&](ZipFixture &z) { set32(z.bytes, central(z, 1, 42), 0x7FFFFFF0u); }},
        {"local header offset into the middle", Entry,
         [&](ZipFixture &z) { set32(z.bytes, central(z, 1, 42), 7); }},
        {"compressed size past end", Entry,
         [&](ZipFixture &z) { set32(z.bytes, central(z, 1, 20), 0xFFFFFFF0u); }},
        {"uncompressed size huge", Data,
         [&](ZipFixture &z) { set32(z.bytes, central(z, 1, 24), 0xFFFFFFF0u); }},
        {"uncompressed size too small", Data, [&](ZipFixture &z) { set32(z.bytes, central(z, 1, 24), 100); }},
        {"uncompressed size too large", Data,
         [&](ZipFixture &z) { set32(z.bytes, central(z, 1, 24), quint32(kText.size() + 1)); }},
        {"compressed size cut short", Data, [&](ZipFixture &z) { set32(z.bytes, central(z, 1, 20), 10); }},
        {"crc mismatch", Data, [&](ZipFixture &z) { set32(z.bytes, central(z, 1, 16), 0x12345678u); }},
        {"stored sizes differ", Data, [&](ZipFixture &z) { set32(z.bytes, central(z, 0, 24), 5); },
         "mimetype"},
        {"unknown method", Data, [&](ZipFixture &z) { z.bytes[central(z, 0, 10)] = 12; }, "mimetype"},
        {"encrypted", Data, [&](ZipFixture &z) { z.bytes[central(z, 0, 8)] = 1; }, "mimetype"},
        {"above the caller's cap", Data, [](ZipFixture &) {}, "OEBPS/content.opf", 1000},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so damage does not add up.
        ZipFixture zip(bookItems());
        c.damage(zip);
        auto archive = ZipArchive::archiveWithFile(writeFile(dir, "hostile.zip", zip.bytes));
        ASSERT_TRUE(archive);
        // Damage to one entry must not make the whole archive unreadable; only a broken directory
        // does.
        EXPECT_EQ(archive->isReadable(), c.failsAt != Directory);
        QString why;
        const auto entry = archive->entryNamed(c.entry, &why);
        // An unreadable directory also means no entry can be found, so both of the earlier stages
        // end here, with a reason.
        if (c.failsAt != Data) {
            EXPECT_FALSE(entry);
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        ASSERT_TRUE(entry);
        // The lookup succeeded, so the fault must surface while unpacking: as a size, a checksum,
        // a method or a flag that does not fit, or as 6519 bytes against a cap of 1000.
        EXPECT_FALSE(archive->dataForEntry(*entry, c.maxSize, &why));
        EXPECT_FALSE(why.isEmpty());
        // The other entries stay readable.
        const auto other = archive->entryNamed("META-INF/container.xml");
        // Entry 3 is left alone by each case that gets this far, so a failed extraction must not
        // have spoiled the archive object for it.
        ASSERT_TRUE(other);
        EXPECT_EQ(archive->dataForEntry(*other).value_or(QByteArray()), "<container/>");
    }
}

} // namespace
