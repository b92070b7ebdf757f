/*
 * Packs folders into note archives, then checks them byte by byte, through verifyTarIs(), by
 * unpacking, and with the system's tar command. The fixture gives each test a source folder and an
 * archive path side by side in a temporary directory. members() walks an archive's headers
 * independently of TarLibrary, while rawHeader() and rawMember() build archives for the reader by
 * hand. The tests of repeated saves first call saveNoteWithRecordings(), which records the first
 * archive's layout, and compare the next save with it. Some helpers rely on Linux, for the
 * process's write counter and for file cloning.
 */
#include "TarLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// The same size and seed give the same bytes again, so a test can put an identical copy of a
// recording somewhere else, as the two-step unpack does with seed 2.
QByteArray pseudoRandom(qint64 size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// Creates the missing parent folders and replaces an existing file. A failed assertion ends only
// this helper, not the test that called it. The file is closed on return, so its bytes are there
// for the next reader.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives an empty array, just as an empty file does; where the
// difference matters, the tests ask whether the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The value goes into the XML unescaped, so callers must pass text without markup characters such
// as & or <.
QByteArray propertyList(const QString &value)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n<dict>\n\t<key>title</key>\n\t<string>") +
           value.toUtf8() + QByteArrayLiteral("</string>\n</dict>\n</plist>\n");
}

// A member as found by walking an archive's headers in the test, independently of TarLibrary.
struct Member
{
    QString name;
    qint64 size = 0;
    // Where the 512-byte header starts; the member's data begins 512 bytes later.
    qint64 headerOffset = 0;
};

// The members in order; *end receives the offset where the end blocks start.
std::vector<Member> members(const QByteArray &archive, qint64 *end = nullptr)
{
    std::vector<Member> result;
    qint64 position = 0;
    // A name starting with a zero byte marks the end blocks. The first condition stops the walk at
    // a header that the end of the archive cuts off, before anything is read from it.
    while (position + 512 <= archive.size() && archive.at(position) != '\0') {
        Member member;
        // The name is read up to its first zero byte, which is why a stored name may fill at most
        // 99 of the field's 100 bytes.
        member.name = QString::fromUtf8(archive.constData() + position);
        // Eleven octal digits at offset 124; the twelfth byte of the field is its terminator.
        member.size = archive.mid(position + 124, 11).toLongLong(nullptr, 8);
        member.headerOffset = position;
        result.push_back(member);
        // Steps over the header and the data rounded up to whole blocks: 513 bytes give (513 +
        // 511) / 512 = 2 blocks, so the next header is 512 + 1024 = 1536 bytes further on.
        position += 512 + (member.size + 511) / 512 * 512;
    }
    if (end)
        *end = position;
    return result;
}

QStringList memberNames(const QByteArray &archive)
{
    QStringList names;
    for (const Member &member : members(archive))
        names.append(member.name);
    return names;
}

// Bytes this process has handed to write(2) so far.
qint64 bytesWrittenByProcess()
{
    // The counter covers the whole process since its start, so it means something only as the
    // difference between two readings, as saveAgain() takes it.
    const QList<QByteArray> lines = readFile(QStringLiteral("/proc/self/io")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    // Not a possible count: the counter could not be read.
    return -1;
}

// A header built by hand for hostile archives: only name and size matter to the reader.
QByteArray rawHeader(const QByteArray &name, const QByteArray &sizeField)
{
    // Fields left out stay zero, the checksum among them, so the archives built with this can be
    // unpacked only by a reader that does not insist on a checksum. Name and size are cut to their
    // fields of 100 and 12 bytes, so an overlong argument cannot run into the next field.
    QByteArray header(512, '\0');
    memcpy(header.data(), name.constData(), size_t(std::min<qsizetype>(name.size(), 100)));
    memcpy(header.data() + 124, sizeField.constData(), size_t(std::min<qsizetype>(sizeField.size(), 12)));
    memcpy(header.data() + 257, "ustar ", 6);
    return header;
}

QByteArray rawMember(const QByteArray &name, const QByteArray &data)
{
    // The size is written as eleven octal digits with leading zeros: four bytes of data give
    // "00000000004".
    QByteArray member = rawHeader(name, QByteArray::number(data.size(), 8).rightJustified(11, '0'));
    member += data;
    // The outer remainder keeps data that already fills its blocks from getting a whole block of
    // padding: 512 bytes give (512 - 0) % 512 = 0, while 4 bytes give 508.
    member += QByteArray((512 - data.size() % 512) % 512, '\0');
    return member;
}

// Two blocks of zeros, which end a tar archive.
const QByteArray kEnd(1024, '\0');

// Every entry below root, sorted, without following links.
QStringList entriesUnder(const QString &root)
{
    QStringList found;
    QDir dir(root);
    // Hidden entries are included so that side files left behind, whose names begin with a dot,
    // show up in the comparisons; System adds links whose target is gone.
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        found.append(info.fileName());
        // A link to a folder is listed by name but not entered, so files outside the root are not
        // counted as lying under it.
        if (info.isDir() && !info.isSymLink()) {
            for (const QString &inner : entriesUnder(info.absoluteFilePath()))
                found.append(info.fileName() + QLatin1Char('/') + inner);
        }
    }
    // The order is by character code, capitals first, and the expected lists have to be written
    // that way: "TXT.rtf" comes before "props.xml".
    found.sort();
    return found;
}

