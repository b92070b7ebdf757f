/*
 * Checks where the per-user folders lie, that asking for one creates it, and that failure is
 * reported as an empty path. Expected paths are built from the fixture's temporary home, and the
 * tests vary the environment, the files in the way and the user-dirs configuration before asking.
 */
#include "UserFolders.h"

#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Each test gets an empty home of its own; the per-user locations return to the program's after.
class UserFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    // Only builds the string to compare with, without asking UserFolders.
    QString support() const { return m_home.filePath(QStringLiteral("data/com.Quorvane.TonequillMac")); }

    TemporaryHome m_home;
};

} // namespace

TEST_F(UserFoldersTest, FoldersAreMadeUnderTheDataHome)
{
    // Shows the folder is absent beforehand, so the call below must be what makes it.
    EXPECT_FALSE(QFileInfo::exists(support()));
    EXPECT_EQ(UserFolders::supportFolder(), support());
    const QFileInfo info(support());
    ASSERT_TRUE(info.isDir());
    // Keeps just the group and other bits, which must all be clear: mode 0700 passes, while 0755
    // would leave read and execute bits.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());

    EXPECT_EQ(UserFolders::temporaryFilesFolder(), support() + QStringLiteral("/TemporaryFiles"));
    EXPECT_EQ(UserFolders::autosaveBackupsFolder(), support() + QStringLiteral("/AutosaveBackups"));
    EXPECT_TRUE(QFileInfo(support() + QStringLiteral("/TemporaryFiles")).isDir());
    EXPECT_TRUE(QFileInfo(support() + QStringLiteral("/AutosaveBackups")).isDir());

    // The history is a file the caller writes; asking for its path makes nothing.
    EXPECT_EQ(UserFolders::webHistoryPath(), support() + QStringLiteral("/WebHistory.xml"));
    EXPECT_FALSE(QFileInfo::exists(UserFolders::webHistoryPath()));

    // Existing folders are returned as they are.
    QFile marker(support() + QStringLiteral("/TemporaryFiles/keep"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_EQ(UserFolders::temporaryFilesFolder(), support() + QStringLiteral("/TemporaryFiles"));
    EXPECT_TRUE(marker.exists());
}

TEST_F(UserFoldersTest, UnsetOrRelativeDataHomeFallsBackToLocalShare)
{
    const QString fallback = m_home.filePath(QStringLiteral(".local/share/com.Quorvane.TonequillMac"));
    // The empty value stands for an unset variable; a relative one must be ignored, as it would
    // depend on the working directory.
    for (const QByteArray &value : {QByteArray(), QByteArray("relative/data")}) {
        SCOPED_TRACE(value.toStdString());
        if (value.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", value);
        EXPECT_EQ(UserFolders::supportFolder(), fallback);
        EXPECT_TRUE(QFileInfo(fallback).isDir());
    }
}

TEST_F(UserFoldersTest, AFileInTheWayIsAnError)
{
    // The parent has to exist before a plain file can take the support folder's place.
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("data"))));
    QFile blocker(support());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(UserFolders::supportFolder().isEmpty());
    // The failure must carry through: appending to the empty support path would give
    // "/TemporaryFiles", at the root of the file system.
    EXPECT_TRUE(UserFolders::temporaryFilesFolder().isEmpty());
    EXPECT_TRUE(UserFolders::webHistoryPath().isEmpty());
}

TEST_F(UserFoldersTest, DocumentsFolderFollowsTheUserDirsAndIsMade)
{
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("config"))));
    QFile dirs(m_home.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The value needs its quotes removed, $HOME expanded and the space kept.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n");
    dirs.close();

    const QString expected = m_home.filePath(QStringLiteral("My Papers"));
    EXPECT_EQ(UserFolders::documentsFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}
