#include "NoteRecordWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <atomic>

#include "CharacterStamps.h"
#include "NoteRecord.h"
#include "RTFCodec.h"
#include "TestFiles.h"

namespace {

// A snapshot write that puts the snapshot's "fulltext" in the file; the first one waits at the
// gate until the test opens it, so that the test can act while it is being written.
struct GatedWrites
{
    QSemaphore started;
    QSemaphore gate;
    QMutex mutex;
    QStringList written;        // the texts, in the order they were written
    QList<double> secondStamps; // the time stamp of each written snapshot's second character
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    bool first = true;

    NoteRecordWriter::SnapshotWrite write()
    {
        return [this](const NoteRecordWriter::Snapshot &snapshot, const QString &to) {
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            bool wait = false;
            {
                QMutexLocker lock(&mutex);
                wait = std::exchange(first, false);
            }
            if (wait) {
                started.release();
                gate.acquire();
            }
            const QString text = snapshot.values.value("fulltext").toString();
            const bool ok = writeBytes(to, text.toUtf8());
            {
                QMutexLocker lock(&mutex);
                written << text;
                secondStamps << snapshot.stamps.charTimecodes.value(1, -1);
            }
            --running;
            return ok;
        };
    }
};

NoteRecordWriter::Snapshot snapshotOf(const QString &path, const QString &text)
{
    NoteRecordWriter::Snapshot snapshot;
    snapshot.path = path;
    snapshot.values = {{"fulltext", text}};
    return snapshot;
}

} // namespace

// A save made while an older snapshot is still being written ends with the save on disk; a snapshot
// taken after the save replaces it again.
TEST(NoteRecordWriterTest, AnOlderSnapshotNeverReplacesALaterSave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("note.xml");
    GatedWrites writes;
    NoteRecordWriter writer(writes.write());

    writer.writeInBackground(snapshotOf(path, "typed before the save"));
    writes.started.acquire();
    EXPECT_TRUE(writer.writeNow([&] { return writeBytes(path, "saved"); }));
    writes.gate.release();
    writer.finish();
    EXPECT_EQ(readBytes(path), QByteArray("saved"));
    EXPECT_EQ(writes.written, QStringList{"typed before the save"}); // written, never put in place
    EXPECT_FALSE(QFileInfo::exists(NoteRecordWriter::stagingPath(path)));

    writer.writeInBackground(snapshotOf(path, "typed after the save"));
    writer.finish();
    EXPECT_EQ(readBytes(path), QByteArray("typed after the save"));
    EXPECT_FALSE(QFileInfo::exists(NoteRecordWriter::stagingPath(path)));
}

// Snapshots asked for while one is written wait one at a time: only the latest is written after it,
// and never two at once.
TEST(NoteRecordWriterTest, SnapshotsWaitingBehindAWriteAreCoalescedToTheLatest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("note.xml");
    GatedWrites writes;
    NoteRecordWriter writer(writes.write());

    writer.writeInBackground(snapshotOf(path, "one"));
    writes.started.acquire();
    writer.writeInBackground(snapshotOf(path, "two"));
    writer.writeInBackground(snapshotOf(path, "three"));
    writes.gate.release();
    writer.finish();
    EXPECT_EQ(writes.written, (QStringList{"one", "three"}));
    EXPECT_EQ(writes.mostAtOnce.load(), 1);
    EXPECT_EQ(readBytes(path), QByteArray("three"));
}