// Each test has its own temporary directory, deleted with all its contents afterwards. The archive
// lies beside the source folder, not in it, so a save does not find its own output among the files
// to pack.
class TarLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with paths in a
        // directory that was not created.
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(folder());
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString folder() const { return path(QStringLiteral("work")); }
    QString archive() const { return path(QStringLiteral("note.tonequill")); }
    QString inFolder(const QString &relative) const { return folder() + QLatin1Char('/') + relative; }

    // A note with two long recordings, saved once; the recordings are the archive's first members.
    void saveNoteWithRecordings()
    {
        writeFile(inFolder(QStringLiteral("A1.caf")), pseudoRandom(kRecording, 1));
        writeFile(inFolder(QStringLiteral("B2.caf")), pseudoRandom(kRecording + 100, 2));
        // The long title makes this property list several blocks longer than the ones later tests
        // put in its place, so an archive saved again with a short one has to shrink.
        writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QString(3000, QLatin1Char('a'))));
        writeFile(inFolder(QStringLiteral("TXT.rtf")), "{\\rtf1 hi}");
        ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));
        m_first = readFile(archive());
        const std::vector<Member> list = members(m_first);
        // Guards the indexing below. It ends only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE when they cannot go on without the layout.
        ASSERT_EQ(list.size(), 4u);
        // The names are taken from the archive, since the tests do not assume which of the two
        // recordings is stored first.
        m_firstRecording = list[0].name;
        m_secondRecording = list[1].name;
        // The third member's header starts where the recordings end. In either order that is 512 +
        // 409600 for A1.caf and 512 + 410112 for B2.caf, whose 409700 bytes take 801 blocks:
        // 820736 in all.
        m_recordingsEnd = list[2].headerOffset;
    }

    // Saves again and checks the archive's end; returns the bytes written by the save.
    qint64 saveAgain()
    {
        // The difference counts everything the save writes, to side files as well as to the note,
        // so a member that passes through the journal is counted twice.
        const qint64 before = bytesWrittenByProcess();
        EXPECT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));
        const qint64 written = bytesWrittenByProcess() - before;
        const QByteArray bytes = readFile(archive());
        qint64 end = 0;
        members(bytes, &end);
        // An exact size, because bytes of a longer earlier archive could otherwise remain behind
        // the end blocks without members() noticing them.
        EXPECT_EQ(bytes.size(), end + 1024);
        EXPECT_EQ(bytes.right(1024), kEnd);
        return written;
    }

    // True when files in the test's folder can share their blocks (a clone): the new version of a
    // note then writes none of its kept recordings again; elsewhere they are copied.
    bool filesClone() const
    {
        // Both files lie in the test's own directory because cloning works only within one file
        // system, and the answer has to hold for the one the archive is on.
        const QByteArray from = QFile::encodeName(path(QStringLiteral("clone-from")));
        const QByteArray to = QFile::encodeName(path(QStringLiteral("clone-to")));
        writeFile(QString::fromLocal8Bit(from), "x");
        const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        // FICLONE asks the file system to let the second file share the first one's blocks. Where
        // that is not supported the call fails, and callers then allow for the bytes of a plain
        // copy.
        const bool clones = in >= 0 && out >= 0 && ::ioctl(out, FICLONE, in) == 0;
        ::close(in);
        ::close(out);
        ::unlink(from.constData());
        ::unlink(to.constData());
        return clones;
    }

    // Exactly 800 blocks, and far larger than the text members together, so a recording written
    // once too often stands out in the write count.
    static constexpr qint64 kRecording = 400 * 1024;
    QTemporaryDir m_dir;
    QByteArray m_first;
    QString m_firstRecording;
    QString m_secondRecording;
    // Offset of the first member after the recordings; a save that changes no recording must leave
    // all bytes before it as they were.
    qint64 m_recordingsEnd = 0;
};

TEST_F(TarLibraryTest, HeaderIsByteExact)
{
    writeFile(inFolder(QStringLiteral("take.caf")), "hello");
    // The save stamps the member with a time that cannot be known beforehand, so it is only held
    // between the seconds read before and after.
    const quint32 before = quint32(QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(TarLibrary::executeTarFolderToWithAudio(folder(), archive(), true));
    const quint32 after = quint32(QDateTime::currentSecsSinceEpoch());

    const QByteArray bytes = readFile(archive());
    // The header, one block for the five bytes of data, and two end blocks: 2048 bytes.
    ASSERT_EQ(bytes.size(), 512 + 512 + 1024);
    const QByteArray h = bytes.left(512);

    QByteArray expected(512, '\0');
    memcpy(expected.data(), "take.caf", 8);
    // Mode, user and group are fixed text, whatever the file's own are. Each copied length
    // includes the literal's closing zero, so seven digits fill the eight bytes of the field.
    memcpy(expected.data() + 100, "0000777", 8);
    memcpy(expected.data() + 108, "0000075", 8);
    memcpy(expected.data() + 116, "0000075", 8);
    memcpy(expected.data() + 124, "00000000005", 12);
    memcpy(expected.data() + 136, h.constData() + 136, 12); // checked below
    memcpy(expected.data() + 148, h.constData() + 148, 8);  // checked below
    // The GNU form of the mark: "ustar", two spaces and a zero byte. POSIX has a zero byte and a
    // version number there instead.
    memcpy(expected.data() + 257, "ustar  ", 8);
    memcpy(expected.data() + 265, "75", 2);
    memcpy(expected.data() + 297, "75", 2);
    EXPECT_EQ(h, expected);

    const quint32 mtime = quint32(h.mid(136, 11).toUInt(nullptr, 8));
    EXPECT_EQ(h.at(147), '\0');
    EXPECT_GE(mtime, before);
    EXPECT_LE(mtime, after);

    // A tar checksum is the sum of all header bytes with its own eight bytes counted as spaces, so
    // they are blanked before adding. The bytes are added as unsigned, or those above 127 would be
    // subtracted where char is signed.
    QByteArray forSum = h;
    memset(forSum.data() + 148, ' ', 8);
    unsigned int sum = 0;
    for (char c : forSum)
        sum += static_cast<unsigned char>(c);
    // Six octal digits, a zero byte and a space. The length is given because the second literal
    // begins with a zero byte and would otherwise count as empty.
    EXPECT_EQ(h.mid(148, 8), QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));

    EXPECT_EQ(bytes.mid(512, 512), QByteArray("hello") + QByteArray(507, '\0'));
    EXPECT_EQ(bytes.right(1024), kEnd);
}

TEST_F(TarLibraryTest, MembersArePaddedToWholeBlocks)
{
    struct Case
    {
        qint64 size;
        qint64 footprint;
    } cases[] = {{0, 512}, {1, 1024}, {512, 1024}, {513, 1536}};
    // The footprint is the header plus the data in whole blocks: nothing for 0 bytes, one block
    // for 1 and for 512, two for 513, which makes 512 + 1024 = 1536. The end blocks are added in
    // the check.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // Each size needs a first save: this folder has no property list, and a save without one
        // over an existing archive is refused, as FolderWithoutPropertyList shows.
        QFile::remove(archive());
        writeFile(inFolder(QStringLiteral("data.bin")), QByteArray(c.size, 'x'));
        ASSERT_TRUE(TarLibrary::executeTarFolderToWithAudio(folder(), archive(), true));
        EXPECT_EQ(QFileInfo(archive()).size(), c.footprint + 1024);
        EXPECT_TRUE(TarLibrary::verifyTarIs(archive(), folder()));
    }
}

