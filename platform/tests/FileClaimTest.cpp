/*
 * Checks that giving a file or folder a name leaves alone whatever already has that name, and that
 * a free name is really taken. The first test is a table: each row puts something at a fresh
 * target, tries one operation on it and expects Taken, with target and sources unchanged. The
 * second test runs the operations on free names in one folder, where later steps use what earlier
 * ones made. Failed is kept apart from Taken, for a name that cannot be made for another reason.
 */
#include "FileClaim.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Result = FileClaim::Result;

// Every operation on a name that something already has: the answer is Taken and what is there
// stays as it was (a plain rename would replace the file, and the empty folder).
TEST(FileClaimTest, ATakenNameIsNeverReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("source");
    ASSERT_TRUE(writeBytes(source, "mine"));
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));

    struct Case
    {
        const char *name;
        std::function<void(const QString &)> make; // what has the name first
        std::function<Result(const QString &)> claim;
    };
    // ASSERT_TRUE leaves only the function it stands in, so a failed setup is reported but the row
    // still goes on.
    const auto file = [](const QString &path) { ASSERT_TRUE(writeBytes(path, "other")); };
    const auto emptyFolder = [](const QString &path) { ASSERT_TRUE(QDir().mkdir(path)); };
    // The link's target does not exist. QFile::exists follows links and would call this name free,
    // so a check of that kind is not enough to find it taken.
    const auto danglingLink = [&](const QString &path) {
        ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), path));
    };
    const Case cases[] = {
        {"create over a file", file, [](const QString &to) { return FileClaim::createEmptyFile(to); }},
        {"create over a dangling link", danglingLink,
         [](const QString &to) { return FileClaim::createEmptyFile(to); }},
        {"folder over a folder", emptyFolder, [](const QString &to) { return FileClaim::makeFolder(to); }},
        {"rename over a file", file,
         [&](const QString &to) { return FileClaim::renameNoReplace(source, to); }},
        {"rename a folder over an empty folder", emptyFolder,
         [&](const QString &to) { return FileClaim::renameNoReplace(folder, to); }},
        {"link over a file", file, [&](const QString &to) { return FileClaim::linkNoReplace(source, to); }},
        {"copy over a file", file, [&](const QString &to) { return FileClaim::copyFile(source, to); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own name, taken1, taken2 and so on, so no row meets what an earlier
        // one left.
        const QString target = dir.filePath(QStringLiteral("taken%1").arg(++n));
        c.make(target);
        const QFileInfo before(target);
        EXPECT_EQ(c.claim(target), Result::Taken);
        const QFileInfo after(target);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        // Only rows that made a plain file have bytes to compare; folders and the link are checked
        // by their kind.
        if (before.isFile() && !before.isSymLink()) {
            EXPECT_EQ(readBytes(target), "other");
        }
        // All rows share this source and folder, so a row that moved either one would spoil the
        // rows after it.
        EXPECT_EQ(readBytes(source), "mine");
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // No half copy is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST(FileClaimTest, AFreeNameIsTaken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("source");
    ASSERT_TRUE(writeBytes(source, "mine"));

    ASSERT_EQ(FileClaim::createEmptyFile(dir.filePath("empty")), Result::Done);
    EXPECT_EQ(QFileInfo(dir.filePath("empty")).size(), 0);
    ASSERT_EQ(FileClaim::makeFolder(dir.filePath("folder")), Result::Done);
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());

    ASSERT_EQ(FileClaim::copyFile(source, dir.filePath("copy")), Result::Done);
    EXPECT_EQ(readBytes(dir.filePath("copy")), "mine");
    EXPECT_EQ(readBytes(source), "mine");
    ASSERT_EQ(FileClaim::linkNoReplace(source, dir.filePath("link")), Result::Done);
    // Has to be read before the rename below takes the source's name away.
    EXPECT_EQ(readBytes(dir.filePath("link")), "mine");
    ASSERT_EQ(FileClaim::renameNoReplace(source, dir.filePath("moved")), Result::Done);
    EXPECT_EQ(readBytes(dir.filePath("moved")), "mine");
    EXPECT_FALSE(QFileInfo::exists(source));
    ASSERT_EQ(FileClaim::renameNoReplace(dir.filePath("folder"), dir.filePath("folder2")), Result::Done);
    EXPECT_TRUE(QFileInfo(dir.filePath("folder2")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());

    // A name that cannot be made for another reason says so.
    QString why;
    // The parent folder does not exist, so nothing has the name and the answer must not be Taken.
    EXPECT_EQ(FileClaim::createEmptyFile(dir.filePath("missing/x"), &why), Result::Failed);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(FileClaim::copyFile(dir.filePath("absent"), dir.filePath("y"), &why), Result::Failed);
    // The copy fails for want of a source, and it must not leave an empty target that would make
    // the name taken for the next try.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("y")));
}

} // namespace
