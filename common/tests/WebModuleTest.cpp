// A web module that is missing, is no library, or is a library without our entry point is
// refused with a reason the user can act on; the program goes on without it.
#include "WebModule.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class WebModuleTest : public ::testing::Test
{
protected:
    // The search paths are static state. Clearing them here, even after a failed assertion, keeps
    // one test's paths from reaching the next.
    void TearDown() override { WebModule::setSearchPathsForTesting({}); }
};

TEST_F(WebModuleTest, AModuleThatCannotBeUsedIsRefusedWithItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Has the name of a real module but holds plain text, so the file is found and it is the
    // loading that fails.
    const QString broken = dir.filePath(QStringLiteral("libtonequill_web.so"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library at all");
    file.close();
    // A genuine library that loads without trouble, which leaves the missing entry point as the
    // only ground for refusal.
    const QString otherLibrary =
        QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
    ASSERT_TRUE(QFile::exists(otherLibrary)) << otherLibrary.toStdString();

    struct Case
    {
        const char *name;
        QString path;
        // Text the reason must contain. For the file that is no library this is its path, so the
        // user learns which file is broken.
        QString reasonHas;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("gone.so")), QStringLiteral("is not installed")},
        {"no library", broken, broken},
        {"no entry point", otherLibrary, QStringLiteral("not this build's web module")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case; the refusal remembered for the previous path must not answer for
        // this one.
        WebModule::setSearchPathsForTesting({c.path});
        QString reason;
        EXPECT_EQ(WebModule::table(&reason), nullptr);
        EXPECT_FALSE(WebModule::isLoaded());
        EXPECT_TRUE(reason.contains(c.reasonHas)) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QStringLiteral("Installing Tonequill again"))) << reason.toStdString();
        // Asked again, the same answer, without trying again.
        QString again;
        EXPECT_EQ(WebModule::table(&again), nullptr);
        EXPECT_EQ(again, reason);
    }
}

TEST_F(WebModuleTest, OnlyAProgramOfTheBuildTreeLooksInTheBuildsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("build"));
    const QString elsewhere = dir.filePath(QStringLiteral("usr/bin"));
    // The folders are really created, except "gone", which one case needs to be absent.
    for (const char *folder : {"build/app", "build/common", "build-other", "usr/bin"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(folder)));
    const QString buildFolder = root + QStringLiteral("/app");
    const QString name = QStringLiteral("/libtonequill_web.so");

    // The build tree is the parent of the application's folder, so a program in build/common
    // counts as part of it. "build-other" shares the leading text of "build" without lying inside
    // it, which a plain comparison of string beginnings would get wrong.
    struct Case
    {
        const char *name;
        QString program;
        bool looksInBuild;
    } cases[] = {
        {"the application in the build", buildFolder, true},
        {"a test program of the build", root + QStringLiteral("/common"), true},
        {"a folder that only starts like the build's", dir.filePath(QStringLiteral("build-other")), false},
        {"an installed program", elsewhere, false},
        {"a folder that does not exist", dir.filePath(QStringLiteral("gone")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList paths = WebModule::searchPathsFor(c.program, buildFolder);
        ASSERT_FALSE(paths.isEmpty());
        // The program's own folder comes first for every program, even one whose folder does not
        // exist.
        EXPECT_EQ(paths.first(), c.program + name);
        EXPECT_EQ(paths.contains(buildFolder + name), c.looksInBuild) << paths.join(' ').toStdString();
        // removeDuplicates() returns how many entries it removed. For the application itself its
        // own folder and the build's are the same, so the path could easily be listed twice.
        QStringList once = paths;
        EXPECT_EQ(once.removeDuplicates(), 0) << paths.join(' ').toStdString();
    }
}

} // namespace
