// The web engine's libraries are loaded only when something needs them. The real program is
// launched in folders of its own while the dynamic loader reports every library it maps
// (LD_DEBUG=files): a plain note maps neither the web module nor the engine; a web note maps
// both, the module from next to the program with every symbol it needs found in the program
// (LD_BIND_NOW resolves them all as it loads), and the note's page is fetched. A module that is
// missing refuses the web note and the ePub book with a message while the application goes on.
#include "AppTestSupport.h"
#include "EpubTestBook.h"
#include "LoopbackHttpServer.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "WebModule.h"
#include "WebRefusal.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace AppTest;

namespace {

// A note file of the kind its extension names, holding the given property list.
bool writeNote(const QString &path, const QVariantMap &keys)
{
    QTemporaryDir work;
    return work.isValid() &&
           PropertyList::writeFile(work.filePath(QStringLiteral("5B7E2C1A-0D3F-4E6A-8C9B-1F2A3B4C5D6E.xml")),
                                   keys) &&
           TarLibrary::tarFolderTo(work.path(), path);
}

// What the loader's report of a launch says was mapped, in the program or any process it started.
struct Mapped
{
    bool module = false;
    bool engine = false;
};

Mapped mappedIn(const QString &loaderReport)
{
    Mapped mapped;
    for (const QStringView line : QStringView(loaderReport).split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("file=")))
            continue;
        mapped.module = mapped.module || line.contains(QLatin1String(TONEQUILL_WEB_MODULE_NAME));
        mapped.engine = mapped.engine || line.contains(QLatin1String("libQt6WebEngineCore.so"));
    }
    return mapped;
}

class AppWebModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makePrivateRoot();
        ASSERT_FALSE(root.isEmpty());
        privateEnvironment(root);
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    QString root;
};

TEST_F(AppWebModuleTest, APlainNoteLaunchMapsNeitherTheWebModuleNorTheEngine)
{
    const QString note = root + QStringLiteral("/home/Documents/Plain.tonequill");
    ASSERT_TRUE(writeNote(note, {{"fulltext", QStringLiteral("Cells divide.")}}));

    const Launch launch = launchProgram(root, 3000, {QStringLiteral("LD_DEBUG=files")}, {note});
    ASSERT_TRUE(launch.finished) << launch.errors.toStdString();
    EXPECT_EQ(launch.exitCode, 0);
    ASSERT_TRUE(launch.errors.contains(QLatin1String("file=libQt6Widgets.so")))
        << "the loader reported nothing: " << launch.errors.left(2000).toStdString();
    const Mapped mapped = mappedIn(launch.errors);
    EXPECT_FALSE(mapped.module) << "the web module was loaded for a plain note";
    EXPECT_FALSE(mapped.engine) << "the web engine was mapped for a plain note";
}

TEST_F(AppWebModuleTest, AWebNoteLoadsTheModuleAndItsEngineFetchesTheNotesPage)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/leaves", LoopbackHttpServer::page("Leaves", "<p>stomata</p>", 10));
    const QString note = root + QStringLiteral("/home/Documents/Browsing.linkery");
    const QVariantMap tab{{"backForwardsList", QVariantList{QVariantMap{{"url", server.url("/leaves")}}}},
                          {"listIndex", qint64(0)}};
    const QVariantMap webView{{"tabs", QVariantList{tab}}, {"currentTab", qint64(0)}};
    ASSERT_TRUE(writeNote(note, {{"fulltext", QStringLiteral("Leaves breathe.")}, {"webView", webView}}));

    const auto program = startProgram(
        root, 20000, {QStringLiteral("LD_DEBUG=files"), QStringLiteral("LD_BIND_NOW=1")}, {note});
    const bool fetched = QTest::qWaitFor([&] { return server.requestsFor("/leaves") > 0; }, 60000);
    const Launch launch = finishProgram(*program);
    ASSERT_TRUE(launch.finished) << launch.errors.right(4000).toStdString();
    EXPECT_EQ(launch.exitCode, 0);
    EXPECT_TRUE(fetched) << "the web note's page was never asked for";
    const Mapped mapped = mappedIn(launch.errors);
    EXPECT_TRUE(mapped.module) << "the web module was not loaded for a web note";
    EXPECT_TRUE(mapped.engine) << "the web engine was not mapped for a web note";
    EXPECT_FALSE(launch.errors.contains(QLatin1String("web module not loaded")))
        << launch.errors.toStdString();
    // The module's code finds the program's start-up settings made and leaves them.
    EXPECT_FALSE(launch.errors.contains(QLatin1String("must be set before QCoreApplication")))
        << launch.errors.toStdString();
}

using AppMissingWebModuleTest = AppFixture;

bool saysAPartIsMissing(const QStringList &messages)
{
    for (const QString &message : messages)
        if (message.contains(QStringLiteral("a part of Tonequill is missing or damaged")))
            return true;
    return false;
}

TEST_F(AppMissingWebModuleTest, AWebNoteAndABookAreRefusedWithAMessageAndOpenNotesStay)
{
    // This program links the module; only its first opening in the process can still be steered.
    if (WebModule::isLoaded())
        GTEST_SKIP() << "an earlier test of this process opened the web module";
    QTemporaryDir gone;
    ASSERT_TRUE(gone.isValid());
    WebModule::setSearchPathsForTesting({gone.filePath(QStringLiteral(TONEQUILL_WEB_MODULE_NAME))});
    const auto restore = qScopeGuard([] { WebModule::setSearchPathsForTesting({}); });
    Alerts alerts;

    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    ASSERT_NO_FATAL_FAILURE(expectWebNoteAndBookRefused(note, alerts, saysAPartIsMissing));
}

} // namespace