TEST_F(TarLibraryTest, EmptyFolderIsTwoZeroBlocksAndVerifies)
{
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));
    // With no members the archive consists of the end blocks alone.
    EXPECT_EQ(readFile(archive()), kEnd);
    EXPECT_TRUE(TarLibrary::verifyTarIs(archive(), folder()));

    // A folder that is not there is not an empty note.
    const QString missing = path(QStringLiteral("missing"));
    EXPECT_FALSE(TarLibrary::tarFolderTo(missing, path(QStringLiteral("missing.tonequill"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing.tonequill"))));
    EXPECT_FALSE(TarLibrary::verifyTarIs(archive(), missing));
}

TEST_F(TarLibraryTest, MembersFollowTheNoteGroupOrder)
{
    // Listed out of the expected order, and with a few capitals and a subfolder, so that the
    // grouping has to come from the save.
    const QStringList files = {"TXT.rtf",   "Note.pdf", "props.xml", "photo.PNG",    "Book.pdf",
                               "other.bin", "take.caf", "Note.txt",  "sub/inner.caf"};
    for (const QString &name : files)
        writeFile(inFolder(name), name.toUtf8());
    writeFile(inFolder(QStringLiteral(".hidden")), "h");
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));

    const QStringList names = memberNames(readFile(archive()));
    // Asserted before the positions are compared: a missing name has index -1 and would pass as
    // coming early. The hidden file is not among the nine names.
    ASSERT_EQ(names.size(), files.size());
    EXPECT_FALSE(names.contains(QStringLiteral(".hidden")));
    auto at = [&](const char *name) { return names.indexOf(QString::fromLatin1(name)); };
    // The groups run from recordings and other files through Book.pdf, images and the property
    // list to the note's text and its renderings. With the recordings in front, a save that
    // changes only the text can keep the beginning of the archive.
    for (const char *media : {"take.caf", "other.bin", "sub/inner.caf"})
        EXPECT_LT(at(media), at("Book.pdf")) << media;
    EXPECT_LT(at("take.caf"), at("sub/inner.caf")); // subfolders come after the level above
    EXPECT_LT(at("Book.pdf"), at("photo.PNG"));
    EXPECT_LT(at("photo.PNG"), at("props.xml"));
    for (const char *last : {"TXT.rtf", "Note.txt", "Note.pdf"})
        EXPECT_GT(at(last), at("props.xml")) << last;
}

TEST_F(TarLibraryTest, SecondSaveKeepsRecordingsAndRewritesOnlyWhatFollows)
{
    // An assertion that fails inside the helper ends only the helper; this macro ends the test as
    // well, before the layout fields are used.
    ASSERT_NO_FATAL_FAILURE(saveNoteWithRecordings());
    ASSERT_TRUE(m_firstRecording.endsWith(QLatin1String(".caf")));
    ASSERT_TRUE(m_secondRecording.endsWith(QLatin1String(".caf")));
    // A shorter property list: the old, longer tail must not survive behind the end blocks.
    writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QStringLiteral("b")));
    const qint64 written = saveAgain();
    // All that follows the recordings is much smaller than one recording, so writing either of
    // them again breaks the bound. Where files do not clone, the kept front has to be copied once,
    // and that much is allowed on top.
    EXPECT_LT(written, kRecording + (filesClone() ? 0 : m_recordingsEnd));

    const QByteArray second = readFile(archive());
    // Byte for byte, headers and their time stamps included: kept members are not packed anew.
    EXPECT_EQ(second.left(m_recordingsEnd), m_first.left(m_recordingsEnd));
    EXPECT_LT(second.size(), m_first.size());
    EXPECT_TRUE(TarLibrary::verifyTarIs(archive(), folder()));
}

TEST_F(TarLibraryTest, GrownRecordingEndsTheKeptPart)
{
    ASSERT_NO_FATAL_FAILURE(saveNoteWithRecordings());
    QFile grown(inFolder(m_secondRecording));
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write(pseudoRandom(5000, 3));
    // Closing flushes the appended bytes, so that the save sees the recording at its new size.
    grown.close();

    // The grown recording and what follows go to the journal and then into the new note file; the
    // first recording is not written again where files clone.
    const qint64 written = saveAgain();

    const QByteArray second = readFile(archive());
    const std::vector<Member> list = members(second);
    ASSERT_EQ(list.size(), 4u);
    // The lower bound is the grown recording written twice, to the journal and to the new file.
    // Three times kRecording leaves room for headers and text but not for a third copy of it.
    // Without cloning, the first recording is copied once more as part of the kept front.
    EXPECT_GE(written, 2 * kRecording);
    EXPECT_LT(written, 3 * kRecording + (filesClone() ? 0 : list[1].headerOffset));
    EXPECT_EQ(second.left(list[1].headerOffset), m_first.left(list[1].headerOffset));
    EXPECT_EQ(list[1].name, m_secondRecording);
    EXPECT_EQ(list[1].size, QFileInfo(inFolder(m_secondRecording)).size());
    EXPECT_TRUE(TarLibrary::verifyTarIs(archive(), folder()));
}

TEST_F(TarLibraryTest, InterruptedArchiveIsRepairedByTheNextSave)
{
    ASSERT_NO_FATAL_FAILURE(saveNoteWithRecordings());
    // Cut inside the first recording's data, as a crash during the first save would leave it.
    ASSERT_TRUE(QFile::resize(archive(), 512 + 1000));
    ASSERT_FALSE(TarLibrary::verifyTarIs(archive(), folder()));
    saveAgain();
    EXPECT_TRUE(TarLibrary::verifyTarIs(archive(), folder()));
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(TarLibrary::untarFileTo(archive(), out));
    // Compared after unpacking, because the repaired archive must hold the recording's bytes and
    // not merely a member of the right size.
    EXPECT_EQ(readFile(out + QLatin1Char('/') + m_firstRecording), readFile(inFolder(m_firstRecording)));
}

