// A note file's property list read ahead of its load: given to the load only when it is the list
// of the file as the file is then, and nothing in every other case.
#include "NotePrefetch.h"
#include "NoteRecord.h"
#include "TarLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kList = QStringLiteral("3FFF1EB5-60EC-4937-9E6F-6007C375B348.xml");

// A note's property list with per-character arrays of each form the reader gives.
QVariantMap noteList(const QString &title, int units)
{
    QVariantList times, flags, universal;
    for (int i = 0; i < units; ++i) {
        times << 0.25 * i;
        flags << qint64(i % 3 == 0);
        universal << QVariantMap{{"audiotimecode", -1.0}, {"timecode", -1.0}, {"urlIndex", qint64(-1)}};
    }
    return {{"title", title},
            {"fulltext", QString(units, QLatin1Char('a'))},
            {"platform", QStringLiteral("Mac")},
            {"charTimecodes", times},
            {"highlighting", flags},
            {"universalTCs", universal}};
}

// Packs a folder holding `files` (name -> property list) and a text file into `archive`.
void writeNote(const QString &folder, const QString &archive, const QMap<QString, QVariantMap> &files)
{
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        ASSERT_TRUE(PropertyList::writeFile(folder + '/' + it.key(), it.value()));
    QFile text(folder + QStringLiteral("/Note.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("text");
    text.close();
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder, archive));
}

void expectSameReading(const PropertyListDictionary &a, const PropertyListDictionary &b)
{
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.reals, b.reals);
    EXPECT_EQ(a.integers, b.integers);
    ASSERT_EQ(a.records.keys(), b.records.keys());
    for (auto it = a.records.cbegin(); it != a.records.cend(); ++it)
        EXPECT_EQ(it->toVariants(), b.records.value(it.key()).toVariants());
}

} // namespace

TEST(NotePrefetchTest, TheReadingIsTheListOfTheFileAsItIsOrNothing)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("made");
    const QString note = dir.filePath("Lecture.tonequill");
    writeNote(folder, note, {{kList, noteList("first", 3000)}});
    const auto direct = PropertyList::readDictionaryWithNumberLists(folder + '/' + kList);
    ASSERT_TRUE(direct.has_value());

    NotePrefetch::start(note);
    const auto read = NotePrefetch::take(note, kList);
    ASSERT_TRUE(read.has_value());
    expectSameReading(*read, *direct);
    EXPECT_FALSE(NotePrefetch::take(note, kList).has_value()) << "taken once";

    // Rewritten after the reading started: the reading is of the file as it is now, or nothing;
    // never of the file as it was.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        NotePrefetch::start(note);
        writeNote(folder, note, {{kList, noteList(QStringLiteral("rewritten %1").arg(round), 3000)}});
        const auto now = PropertyList::readDictionaryWithNumberLists(folder + '/' + kList);
        ASSERT_TRUE(now.has_value());
        if (const auto taken = NotePrefetch::take(note, kList))
            expectSameReading(*taken, *now);
    }

    struct Case
    {
        const char *what;
        QMap<QString, QVariantMap> files;
        QString archiveName;
        QString member;
        bool discard;
    };
    const Case cases[] = {
        {"another member asked for", {{kList, noteList("a", 10)}}, "Lecture.tonequill", "Other.xml", false},
        {"two property lists", {{kList, noteList("a", 10)}, {"B.xml", noteList("b", 10)}}, "Lecture.tonequill",
         kList, false},
        {"not a note's extension", {{kList, noteList("a", 10)}}, "Lecture.tar", kList, false},
        {"let go before it was taken", {{kList, noteList("a", 10)}}, "Lecture.tonequill", kList, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = dir.filePath(c.archiveName);
        writeNote(folder, archive, c.files);
        NotePrefetch::start(archive);
        if (c.discard)
            NotePrefetch::discard();
        EXPECT_FALSE(NotePrefetch::take(archive, c.member).has_value());
    }
    // Another file than the one read, a damaged file.
    NotePrefetch::start(note);
    EXPECT_FALSE(NotePrefetch::take(dir.filePath("Other.tonequill"), kList).has_value());
    const QString damaged = dir.filePath("Damaged.tonequill");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(700, 'x'));
    file.close();
    NotePrefetch::start(damaged);
    EXPECT_FALSE(NotePrefetch::take(damaged, kList).has_value());
}

// The program reads a note named on its command line ahead before it makes its application object;
// the worker's file objects must not make the worker the thread Qt counts as its main one, or the
// application runs in a thread Qt takes for another (its timers and events go astray). The probe
// lets the worker finish before it makes its application object.
TEST(NotePrefetchTest, ReadingAheadLeavesTheMainThreadQtsOwn)
{
    QTemporaryDir dir;
    const QString note = dir.filePath(QStringLiteral("Ahead.tonequill"));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1024, '\0'));
    file.close();
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(TONEQUILL_NOTE_PREFETCH_PROBE), {note});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAll().toStdString();
}
