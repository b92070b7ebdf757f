// Another machine's kept version of a note in a subject that Syncthing shares, while Syncthing is
// slow to say who wrote it: the application is launched on a container whose Syncthing interface
// (a stand-in on loopback) holds that answer. The version is listed at once under the name its file
// gives and opens without waiting; nothing is renamed on disk until Syncthing has answered, and then
// the listing and the file carry the machine Syncthing names.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ClassList.h"
#include "ClassTableView.h"
#include "CloudBackend.h"
#include "FakeSyncthingRest.h"
#include "NoteButton.h"
#include "PropertyList.h"
#include "SyncthingCloudBackend.h"
#include "TarLibrary.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>

using namespace AppTest;
using acceptance::click;
using acceptance::noteButtonNamed;
using acceptance::str;
using acceptance::subjectListWindow;
using acceptance::waitFor;

namespace {

// The file name says machine MFZWI3D, which this machine's configuration does not know; Syncthing's
// index says the version was written by another device, whose name only Syncthing gives.
const QString kConflictName = QStringLiteral("Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill");
const QString kNamedFromFile = QStringLiteral("Week 1 (MFZWI3D, 2026-12-14 10.15)");
const QString kNamedBySyncthing = QStringLiteral("Week 1 (Office Desk, 2026-12-14 10.15)");
const QByteArray kWriterId = "DESKQ2B-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG";
// The child launch writes it once it has listed and opened the version; the parent then lets
// Syncthing answer.
const QString kListedMarker = QStringLiteral("/kept-version-listed");

// A note holding `text`, its file dated `saved` (Syncthing keeps a version's saving time there).
bool writeNote(const QString &path, const QString &text, const QDateTime &saved)
{
    QTemporaryDir work;
    const QVariantMap list{{"fulltext", text},
                           {"myCreationDate", QDateTime(QDate(2026, 12, 1), QTime(9, 0))}};
    if (!work.isValid() ||
        !PropertyList::writeFile(work.filePath("3C1F0A2B-6E4D-4B8A-9F1E-7D2C5B0A8E64.xml"), list) ||
        !TarLibrary::tarFolderTo(work.path(), path))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(saved, QFileDevice::FileModificationTime);
}

QStringList listedNames()
{
    QStringList names;
    const QWidget *popover = subjectList().popover();
    for (NoteButton *button : popover ? popover->findChildren<NoteButton *>() : QList<NoteButton *>())
        names << button->displayName();
    names.sort();
    return names;
}

} // namespace

TEST(AppKeptVersionTest, AKeptVersionIsListedAtOnceAndTakesTheNameSyncthingGivesWhenItAnswers)
{
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto removeRoot = qScopeGuard([&] { QDir(root).removeRecursively(); });
    privateEnvironment(root);
    const QString container = root + QStringLiteral("/shared");
    const QString subject = container + QStringLiteral("/Biology.syllabind");
    ASSERT_TRUE(QDir().mkpath(subject));
    const QDateTime saved(QDate(2026, 12, 14), QTime(10, 15));
    ASSERT_TRUE(writeNote(subject + QStringLiteral("/Week 1.tonequill"), QStringLiteral("Mine."), saved));
    ASSERT_TRUE(writeNote(subject + QLatin1Char('/') + kConflictName, QStringLiteral("Theirs."), saved));

    FakeSyncthingRest syncthing(R"({"progress":[],"queued":[],"rest":[],"page":1,"perpage":500})");
    syncthing.answer("/rest/db/file",
                     R"({"global":{"modifiedBy":")" + kWriterId.left(7) + R"(","size":10240},"local":{}})");
    syncthing.answer("/rest/config/devices", R"([{"deviceID":")" + kWriterId + R"(","name":"Office Desk"}])");
    syncthing.hold("/rest/db/file");
    const quint16 port = syncthing.start();

    // The user's Syncthing shares the container; its interface is reached at the address and with
    // the key the user defaults give.
    ASSERT_TRUE(writeBytes(root + QStringLiteral("/state/syncthing/config.xml"),
                           "<configuration><folder id=\"notes\" path=\"" + container.toUtf8() +
                               "\"></folder><gui><address>127.0.0.1:1</address><apikey>old</apikey></gui>"
                               "</configuration>"));
    {
        QSettings defaults(root + QStringLiteral("/config/Quorvane/Tonequill.ini"), QSettings::IniFormat);
        defaults.setValue(QString::fromLatin1(CloudBackend::ContainerFolderKey), container);
        defaults.setValue(QString::fromLatin1(SyncthingCloudBackend::AddressKey),
                          QStringLiteral("127.0.0.1:%1").arg(port));
        defaults.setValue(QString::fromLatin1(SyncthingCloudBackend::APIKeyKey), QStringLiteral("key"));
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(RootVariable), root);
    environment.insert(QStringLiteral("TQ_ACCEPTANCE_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TQ_KEPT_SUBJECT"), QFileInfo(subject).canonicalFilePath());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=AppKeptVersionTest.DISABLED_ListedAndOpenedBeforeSyncthingAnswers"),
         QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Syncthing answers once the child has listed and opened the version, and only after the
    // application's first request has run out of time and been made again, as with a busy Syncthing.
    const auto fileRequests = [&] {
        const QList<QByteArray> heads = syncthing.heads();
        return std::count_if(heads.cbegin(), heads.cend(),
                             [](const QByteArray &head) { return head.startsWith("GET /rest/db/file?"); });
    };
    bool released = false;
    const bool finished = waitFor(
        [&] {
            if (!released && QFile::exists(root + kListedMarker) && fileRequests() >= 2) {
                syncthing.release();
                released = true;
            }
            return child.state() == QProcess::NotRunning;
        },
        180000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << str(output);
    EXPECT_TRUE(released) << "the version was never listed";

    // On disk the version carries the name Syncthing gave, and never took the one from its file name.
    const QStringList files = QDir(subject).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({kNamedBySyncthing + QStringLiteral(".tonequill"), "Week 1.tonequill"}))
        << str(files.join(" | "));
}