TEST_F(TarLibraryTest, ASaveWaitsForAReaderLookingAtItsSideFile)
{
    // Another instance opening the note looks at a side file it finds (the one a killed save left,
    // or the one this save has just made) under the file's lock, and removes an empty one. A save
    // that meets the lock in that moment goes on once it is free, rather than failing.
    ASSERT_NO_FATAL_FAILURE(saveNoteWithRecordings());
    // The changed member differs between the cases because each side file is met by another kind
    // of save: one where only the small property list is new, and one where a recording is.
    struct Case
    {
        const char *side;
        const char *changed; // the member changed before the save
    } cases[] = {{"tqsave-journal", "props.xml"}, {"tqsave-new", "A1.caf"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side);
        const QString side = path(QStringLiteral(".note.tonequill.") + QLatin1String(c.side));
        writeFile(side, {});
        const int reader = ::open(QFile::encodeName(side).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        // The lock belongs to this open file and goes when its descriptor is closed. LOCK_NB makes
        // the test fail at once instead of hanging if the lock is already held.
        ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
        // Holds the lock for 40 ms while the save starts on the main thread, then lets it go by
        // closing the file. From here on the descriptor is the thread's to close.
        std::thread looking([reader] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            ::close(reader);
        });
        writeFile(inFolder(QLatin1String(c.changed)), c.changed == QLatin1String("A1.caf")
                                                          ? pseudoRandom(kRecording, 9)
                                                          : propertyList(QStringLiteral("c")));
        // The result is only stored here and checked after join(): leaving the scope with the
        // thread still joinable would end the whole program.
        const bool saved = TarLibrary::tarFolderTo(folder(), archive());
        looking.join();
        EXPECT_TRUE(saved);
        EXPECT_TRUE(TarLibrary::verifyTarIs(archive(), folder()));
        // The side file made above must be gone too, whether the save used it or replaced it.
        EXPECT_FALSE(QFileInfo::exists(side));
    }
}

TEST_F(TarLibraryTest, FolderWithoutPropertyList)
{
    writeFile(inFolder(QStringLiteral("Book.pdf")), "pdf");
    writeFile(inFolder(QStringLiteral("photo.jpg")), "jpg");
    writeFile(inFolder(QStringLiteral("TXT.rtf")), "rtf");

    // No archive yet: what there is gets written.
    ASSERT_TRUE(TarLibrary::executeTarFolderToWithAudio(folder(), archive(), true));
    const QByteArray written = readFile(archive());
    EXPECT_EQ(memberNames(written).size(), 3);
    EXPECT_EQ(written.right(1024), kEnd);

    // Over an existing archive: nothing is touched.
    writeFile(inFolder(QStringLiteral("more.pdf")), "more");
    // Without a property list the folder is not a whole note, so it may not replace one that
    // exists, with or without audio. The added more.pdf would make a save that went ahead visible
    // in the comparison below.
    EXPECT_FALSE(TarLibrary::executeTarFolderToWithAudio(folder(), archive(), true));
    EXPECT_FALSE(TarLibrary::tarFolderToWithAudio(folder(), archive(), false));
    EXPECT_EQ(readFile(archive()), written);
}

TEST_F(TarLibraryTest, VerificationToleratesOnlyAGrowingMovOrRecording)
{
    // A video, or a take that records on through the save, may have grown since it was packed.
    struct Case
    {
        const char *name;
        int sizeAfter;
        bool verifies;
    } cases[] = {{"clip.mov", 900, true},
                 {"clip.MOV", 900, false},
                 {"take.caf", 900, true},
                 {"take.caf", 500, false},
                 {"TXT.rtf", 900, false}};
    // Every file is packed at 700 bytes and then rewritten: 900 stands for one that grew, 500 for
    // one that lost data. Growth is excused for .mov and .caf only, and .mov is matched by case,
    // so clip.MOV at 900 bytes fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.sizeAfter));
        // Without this the file of the previous case would be packed too; writeFile() creates the
        // folder again.
        QDir(folder()).removeRecursively();
        QFile::remove(archive());
        writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QStringLiteral("x")));
        writeFile(inFolder(QString::fromLatin1(c.name)), QByteArray(700, 'v'));
        ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));
        writeFile(inFolder(QString::fromLatin1(c.name)), QByteArray(c.sizeAfter, 'v'));
        EXPECT_EQ(TarLibrary::verifyTarIs(archive(), folder()), c.verifies);
    }
}

TEST_F(TarLibraryTest, VerificationFailsWhenFolderAndArchiveDiffer)
{
    writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QStringLiteral("x")));
    writeFile(inFolder(QStringLiteral("take.caf")), "abc");
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));

    writeFile(inFolder(QStringLiteral("new.caf")), "new");
    EXPECT_FALSE(TarLibrary::verifyTarIs(archive(), folder()));
    // Undoes the first difference, so that the next check fails only because the archive holds a
    // member the folder has lost.
    QFile::remove(inFolder(QStringLiteral("new.caf")));
    QFile::remove(inFolder(QStringLiteral("take.caf")));
    EXPECT_FALSE(TarLibrary::verifyTarIs(archive(), folder()));
    EXPECT_FALSE(TarLibrary::verifyTarIs(path(QStringLiteral("missing.tar")), folder()));
}

// Member names of nested files always fit the 99-byte field and stay valid UTF-8.
TEST_F(TarLibraryTest, LongNestedNamesAreShortened)
{
    const QString ascii = QStringLiteral("sub/") + QString(112, QLatin1Char('n')) + QStringLiteral(".caf");
    ASSERT_EQ(ascii.size(), 120);
    // Only 68 characters but 128 bytes in UTF-8, since each accented letter takes two. A limit
    // counted in characters would let this name through.
    const QString accented = QStringLiteral("sub/") + QString(60, QChar(0x00E9)) + QStringLiteral(".caf");
    writeFile(inFolder(ascii), "ascii");
    writeFile(inFolder(accented), "accented");
    writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QStringLiteral("x")));
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));

    const QStringList names = memberNames(readFile(archive()));
    // The stem is cut to 93 bytes and the extension kept, which makes 97 and stays within 99.
    const QString shortAscii = ascii.left(93) + QStringLiteral(".caf");
    EXPECT_TRUE(names.contains(shortAscii)) << names.join(QLatin1Char('|')).toStdString();
    // Found by its beginning, as the test does not fix where the accented name is cut.
    const auto shortAccented = std::find_if(names.cbegin(), names.cend(), [](const QString &name) {
        return name.startsWith(QStringLiteral("sub/") + QChar(0x00E9));
    });
    ASSERT_NE(shortAccented, names.cend());
    EXPECT_LE(shortAccented->toUtf8().size(), 99);
    EXPECT_TRUE(shortAccented->endsWith(QLatin1String(".caf")));
    // Without its extension the stored name must be a plain beginning of the original. A cut
    // through the middle of a two-byte letter would decode to a replacement character and fail
    // here.
    EXPECT_TRUE(accented.startsWith(shortAccented->chopped(4)));

    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(TarLibrary::untarFileTo(archive(), out));
    EXPECT_EQ(readFile(out + QLatin1Char('/') + shortAscii), "ascii");
    EXPECT_EQ(readFile(out + QLatin1Char('/') + *shortAccented), "accented");
}

