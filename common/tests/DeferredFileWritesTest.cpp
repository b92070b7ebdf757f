#include "DeferredFileWrites.h"

#include "TarReader.h"
#include "TestFiles.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// A step that waits for the test to let it go, so the test sees it pending.
struct HeldStep
{
    QSemaphore release;
    std::atomic<bool> ran{false};
};

TEST(DeferredFileWritesTest, WaitingSeesTheStepEndedAndItsOutcome)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("note.tonequill"));
    ASSERT_TRUE(writeBytes(file, "old"));
    struct Case
    {
        const char *label;
        bool succeeds;
    } cases[] = {{"finished", true}, {"failed", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        HeldStep held;
        DeferredFileWrites::start(file, [&held, &file, succeeds = c.succeeds] {
            held.release.acquire();
            if (succeeds)
                writeBytes(file, "new");
            held.ran = true;
            return succeeds;
        });
        EXPECT_TRUE(DeferredFileWrites::isPending(file));
        // Another file is not held up by this one.
        EXPECT_TRUE(DeferredFileWrites::waitFor(dir.filePath(QStringLiteral("other.tonequill"))));
        held.release.release();
        EXPECT_EQ(DeferredFileWrites::waitFor(file), c.succeeds);
        EXPECT_TRUE(held.ran);
        EXPECT_FALSE(DeferredFileWrites::isPending(file));
        // The outcome stays until the next step for the file starts.
        EXPECT_EQ(DeferredFileWrites::waitFor(file), c.succeeds);
    }
    EXPECT_EQ(readBytes(file), QByteArray("new"));
}

TEST(DeferredFileWritesTest, ReadersOfTheArchiveWaitForItsStep)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("note.tonequill"));
    ASSERT_TRUE(writeBytes(file, QByteArray(1024, '\0')));
    QFile open(file);
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    // Written in place through the open file's inode, as a save finishing its journal does.
    const QByteArray archive = tarMember("Note.xml", "<plist/>") + QByteArray(1024, '\0');
    HeldStep held;
    DeferredFileWrites::start(file, [&] {
        held.release.acquire();
        QFile out(file);
        const bool ok = out.open(QIODevice::ReadWrite) && out.write(archive) == archive.size();
        held.ran = true;
        return ok;
    });
    held.release.release();
    QString name;
    const std::optional<QByteArray> bytes = readFirstXmlMember(open, 1 << 20, &name, nullptr);
    EXPECT_TRUE(held.ran);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, QByteArray("<plist/>"));
    EXPECT_EQ(name, QStringLiteral("Note.xml"));
    DeferredFileWrites::waitForAll();
    EXPECT_FALSE(DeferredFileWrites::isPending(file));
}

} // namespace
