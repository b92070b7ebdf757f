// A web module that is missing, is no library, or is a library without our entry point is
// refused with a reason the user can act on; the program goes on without it.
#include "WebModule.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class WebModuleTest : public ::testing::Test
{
protected:
    void TearDown() override { WebModule::setSearchPathsForTesting({}); }
};

TEST_F(WebModuleTest, AModuleThatCannotBeUsedIsRefusedWithItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath(QStringLiteral("libtonequill_web.so"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library at all");
    file.close();
    const QString otherLibrary =
        QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
    ASSERT_TRUE(QFile::exists(otherLibrary)) << otherLibrary.toStdString();

    struct Case
    {
        const char *name;
        QString path;
        QString reasonHas;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("gone.so")), QStringLiteral("is not installed")},
        {"no library", broken, broken},
        {"no entry point", otherLibrary, QStringLiteral("not this build's web module")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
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

} // namespace