TEST_F(TarLibraryTest, TopLevelNameTooLongFailsTheSave)
{
    writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QStringLiteral("x")));
    // 96 letters and ".caf" make 100 bytes, one more than fits. Names in subfolders are shortened,
    // but a top-level name is refused, and the whole save with it.
    writeFile(inFolder(QString(96, QLatin1Char('t')) + QStringLiteral(".caf")), "long");
    EXPECT_FALSE(TarLibrary::executeTarFolderToWithAudio(folder(), archive(), true));
    EXPECT_FALSE(TarLibrary::tarFolderTo(folder(), archive()));
    EXPECT_FALSE(QFileInfo::exists(archive())) << "a failed first save leaves no half a note";
}

// An unreadable file whose header is already out: the member is padded with zeros so the archive
// stays well-formed, and the save reports failure and keeps the previous note.
TEST_F(TarLibraryTest, UnreadableMemberFailsWithoutCorruptingTheArchive)
{
    const QString unreadable = inFolder(QStringLiteral("locked.caf"));
    // Root may read files whatever their permissions are, so it needs another kind of unreadable
    // file.
    if (::geteuid() != 0) {
        writeFile(unreadable, QByteArray(4096, 'l'));
        ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    } else if (QFileInfo(QStringLiteral("/sys/bus/pci/rescan")).size() > 0) {
        // A write-only attribute: even root cannot open it for reading.
        ASSERT_TRUE(QFile::link(QStringLiteral("/sys/bus/pci/rescan"), unreadable));
    } else {
        GTEST_SKIP() << "no file here that this user cannot read";
    }
    // The size comes from the file's metadata, which needs no permission to read the contents.
    // That is also how a header can be written before the read fails.
    const qint64 size = QFileInfo(unreadable).size();
    {
        QFile out(path(QStringLiteral("single.tar")));
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        // The member is packed on its own here because a whole save that fails leaves no archive
        // to look at.
        EXPECT_FALSE(
            TarLibrary::insertTarEntryIntoTarWithName(unreadable, out, QStringLiteral("locked.caf")));
        out.close();
        const QByteArray single = readFile(out.fileName());
        // For the 4096-byte file this is 512 + 4096 = 4608: all the space the header announces, so
        // that a following member would start where a reader expects it.
        EXPECT_EQ(single.size(), 512 + (size + 511) / 512 * 512);
        EXPECT_EQ(single.mid(512), QByteArray(single.size() - 512, '\0'));
    }

    // A save that cannot take every file leaves the previous note as it was (here: none).
    writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QStringLiteral("x")));
    EXPECT_FALSE(TarLibrary::executeTarFolderToWithAudio(folder(), archive(), true));
    EXPECT_FALSE(QFileInfo::exists(archive()));
    // Moved out of the folder so that a save can succeed and leave a previous note; renamed back,
    // it makes the next save fail over that note.
    QFile::rename(unreadable, path(QStringLiteral("aside.caf")));
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));
    const QByteArray previous = readFile(archive());
    QFile::rename(path(QStringLiteral("aside.caf")), unreadable);
    EXPECT_FALSE(TarLibrary::tarFolderTo(folder(), archive()));
    EXPECT_EQ(readFile(archive()), previous);
    // The pattern with Hidden also matches the dot-named side files beside the note, so the failed
    // save must have removed those as well.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("*note.tonequill*")}, QDir::Hidden | QDir::Files),
              QStringList{QStringLiteral("note.tonequill")});
}

TEST_F(TarLibraryTest, UnpackKeepsSameSizeRecordingsAndCleansUp)
{
    writeFile(inFolder(QStringLiteral("same.caf")), "archived");
    writeFile(inFolder(QStringLiteral("other.caf")), "archived too");
    writeFile(inFolder(QStringLiteral("clip.mov")), "movie");
    writeFile(inFolder(QStringLiteral("sub/inner.caf")), "inner");
    writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QStringLiteral("x")));
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));

    const QString out = path(QStringLiteral("out"));
    writeFile(out + QStringLiteral("/same.caf"), "ARCHIVED"); // same size: left alone
    writeFile(out + QStringLiteral("/other.caf"), "old");     // other size: rewritten
    writeFile(out + QStringLiteral("/clip.mov"), "MOVIE");    // videos: always rewritten
    writeFile(out + QStringLiteral("/stale.txt"), "stale");
    writeFile(out + QStringLiteral("/.hidden"), "hidden");
    writeFile(out + QStringLiteral("/olddir/x.txt"), "x");

    ASSERT_TRUE(TarLibrary::untarFileTo(archive(), out));
    // "ARCHIVED" is as long as "archived", so the capitals prove that the file was not written.
    // Recordings are kept by size alone, while clip.mov has equal sizes too and still changes.
    EXPECT_EQ(readFile(out + QStringLiteral("/same.caf")), "ARCHIVED");
    EXPECT_EQ(readFile(out + QStringLiteral("/other.caf")), "archived too");
    EXPECT_EQ(readFile(out + QStringLiteral("/clip.mov")), "movie");
    EXPECT_EQ(readFile(out + QStringLiteral("/sub/inner.caf")), "inner");
    // The stale file, the hidden one and the old folder are gone: after unpacking, the destination
    // holds what the archive holds and nothing else.
    EXPECT_EQ(entriesUnder(out),
              QStringList({"clip.mov", "other.caf", "props.xml", "same.caf", "sub", "sub/inner.caf"}));
}

TEST_F(TarLibraryTest, UnpackingLeavesTheArchiveInItsOwnDestination)
{
    writeFile(inFolder(QStringLiteral("props.xml")), propertyList(QStringLiteral("x")));
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));
    // The archive now lies in the folder it is unpacked to and is not a member of itself. The
    // removal of unlisted files must pass over it, or unpacking would delete the note.
    const QString inside = inFolder(QStringLiteral("copy.tonequill"));
    ASSERT_TRUE(QFile::rename(archive(), inside));
    ASSERT_TRUE(TarLibrary::untarFileTo(inside, folder()));
    EXPECT_EQ(entriesUnder(folder()), QStringList({"copy.tonequill", "props.xml"}));
}

TEST_F(TarLibraryTest, EmptyArchiveEmptiesTheDestination)
{
    writeFile(archive(), QByteArray());
    const QString out = path(QStringLiteral("out"));
    writeFile(out + QStringLiteral("/left.txt"), "left");
    // A file of zero bytes counts as a note without members, not as an error, so the destination
    // is emptied. A missing archive, by contrast, is a failure.
    ASSERT_TRUE(TarLibrary::untarFileTo(archive(), out));
    EXPECT_TRUE(entriesUnder(out).isEmpty());
    EXPECT_FALSE(TarLibrary::untarFileTo(path(QStringLiteral("missing.tar")), out));
}

