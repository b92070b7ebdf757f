#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points the per-user locations at a temporary home for the test and restores them afterwards.
class UserFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    }

    void TearDown() override
    {
        for (const Saved &s : m_saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

    QString support() const { return m_home.filePath(QStringLiteral("data/com.Quorvane.TonequillMac")); }

    struct Saved
    {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QTemporaryDir m_home;
    QList<Saved> m_saved;
};

} // namespace

TEST_F(UserFoldersTest, FoldersAreMadeUnderTheDataHome)
{
    EXPECT_FALSE(QFileInfo::exists(support()));
    EXPECT_EQ(UserFolders::supportFolder(), support());
    const QFileInfo info(support());
    ASSERT_TRUE(info.isDir());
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
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("data"))));
    QFile blocker(support());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(UserFolders::supportFolder().isEmpty());
    EXPECT_TRUE(UserFolders::temporaryFilesFolder().isEmpty());
    EXPECT_TRUE(UserFolders::webHistoryPath().isEmpty());
}

TEST_F(UserFoldersTest, DocumentsFolderFollowsTheUserDirsAndIsMade)
{
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("config"))));
    QFile dirs(m_home.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n");
    dirs.close();

    const QString expected = m_home.filePath(QStringLiteral("My Papers"));
    EXPECT_EQ(UserFolders::documentsFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}