// While a snapshot is written, the note changing an entry copies the block of that entry only (for
// a long note, kilobytes at its next keystroke rather than megabytes), and the snapshot is written
// as it was taken.
TEST(NoteRecordWriterTest, ANoteChangedWhileItsSnapshotIsWrittenCopiesOneBlock)
{
    QTemporaryDir dir;
    GatedWrites writes;
    NoteRecordWriter writer(writes.write());
    CharacterStamps stamps;
    stamps.seed(100000, 700000000.0);
    for (int i = 0; i < 100000; ++i)
        stamps.charTimecodes.set(i, i);
    NoteRecordWriter::Snapshot snapshot = snapshotOf(dir.filePath("note.xml"), "one");
    snapshot.stamps =
        StampSlice{stamps.charTimecodes, stamps.systemTimecodes, stamps.highlighting, stamps.universalTCs};
    writer.writeInBackground(std::move(snapshot));
    writes.started.acquire();

    const double *far = &stamps.charTimecodes.at(90000);
    stamps.charTimecodes.set(1, 9.0);
    stamps.charTimecodes.splice(2, 0, 1, 10.0);
    EXPECT_EQ(&stamps.charTimecodes.at(90001), far) << "the blocks the key did not touch are still shared";
    writes.gate.release();
    writer.finish();
    EXPECT_EQ(writes.secondStamps, QList<double>{1.0});
}

// The note's own background write builds the stamp arrays from its copies: the file reads back
// as the list and stamps were when it was asked for, whatever the note changed after.
TEST(NoteRecordWriterTest, ABackgroundWriteHoldsTheListAndStampsAsTheyWere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("note.xml");
    NoteRecord record;
    CharacterStamps stamps;
    stamps.seed(3, 700000000.0);
    stamps.charTimecodes.set(1, 2.5);
    record.mutableValues()["fulltext"] = QStringLiteral("abc");

    record.writeFileInBackground(path, stamps, false);
    stamps.charTimecodes.set(1, 9.0);
    record.mutableValues()["fulltext"] = QStringLiteral("abcd");
    record.finishBackgroundWrites();

    auto read = NoteRecord::readFile(path);
    ASSERT_TRUE(read);
    NoteRecord back;
    back.adopt(std::move(*read));
    EXPECT_EQ(back.values().value("fulltext").toString(), QStringLiteral("abc"));
    CharacterStamps readStamps;
    back.takeStamps(readStamps, 3);
    back.takeSystemStamps(readStamps, 3, 0.0);
    ASSERT_EQ(readStamps.count(), 3);
    EXPECT_EQ(readStamps.charTimecodes.at(1), 2.5);
    EXPECT_EQ(readStamps.systemTimecodes.at(2), 700000000.0);
}

// A rich text note's RTF and plain text are made on the worker from the text and formats taken with
// the list: they read back as the text was then, formats and all, whatever was typed after.
TEST(NoteRecordWriterTest, TheRTFAndTextWrittenInTheBackgroundReadBackAsTheTextWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("note.xml");
    QTextDocument text;
    QTextCursor cursor(&text);
    cursor.insertText(QStringLiteral("plain and "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(200, 10, 30));
    cursor.insertText(QString::fromUtf8("bold caf\u00e9 {x}"), bold);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred, QTextCharFormat());
    cursor.insertText(QStringLiteral("second\tline"));
    const QByteArray expected = RTFCodec::write(text);

    NoteRecord record;
    CharacterStamps stamps;
    stamps.seed(text.characterCount() - 1, 700000000.0);
    record.writeFileInBackground(path, stamps, false, RTFCodec::snapshot(text));
    cursor.insertText(QStringLiteral(" typed after"), bold);
    QTextCursor(text.begin()).mergeBlockFormat(centred);
    record.finishBackgroundWrites();

    auto read = NoteRecord::readFile(path);
    ASSERT_TRUE(read);
    NoteRecord back;
    back.adopt(std::move(*read));
    const QByteArray rtf = back.values().value("RTFData").toByteArray();
    EXPECT_EQ(rtf, expected);
    EXPECT_EQ(back.values().value("fulltext").toString(),
              QString::fromUtf8("plain and bold caf\u00e9 {x}\nsecond\tline"));
    QTextDocument readBack;
    ASSERT_TRUE(RTFCodec::read(rtf, readBack));
    EXPECT_EQ(readBack.toPlainText(), QString::fromUtf8("plain and bold caf\u00e9 {x}\nsecond\tline"));
    QTextCursor at(&readBack);
    at.setPosition(12);
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(200, 10, 30));
    EXPECT_FALSE(readBack.begin().blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(readBack.lastBlock().blockFormat().alignment() & Qt::AlignHCenter);
}