// Opening a note unpacks its recordings in a second step: the first leaves them out (keeping those
// already in place) and cleans up the folder; the second adds exactly what one step would have.
TEST_F(TarLibraryTest, RecordingsComeOutInASecondStepAsInOne)
{
    saveNoteWithRecordings();
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    writeFile(out + QStringLiteral("/stale.txt"), "not in the note");
    writeFile(out + QStringLiteral("/.B2.caf.unpacking"), "left by a crash");
    // B2 is already in place with its recorded size, so it is neither listed nor written again.
    writeFile(out + QStringLiteral("/B2.caf"), pseudoRandom(kRecording + 100, 2));

    QStringList deferred;
    ASSERT_TRUE(TarLibrary::untarFileToDeferringRecordings(archive(), out, &deferred));
    // Only recordings still to be written are listed, with their full paths in the destination.
    EXPECT_EQ(deferred, QStringList{out + QStringLiteral("/A1.caf")});
    // The stale file and the dot-named remainder are already cleared away. A1.caf is missing until
    // the second step.
    EXPECT_EQ(entriesUnder(out), QStringList({"B2.caf", "TXT.rtf", "props.xml"}));
    EXPECT_EQ(readFile(out + QStringLiteral("/props.xml")), readFile(inFolder(QStringLiteral("props.xml"))));

    // Runs on the folder the first step prepared, and must add A1.caf while leaving the other
    // members as they are.
    ASSERT_TRUE(TarLibrary::untarRecordingsTo(archive(), out));
    EXPECT_EQ(entriesUnder(out), QStringList({"A1.caf", "B2.caf", "TXT.rtf", "props.xml"}));
    for (const char *name : {"A1.caf", "B2.caf", "TXT.rtf", "props.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(out + '/' + name), readFile(inFolder(QString::fromLatin1(name))));
    }
}

// A damaged recording member is found by the first step, before anything is shown; the second
// step keeps to the destination as a one-step unpack does.
TEST_F(TarLibraryTest, DeferredRecordingsAreCheckedFirstAndStayInsideTheDestination)
{
    const QString outside = path(QStringLiteral("outside"));
    const QByteArray plist = propertyList(QStringLiteral("x"));
    struct Case
    {
        const char *label;
        QByteArray archive;
        bool firstStep;
        QStringList afterSecondStep; // the destination's entries, the link and the victim included
    } cases[] = {
        {"cut in a recording",
         rawMember("n.xml", plist) + rawMember("a.caf", QByteArray(4000, 'a')).left(1500),
         false,
         {}},
        {"recording size past the end",
         rawMember("n.xml", plist) + rawHeader("a.caf", "77777777777") + kEnd,
         false,
         {}},
        // The first step removes the link, which the archive does not hold; the recording then
        // lands in a folder of that name inside the destination.
        {"recording through a link",
         rawMember("n.xml", plist) + rawMember("link/a.caf", "evil") + kEnd,
         true,
         {"link", "link/a.caf", "n.xml"}},
        {"recording onto a link",
         rawMember("n.xml", plist) + rawMember("victim.caf", "take") + kEnd,
         true,
         {"n.xml", "victim.caf"}},
    };
    // In the first case 1500 bytes hold a whole header and 988 of the 4000 bytes announced; in the
    // second the size is one byte short of 8 GiB. Both must fail in the first step although the
    // damaged member is a recording, which that step does not write.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Set up anew for each case: a folder outside the destination, and inside it one link to
        // that folder and one to the file in it. Anything written or deleted through a link would
        // change target.caf or its neighbours.
        QDir(outside).removeRecursively();
        writeFile(outside + QStringLiteral("/target.caf"), "target");
        const QString out = path(QStringLiteral("out"));
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ASSERT_TRUE(QFile::link(outside, out + QStringLiteral("/link")));
        ASSERT_TRUE(
            QFile::link(outside + QStringLiteral("/target.caf"), out + QStringLiteral("/victim.caf")));
        writeFile(archive(), c.archive);

        QStringList deferred;
        EXPECT_EQ(TarLibrary::untarFileToDeferringRecordings(archive(), out, &deferred), c.firstStep);
        if (c.firstStep) {
            EXPECT_TRUE(TarLibrary::untarRecordingsTo(archive(), out));
            EXPECT_EQ(entriesUnder(out), c.afterSecondStep);
        }
        EXPECT_EQ(entriesUnder(outside), QStringList{QStringLiteral("target.caf")});
        EXPECT_EQ(readFile(outside + QStringLiteral("/target.caf")), "target");
    }
    // Reads what the last case left in the destination, so the case with the recording onto a link
    // has to stay last in the table.
    EXPECT_EQ(readFile(path(QStringLiteral("out/victim.caf"))), "take")
        << "the link is replaced, not written through";
}

// Archives made byte by byte: nothing may appear outside the destination.
TEST_F(TarLibraryTest, HostileArchivesStayInsideTheDestination)
{
    const QString root = m_dir.path();
    const QString outside = path(QStringLiteral("outside"));
    // An absolute name within the test's directory, so that a file written there would appear in
    // the listing of the root.
    const QByteArray absoluteName = QFile::encodeName(root + QStringLiteral("/abs.txt"));
    struct Case
    {
        const char *label;
        QByteArray archive;
        bool result;
        QStringList inDestination;
    } cases[] = {
        {"dot-dot", rawMember("../escaped.txt", "evil") + rawMember("ok.txt", "ok") + kEnd, true, {"ok.txt"}},
        {"inner dot-dot", rawMember("sub/../../escaped.txt", "evil") + kEnd, true, {}},
        {"absolute", rawMember(absoluteName, "evil") + kEnd, true, {}},
        {"through link", rawMember("link/escaped.txt", "evil") + kEnd, true, {}},
        {"onto link", rawMember("victim.txt", "safe") + kEnd, true, {"victim.txt"}},
        {"lying size", rawHeader("big.txt", "00000100000") + QByteArray(512, 'd') + kEnd, false, {}},
        {"negative size", rawHeader("neg.txt", "\x01\x01") + kEnd, false, {}},
        {"truncated header", rawMember("a.txt", "a").left(300), false, {}},
        {"truncated data", rawMember("a.txt", QByteArray(2000, 'a')).left(1000), false, {}},
    };
    // A name that leads out of the destination, or through a link in it, is skipped and the call
    // still succeeds, so ok.txt arrives. A size the file does not bear out is an error:
    // "00000100000" is octal for 32768, with only 1536 bytes following.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(outside).removeRecursively();
        writeFile(outside + QStringLiteral("/target.txt"), "target");
        const QString out = path(QStringLiteral("out"));
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ASSERT_TRUE(QFile::link(outside, out + QStringLiteral("/link")));
        ASSERT_TRUE(
            QFile::link(outside + QStringLiteral("/target.txt"), out + QStringLiteral("/victim.txt")));
        writeFile(path(QStringLiteral("hostile.tar")), c.archive);

        EXPECT_EQ(TarLibrary::untarFileTo(path(QStringLiteral("hostile.tar")), out), c.result);
        EXPECT_EQ(entriesUnder(outside), QStringList{QStringLiteral("target.txt")});
        EXPECT_EQ(readFile(outside + QStringLiteral("/target.txt")), "target");
        QStringList expected = {"hostile.tar", "out", "outside", "outside/target.txt", "work"};
        // Whatever was unpacked is added as found, so this comparison judges only what lies beside
        // the destination. "work" is there because SetUp() creates it.
        for (const QString &inner : entriesUnder(out))
            expected.append(QStringLiteral("out/") + inner);
        expected.sort();
        EXPECT_EQ(entriesUnder(root), expected) << "an entry appeared outside the destination";
        // After a failure the destination's contents are left open; only the places outside it are
        // held to an exact state.
        if (c.result) {
            EXPECT_EQ(entriesUnder(out), c.inDestination);
            if (c.inDestination.contains(QStringLiteral("victim.txt"))) {
                // The link must have been replaced by a real file. Writing through it would have
                // changed target.txt outside.
                EXPECT_FALSE(QFileInfo(out + QStringLiteral("/victim.txt")).isSymLink());
                EXPECT_EQ(readFile(out + QStringLiteral("/victim.txt")), "safe");
            }
        }
    }
}

