#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "NoteWorkingFolder.h"
#include "UserFolders.h"

namespace {

bool writeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

} // namespace

// A missing imported file is looked for in the per-user folder only when the list names it by
// its pseudo-address; a web address that merely carries one in its query names nothing.
TEST(NoteWorkingFolderTest, OnlyPseudoAddressesAtTheStartNameFilesToRestore)
{
    const QString support = UserFolders::supportFolder();
    const QString elsewhere = QDir(support).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(writeFile(QDir(elsewhere).filePath(QStringLiteral("Wanted.pdf"))));
    ASSERT_TRUE(writeFile(QDir(elsewhere).filePath(QStringLiteral("Private.txt"))));
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    NoteWorkingFolder folder;
    folder.setPath(work.path());

    const QVariantList urlList{
        QVariantMap{{QStringLiteral("url"), QStringLiteral("localfile://Wanted.pdf")}},
        QVariantMap{
            {QStringLiteral("url"), QStringLiteral("https://example.org/?next=previewItem://Private.txt")}},
    };
    folder.restoreMissingFiles(
        {{QStringLiteral("universalView"), QVariantMap{{QStringLiteral("urlList"), urlList}}}});

    EXPECT_TRUE(QFileInfo::exists(QDir(work.path()).filePath(QStringLiteral("Wanted.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(work.path()).filePath(QStringLiteral("Private.txt"))));
}