// The launch on the prepared folders; Syncthing holds who wrote the kept version.
TEST(AppKeptVersionTest, DISABLED_ListedAndOpenedBeforeSyncthingAnswers)
{
    ASSERT_NE(dynamic_cast<SyncthingCloudBackend *>(&CloudBackend::current()), nullptr)
        << "main() did not use Syncthing for the shared container";
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }));
    // The shared subject's row in the subject list, clicked as a user does.
    ClassList::theClassList().reload();
    const QString subject = qEnvironmentVariable("TQ_KEPT_SUBJECT");
    const int row = ClassList::theClassList().indexOfClassPath(subject);
    ASSERT_GE(row, 0) << "the shared subject is not in the subject list";
    ClassTableView *table = subjectList().classTable();
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() > row; }));
    click(table->viewport(), table->visualRect(table->model()->index(row, 0)).center());
    ASSERT_TRUE(waitFor([] { return subjectList().popover() && subjectList().popover()->isVisible(); }))
        << "the shared subject's pane did not show";

    // Listed at once under the machine its file name gives.
    ASSERT_TRUE(waitFor([] { return listedNames().contains(kNamedFromFile); }, 60000))
        << str(listedNames().join(" | "));
    // The application goes on while Syncthing is silent: the version opens as a note, under the
    // name of its own file, which stays as it is.
    NoteButton *button = noteButtonNamed(subjectList().popover(), kNamedFromFile);
    ASSERT_NE(button, nullptr);
    click(button);
    KVQNoteWindow *window = acceptance::waitForNoteWindow(1, 10000);
    ASSERT_NE(window, nullptr) << "the kept version did not open while Syncthing was silent";
    EXPECT_EQ(window->note()->plainText().trimmed(), QStringLiteral("Theirs."));
    const QString conflictPath = subject + QLatin1Char('/') + kConflictName;
    EXPECT_TRUE(QFile::exists(conflictPath)) << "renamed before Syncthing said who wrote it";
    EXPECT_FALSE(QFile::exists(subject + QLatin1Char('/') + kNamedFromFile + QStringLiteral(".tonequill")));
    EXPECT_TRUE(listedNames().contains(kNamedFromFile)) << str(listedNames().join(" | "));

    ASSERT_TRUE(writeBytes(privateRoot() + kListedMarker, "listed"));
    // Syncthing answers: the listing, the file and the open note take the machine it names.
    EXPECT_TRUE(waitFor([] { return listedNames().contains(kNamedBySyncthing); }, 60000))
        << str(listedNames().join(" | "));
    const QString named = subject + QLatin1Char('/') + kNamedBySyncthing + QStringLiteral(".tonequill");
    EXPECT_TRUE(waitFor([&] { return QFile::exists(named) && !QFile::exists(conflictPath); }, 60000));
    EXPECT_TRUE(waitFor([&] { return window->note()->fileURL().toLocalFile() == named; }))
        << str(window->note()->fileURL().toLocalFile());
    EXPECT_FALSE(listedNames().contains(kNamedFromFile)) << str(listedNames().join(" | "));

    window->note()->close();
    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("terminate:")));
}