TEST_F(TarLibraryTest, GnuTarReadsWhatWeWrite)
{
    // 11 + 110 + 4 = 125 bytes, so this name is stored in shortened form and is looked up below as
    // its first 93 bytes and ".caf".
    const QString nested =
        QStringLiteral("sub/deeper/") + QString(110, QLatin1Char('q')) + QStringLiteral(".caf");
    // The sizes lie on and around the block limits: 512 needs no padding, 1 needs 511 bytes and
    // 513 runs into a second block. A wrong step at any of them would make tar lose the next
    // header.
    const QMap<QString, QByteArray> files = {
        {QStringLiteral("take.caf"), pseudoRandom(300000, 7)},
        {QStringLiteral("props.xml"), propertyList(QStringLiteral("gnu"))},
        {QStringLiteral("Note.pdf"), QByteArray(512, 'p')},
        {QStringLiteral("sub/Bild \u00fc.png"), QByteArray(1, 'i')},
        {nested, QByteArray(513, 'n')},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(inFolder(it.key()), it.value());
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));

    QProcess list;
    list.start(QStringLiteral("tar"), {QStringLiteral("-tvf"), archive()});
    // Also false when the tar command cannot be started, so the test needs it installed.
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("300000"))) << listing.toStdString();

    const QString out = path(QStringLiteral("gnu"));
    QDir().mkpath(out);
    QProcess extract;
    extract.start(QStringLiteral("tar"), {QStringLiteral("-xf"), archive(), QStringLiteral("-C"), out});
    ASSERT_TRUE(extract.waitForFinished(30000));
    EXPECT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString stored = it.key() == nested ? nested.left(93) + QStringLiteral(".caf") : it.key();
        EXPECT_EQ(readFile(out + QLatin1Char('/') + stored), it.value()) << stored.toStdString();
    }
}

// Archives of other writers hold folder members ("sub/", type 5) and links: a folder member makes a
// folder, never an empty file that would hide what is stored under it.
TEST_F(TarLibraryTest, FolderMembersUnpackAsFolders)
{
    const QString source = path(QStringLiteral("source"));
    writeFile(source + QStringLiteral("/props.xml"), propertyList(QStringLiteral("dirs")));
    writeFile(source + QStringLiteral("/sub/inner.caf"), "inner");
    writeFile(source + QStringLiteral("/sub/deeper/photo.png"), "photo");
    QDir().mkpath(source + QStringLiteral("/empty"));
    // The archive will hold this as a link member. link.xml is missing from the expected entries:
    // links are passed over when unpacking.
    ASSERT_TRUE(QFile::link(QStringLiteral("props.xml"), source + QStringLiteral("/link.xml")));
    const QString gnu = path(QStringLiteral("gnu.tar"));
    QProcess tar;
    // Packing "." gives names that begin with "./" and a member for the folder itself; neither may
    // show in the unpacked names.
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-cf"), gnu, QStringLiteral("-C"), source, QStringLiteral(".")});
    ASSERT_TRUE(tar.waitForFinished(30000));
    ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    // A folder member marked only by its type, with no slash after its name.
    const QString typed = path(QStringLiteral("typed.tar"));
    QByteArray folderHeader = rawHeader("pics", "00000000000");
    // Byte 156 of a tar header holds the member's type, and '5' means a folder.
    folderHeader[156] = '5';
    writeFile(typed, folderHeader + rawMember("pics/a.png", "a") + kEnd);

    const QStringList fromGnu = {"empty",        "props.xml", "sub", "sub/deeper", "sub/deeper/photo.png",
                                 "sub/inner.caf"};
    struct Case
    {
        const char *label;
        QString archive;
        QString before; // what the destination holds first: a folder or a plain file "sub"
        QStringList after;
    } cases[] = {
        {"fresh destination", gnu, {}, fromGnu},
        {"folder already there", gnu, QStringLiteral("folder"), fromGnu},
        {"empty file left by an older unpack", gnu, QStringLiteral("file"), fromGnu},
        {"type without slash", typed, {}, {"pics", "pics/a.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString out = path(QStringLiteral("out"));
        QDir(out).removeRecursively();
        // "stale!" has six bytes and the archived "inner" five. With equal sizes the recording
        // would be kept as it is and the content check below would fail. In the other case an
        // empty file stands where the folder has to go and must give way to it.
        if (c.before == QLatin1String("folder"))
            writeFile(out + QStringLiteral("/sub/inner.caf"), "stale!");
        else if (c.before == QLatin1String("file"))
            writeFile(out + QStringLiteral("/sub"), QByteArray());
        ASSERT_TRUE(TarLibrary::untarFileTo(c.archive, out));
        EXPECT_EQ(entriesUnder(out), c.after);
        if (c.archive == gnu) {
            EXPECT_EQ(readFile(out + QStringLiteral("/sub/inner.caf")), "inner");
            EXPECT_EQ(readFile(out + QStringLiteral("/sub/deeper/photo.png")), "photo");
            // The lookup must find the property list under a name with "./" in front, too.
            const std::optional<QVariantMap> dict = TarLibrary::extractXMLFileFromTARNamed(c.archive);
            ASSERT_TRUE(dict);
            EXPECT_EQ(dict->value(QStringLiteral("title")), QStringLiteral("dirs"));
        }
    }
}

TEST_F(TarLibraryTest, ExtractsThePropertyListWithoutUnpacking)
{
    writeFile(inFolder(QStringLiteral("take.caf")), pseudoRandom(2000, 9));
    // The extension in capitals must still be recognised, and the name is handed back as it is
    // stored. The recording makes the lookup step over another member's data.
    writeFile(inFolder(QStringLiteral("Props.XML")), propertyList(QStringLiteral("Lecture")));
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));

    QString name;
    const std::optional<QVariantMap> map = TarLibrary::extractXMLFileFromTARNamed(archive(), &name);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->value(QStringLiteral("title")).toString(), QStringLiteral("Lecture"));
    EXPECT_EQ(name, QStringLiteral("Props.XML"));
}

TEST_F(TarLibraryTest, PropertyListLookupOnAnOpenHandleScansFromTheStartAndCloses)
{
    writeFile(inFolder(QStringLiteral("take.caf")), pseudoRandom(2000, 9));
    writeFile(inFolder(QStringLiteral("Props.xml")), propertyList(QStringLiteral("Seminar")));
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder(), archive()));

    QFile handle(archive());
    ASSERT_TRUE(handle.open(QIODevice::ReadOnly));
    ASSERT_TRUE(handle.seek(1024)); // a handle left mid-file still scans the whole archive
    QString name;
    const std::optional<QVariantMap> map = TarLibrary::extractXMLFileFromTARFileHandleNamed(handle, &name);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->value(QStringLiteral("title")).toString(), QStringLiteral("Seminar"));
    EXPECT_EQ(name, QStringLiteral("Props.xml"));
    // The lookup closes the caller's handle, so it has to be opened again before any further use.
    EXPECT_FALSE(handle.isOpen());

    // A handle that is not open for reading is refused, not read.
    QFile unopened(archive());
    EXPECT_FALSE(TarLibrary::extractXMLFileFromTARFileHandleNamed(unopened).has_value());
}

TEST_F(TarLibraryTest, PropertyListLookupRejectsBadArchives)
{
    // A well-formed property list just over the 64 MiB cap: one long string value.
    {
        // One byte over the cap, 67108865 in all. The content is otherwise valid, so only the size
        // can be the reason for refusing it.
        const qint64 length = 64 * 1024 * 1024 + 1;
        const QByteArray open =
            QByteArrayLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>");
        const QByteArray close = QByteArrayLiteral("</string></dict></plist>");
        QFile huge(path(QStringLiteral("huge.tar")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(rawHeader("big.xml", QByteArray::number(length, 8).rightJustified(11, '0')) + open);
        const QByteArray filler(1024 * 1024, 's');
        // Writes 1 MiB at a time and only the remainder in the last round, so the member has
        // exactly the length its header gives.
        for (qint64 left = length - open.size() - close.size(); left > 0; left -= filler.size())
            huge.write(filler.constData(), std::min<qint64>(left, filler.size()));
        // The length is one byte more than a multiple of 512, so 511 zeros fill its last block.
        huge.write(close + QByteArray(511, '\0') + kEnd);
        ASSERT_EQ(huge.size(), 512 + length + 511 + 1024);
    }

    struct Case
    {
        const char *label;
        QByteArray archive;
    } cases[] = {
        {"empty", QByteArray()},
        {"no xml member", rawMember("take.caf", "abc") + kEnd},
        {"not a property list", rawMember("props.xml", "<html></html>") + kEnd},
        {"array root",
         rawMember("props.xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>") + kEnd},
        {"lying size", rawHeader("props.xml", "00000100000") + propertyList(QStringLiteral("x"))},
        {"truncated header", rawMember("take.caf", "abc").left(200)},
    };
    // Every case must give no value at all, also where a member named props.xml is found: a list
    // whose root is an array holds no dictionary to return, and a size of 32768 is more than the
    // file has.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(path(QStringLiteral("bad.tar")), c.archive);
        EXPECT_FALSE(TarLibrary::extractXMLFileFromTARNamed(path(QStringLiteral("bad.tar"))).has_value());
    }
    EXPECT_FALSE(TarLibrary::extractXMLFileFromTARNamed(path(QStringLiteral("huge.tar"))).has_value());
    EXPECT_FALSE(TarLibrary::extractXMLFileFromTARNamed(path(QStringLiteral("missing.tar"))).has_value());
}

TEST_F(TarLibraryTest, SubjectArchiveHoldsTheWholeTree)
{
    writeFile(inFolder(QStringLiteral("a.tonequill")), "note a");
    writeFile(inFolder(QStringLiteral("deep/er/b.tonequill")), "note b");
    writeFile(inFolder(QStringLiteral("deep/c.pdf")), "pdf");
    writeFile(archive(), QByteArray(50000, 'o')); // an older, longer archive is replaced
    ASSERT_TRUE(TarLibrary::tarMultiLevelFolderTo(folder(), archive()));

    const QByteArray bytes = readFile(archive());
    const QStringList names = memberNames(bytes);
    // The levels are packed from the top down, so the file two folders deep comes last.
    EXPECT_EQ(names.first(), QStringLiteral("a.tonequill"));
    EXPECT_EQ(names.last(), QStringLiteral("deep/er/b.tonequill"));
    EXPECT_EQ(names.size(), 3);
    qint64 end = 0;
    members(bytes, &end);
    // Nothing may remain of the 50000 bytes that were there before.
    EXPECT_EQ(bytes.size(), end + 1024);

    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(TarLibrary::untarFileTo(archive(), out));
    EXPECT_EQ(readFile(out + QStringLiteral("/deep/er/b.tonequill")), "note b");

    // A member that cannot be stored makes the result false; the others are still there.
    writeFile(inFolder(QString(100, QLatin1Char('x'))), "too long");
    // The 100-byte name is one too long. Unlike a note's save, this one still writes the archive
    // with the members that fit, so false here does not mean that no file was produced.
    EXPECT_FALSE(TarLibrary::tarMultiLevelFolderTo(folder(), archive()));
    EXPECT_EQ(memberNames(readFile(archive())).size(), 3);
    // The target is itself a folder, so no archive can be written there.
    EXPECT_FALSE(TarLibrary::tarMultiLevelFolderTo(folder(), folder()));
}

} // namespace
