/*
 * Checks how a backend reports the download and conflict state of files in a folder that Syncthing
 * shares, using real files in temporary directories and a scripted REST server on this machine.
 * Most tests follow one path: start the fake server to learn its port, write a config.xml that
 * names that port and the shared folder, build the backend from both, then compare its answers
 * with the files and the scripted replies. Replies arrive in the background, so tests poll with
 * QTest::qWaitFor, which also runs the event loop that timers and notifications need. The first
 * tests need no server and check configuration parsing, address rules and conflict file names
 * directly.
 */
#include "SyncthingCloudBackend.h"
#include "FakeSyncthingRest.h"
#include "SyncthingConfig.h"
#include "SyncthingRest.h"
#include "TestFiles.h"

#include "NotificationCenter.h"

#include <QDir>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The first seven-character group is the short ID that conflict file names carry. With the names
// given in configXml, AAAAAAA stands for Desk and MFZWI3D for Laptop.
const char kDeviceA[] = "AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH";
const char kDeviceB[] = "MFZWI3D-BONSGYC-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH";

// A Syncthing configuration as the program writes it, sharing `folder` (and a folder inside it).
QByteArray configXml(const QString &folder, const QString &address, const QString &nestedFolder = QString())
{
    // Paths and the address are inserted without XML escaping, so callers must pass text free of
    // characters such as & and <, or the result is not well formed.
    QByteArray xml = "<configuration version=\"36\">\n";
    xml += "  <folder id=\"notes\" label=\"Notes\" path=\"" + folder.toUtf8() + "\" type=\"sendreceive\">\n";
    // This device element is a folder member: it has no name attribute, and it comes before the
    // top-level device elements that carry the names.
    xml += QByteArray("    <device id=\"") + kDeviceB + "\" introducedBy=\"\"></device>\n  </folder>\n";
    // Written after the folder that encloses it, so a lookup that took the first match in file
    // order would answer "notes" for a path inside the inner folder.
    if (!nestedFolder.isEmpty())
        xml += "  <folder id=\"inner\" path=\"" + nestedFolder.toUtf8() + "\"></folder>\n";
    xml +=
        QByteArray("  <device id=\"") + kDeviceA + "\" name=\"Desk\"><address>dynamic</address></device>\n";
    xml += QByteArray("  <device id=\"") + kDeviceB + "\" name=\"Laptop\"></device>\n";
    // The key begins with an unusual word so that tests can search log lines for "s3cret" and find
    // even part of it.
    xml += "  <gui enabled=\"true\" tls=\"false\">\n    <address>" + address.toUtf8() +
           "</address>\n    <apikey>s3cret-key</apikey>\n  </gui>\n</configuration>\n";
    return xml;
}

// A port nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. It has to be read before close(), because
    // serverPort() returns 0 once the server stops listening. Connections to it are then refused,
    // provided no other process takes the port in the meantime.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Every log line written while it lives.
struct LogCapture
{
    // The list is static because Qt's message handler is a plain function pointer, so the lambda
    // installed below cannot capture an instance. All instances share this list, so only one
    // should live at a time.
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    LogCapture()
    {
        // The list outlives each instance, so lines left by an earlier test have to be dropped
        // before the handler goes in.
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { lines() << text; });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // The handler that was active before, put back by the destructor. Until then messages are only
    // collected and are not passed on to it.
    QtMessageHandler m_previous;
};

// Requests whose first line starts with `start`.
int countOf(const QList<QByteArray> &heads, const QByteArray &start)
{
    // Each head is a request line followed by its headers, so a prefix can pin the method and
    // path. A prefix that ends in a space also pins the end of the query, since a space follows
    // the target in a request line.
    return int(std::count_if(heads.cbegin(), heads.cend(),
                             [&](const QByteArray &h) { return h.startsWith(start); }));
}

// Qt sets file times only on an open file. ReadWrite keeps the existing content, where WriteOnly
// would empty it, but it also creates a missing file, so a mistyped path gives a new empty file
// and not a failure. False means the open or the time change failed.
bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// A temporary directory holding a shared folder with one note and, beside it, Syncthing's
// configuration. The accessors only compute paths, and nothing is on disk until make() has run.
// Everything is deleted with the object, so it has to outlive the backend built on it.
struct Container
{
    QTemporaryDir dir;
    QString root() const { return dir.filePath(QStringLiteral("Shared")); }
    QString note() const { return root() + QStringLiteral("/Documents/Biology.syllabind/Week 1.tonequill"); }
    QString config() const { return dir.filePath(QStringLiteral("syncthing/config.xml")); }
    // The address goes into the configuration, so the server's port must be known before this
    // call. No folder is created here first: writeBytes has to create the missing parents. The
    // chain stops at the first failure, so a false result may leave the note written without a
    // configuration.
    bool make(const QString &address)
    {
        return dir.isValid() && writeBytes(note(), "note") &&
               writeBytes(config(), configXml(root(), address));
    }
};

} // namespace

// Parsing comes first, then folder lookup, then building a backend. The damaged files come last
// because they overwrite the same config.xml that the earlier steps read.
TEST(SyncthingCloudBackendTest, ReadsTheConfigurationAndFindsTheSharingFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shared = dir.filePath("Sync");
    QDir().mkpath(shared + "/Inner");
    const QString path = dir.filePath("config.xml");
    ASSERT_TRUE(writeBytes(path, configXml(shared, "127.0.0.1:8384", shared + "/Inner")));

    const std::optional<SyncthingConfig> config = SyncthingConfig::read(path);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->guiAddress, "127.0.0.1:8384");
    EXPECT_EQ(config->apiKey, "s3cret-key");
    EXPECT_FALSE(config->guiTls);
    // Devices listed inside a folder are members, not the device list.
    EXPECT_EQ(config->deviceNames.size(), 2);
    // Looked up by the first group of the full device ID, which is what a conflict file name
    // supplies. An unknown group gives an empty name.
    EXPECT_EQ(config->deviceNameForShortId("MFZWI3D"), "Laptop");
    EXPECT_EQ(config->deviceNameForShortId("ZZZZZZZ"), "");

    ASSERT_NE(config->folderHolding(shared), nullptr);
    // Nothing exists at this path, so the lookup goes by the path text and not by what is on disk.
    EXPECT_EQ(config->folderHolding(shared + "/Notes/x")->id, "notes");
    EXPECT_EQ(config->folderHolding(shared + "/Inner/x")->id, "inner"); // the deepest one
    // "SyncOther" starts with the same letters as the shared "Sync", so a plain text prefix test
    // would wrongly match it. The comparison has to stop at a path separator.
    EXPECT_EQ(config->folderHolding(dir.filePath("SyncOther")), nullptr);

    // The container is installed only where Syncthing shares it.
    EXPECT_NE(SyncthingCloudBackend::forContainer(shared + "/Notes", path), nullptr);
    // No folder in the configuration covers this path, so the caller gets a null pointer and not a
    // backend without a folder.
    EXPECT_EQ(SyncthingCloudBackend::forContainer(dir.filePath("Elsewhere"), path), nullptr);

    // Two kinds of bad input: this one breaks off inside a tag and is not well formed, the next is
    // well formed but has the wrong root element. Both must read as no configuration, and then no
    // backend is built even for the folder that was shared before.
    ASSERT_TRUE(writeBytes(path, "<configuration><folder id="));
    EXPECT_FALSE(SyncthingConfig::read(path).has_value());
    ASSERT_TRUE(writeBytes(path, "<html></html>"));
    EXPECT_FALSE(SyncthingConfig::read(path).has_value());
    EXPECT_EQ(SyncthingCloudBackend::forContainer(shared, path), nullptr);
}

TEST(SyncthingCloudBackendTest, FindsTheUsersConfigurationInStateThenConfigFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Environment variables belong to the whole process, so the old values are kept here and
    // written back at the end for the tests that run later.
    const QByteArray oldState = qgetenv("XDG_STATE_HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Pointing both variables into the temporary directory keeps a real Syncthing configuration on
    // the machine out of the result.
    qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    // Neither file exists yet, so the path is empty. The lookup names only a file it found, not
    // the place where one would belong.
    EXPECT_EQ(SyncthingConfig::userConfigPath(), "");
    ASSERT_TRUE(writeBytes(dir.filePath("config/syncthing/config.xml"), configXml("/x", "127.0.0.1:1")));
    EXPECT_EQ(SyncthingConfig::userConfigPath(), dir.filePath("config/syncthing/config.xml"));
    ASSERT_TRUE(writeBytes(dir.filePath("state/syncthing/config.xml"), configXml("/x", "127.0.0.1:1")));
    // Both files exist by now, so this shows that the state folder wins and not merely that it is
    // searched.
    EXPECT_EQ(SyncthingConfig::userConfigPath(), dir.filePath("state/syncthing/config.xml"));
    qputenv("XDG_STATE_HOME", oldState);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// An address is usable when it names this machine and carries a port. The API key travels with
// every request, so a LAN address or a foreign host name must be refused. A socket path, a missing
// port and an empty address are refused as well.
TEST(SyncthingCloudBackendTest, TalksOnlyToThisMachine)
{
    struct Case
    {
        const char *address;
        bool usable;
        const char *host;
    };
    const Case cases[] = {
        {"127.0.0.1:8384", true, "127.0.0.1"},
        {"localhost:8384", true, "127.0.0.1"},
        {"0.0.0.0:8384", true, "127.0.0.1"}, // listening everywhere: reached through loopback
        {"[::1]:8384", true, "::1"},
        {"http://127.0.0.2:9000", true, "127.0.0.2"},
        {"192.168.1.10:8384", false, ""},
        {"example.org:8384", false, ""},
        {"/run/syncthing.sock", false, ""},
        {"127.0.0.1", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        // Adds the row's address to a failure message; without it a failing line would not tell
        // which row it was.
        SCOPED_TRACE(c.address);
        const SyncthingRest rest(QString::fromLatin1(c.address), "k");
        EXPECT_EQ(rest.isUsable(), c.usable);
        if (c.usable) {
            EXPECT_EQ(rest.host(), QString::fromLatin1(c.host));
        }
    }
}

TEST(SyncthingCloudBackendTest, ConflictCopyNames)
{
    struct Case
    {
        // A null item marks a name that must not parse as a conflict copy; an empty device marks a
        // copy whose name carries no device.
        const char *name, *item, *when, *device;
    };
    // The marker sits between the base name and the last extension, and removing it gives the
    // item's name: "a.tar" plus ".gz" gives "a.tar.gz", and README, with no extension, stays
    // README. The last three rows fail because there is no marker, the date and time are
    // incomplete, or nothing stands before the marker to name an item.
    const Case cases[] = {
        {"Week 1.sync-conflict-20261214-214005-MFZWI3D.tonequill", "Week 1.tonequill", "2026-12-14T21:40:05",
         "MFZWI3D"},
        {"Week 1.sync-conflict-20261214-214005.tonequill", "Week 1.tonequill", "2026-12-14T21:40:05", ""},
        {"README.sync-conflict-20200101-000000-AAAAAAA", "README", "2020-01-01T00:00:00", "AAAAAAA"},
        {"a.tar.sync-conflict-20200101-000000-AAAAAAA.gz", "a.tar.gz", "2020-01-01T00:00:00", "AAAAAAA"},
        {"Week 1.tonequill", nullptr, nullptr, nullptr},
        {"Week 1.sync-conflict-2026-MFZWI3D.tonequill", nullptr, nullptr, nullptr},
        {".sync-conflict-20261214-214005-MFZWI3D.tonequill", nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString item, device;
        QDateTime when;
        const bool parsed =
            SyncthingCloudBackend::parseConflictName(QString::fromUtf8(c.name), &item, &when, &device);
        ASSERT_EQ(parsed, c.item != nullptr);
        if (!parsed)
            continue;
        EXPECT_EQ(item, QString::fromUtf8(c.item));
        // The ISO text has no zone, so Qt reads it as local time. The stamp in the file name
        // therefore has to be taken as local time too, or the two would be different instants.
        EXPECT_EQ(when, QDateTime::fromString(QString::fromLatin1(c.when), Qt::ISODate));
        EXPECT_EQ(device, QString::fromLatin1(c.device));
    }
}

TEST(SyncthingCloudBackendTest, WithoutSyncthingFilesOnDiskStillTellOfDownloadsAndConflicts)
{
    Container c;
    // With nothing listening on the port no request can succeed, so every answer below has to come
    // from the files on disk.
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(closedPort())));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);
    EXPECT_FALSE(backend->isAnswering());

    // The return value answers the question; ok tells separately whether a status could be found
    // at all. That is how a plain "no" differs from an item that could not be read.
    bool ok = false;
    EXPECT_TRUE(backend->isDownloaded(c.note(), &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(backend->isDownloading(c.note(), &ok));
    EXPECT_FALSE(backend->hasUnresolvedConflicts(c.note(), &ok));

    // Syncthing writes a newer version to a temporary file beside the item, then renames it.
    const QString folder = QFileInfo(c.note()).absolutePath();
    // The temporary name is built from the item's full name in one of two forms: ".syncthing."
    // before it and ".tmp" after it here, "~syncthing~" in place of the first part further down.
    ASSERT_TRUE(writeBytes(folder + "/.syncthing.Week 1.tonequill.tmp", "part"));
    EXPECT_TRUE(backend->isDownloading(c.note(), &ok));
    // The old note is still on disk and readable, yet it does not count as downloaded while a
    // newer version is being written beside it.
    EXPECT_FALSE(backend->isDownloaded(c.note(), &ok));
    EXPECT_TRUE(ok);
    // An item that is not here yet but arriving reads as downloading, not as unreadable.
    ASSERT_TRUE(writeBytes(folder + "/~syncthing~New.tonequill.tmp", "part"));
    EXPECT_TRUE(backend->isDownloading(folder + "/New.tonequill", &ok));
    EXPECT_TRUE(ok);
    QFile::remove(folder + "/.syncthing.Week 1.tonequill.tmp");
    // The temporary file of New.tonequill is still in the folder, so this also shows that one
    // item's transfer does not affect its neighbour.
    EXPECT_TRUE(backend->isDownloaded(c.note(), &ok));

    // Two kept versions, named for the machines that saved them, newest first; a copy of another
    // note is not one of them.
    ASSERT_TRUE(writeBytes(folder + "/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill", "b"));
    ASSERT_TRUE(writeBytes(folder + "/Week 1.sync-conflict-20261214-201500-AAAAAAA.tonequill", "a"));
    ASSERT_TRUE(writeBytes(folder + "/Week 2.sync-conflict-20261214-201500-AAAAAAA.tonequill", "x"));
    // Each machine's save time is kept as the file's modification time.
    ASSERT_TRUE(setModified(folder + "/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill",
                            QDateTime(QDate(2026, 12, 14), QTime(10, 14))));
    // Both modification times are one minute earlier than the stamps in the names, 20:14 against
    // 20:15 here, so the check of the saved time below can tell which of the two was used.
    ASSERT_TRUE(setModified(folder + "/Week 1.sync-conflict-20261214-201500-AAAAAAA.tonequill",
                            QDateTime(QDate(2026, 12, 14), QTime(20, 14))));
    EXPECT_TRUE(backend->hasUnresolvedConflicts(c.note(), &ok));
    const QList<CloudBackend::ConflictVersion> versions = backend->conflictVersionsOfItem(c.note());
    ASSERT_EQ(versions.size(), 2);
    // Newest first: the copy from 20:14 carries AAAAAAA, which is Desk, and the one from 10:14
    // carries MFZWI3D, which is Laptop.
    EXPECT_EQ(versions[0].machine, "Desk");
    EXPECT_EQ(versions[1].machine, "Laptop");
    EXPECT_EQ(versions[1].path, folder + "/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill");
    EXPECT_EQ(versions[1].itemPath, c.note());
    EXPECT_EQ(versions[1].saved, QDateTime(QDate(2026, 12, 14), QTime(10, 14)));
    // The reverse lookup: from the path of a copy back to its item. The item's own path has no
    // marker and gives no version.
    const auto version = backend->conflictVersionAtPath(versions[1].path);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->itemPath, c.note());
    EXPECT_FALSE(backend->conflictVersionAtPath(c.note()).has_value());
    // Outside the container nothing is a kept version.
    QTemporaryDir outside;
    ASSERT_TRUE(writeBytes(outside.filePath("N.sync-conflict-20261214-101500-MFZWI3D.tonequill"), "x"));
    EXPECT_FALSE(backend->conflictVersionAtPath(
        outside.filePath("N.sync-conflict-20261214-101500-MFZWI3D.tonequill")));
    // Syncthing keeps everything local.
    EXPECT_FALSE(backend->evictUbiquitousItem(c.note()));
}

TEST(SyncthingCloudBackendTest, ItemsSyncthingStillNeedsAreDownloading)
{
    // Installed before the backend is built, so that lines logged during construction are checked
    // for the key as well.
    LogCapture log;
    FakeSyncthingRest rest(
        R"({"progress":[{"name":"Documents/Biology.syllabind/Week 1.tonequill"}],"queued":[],
                      "rest":[{"name":"Documents/Biology.syllabind/Week 2.tonequill"}],"page":1,"perpage":100})");
    const quint16 port = rest.start();
    Container c;
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(port)));
    // The three notes cover the combinations: Week 1 is on disk and listed as needed, Week 2 is
    // listed but absent, and Week 3 is on disk and not listed.
    const QString week2 = QFileInfo(c.note()).absolutePath() + "/Week 2.tonequill";
    const QString week3 = QFileInfo(c.note()).absolutePath() + "/Week 3.tonequill";
    ASSERT_TRUE(writeBytes(week3, "local"));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);

    // The list is fetched in the background. Asked before it arrives, the backend would judge by
    // the files alone and call Week 1 downloaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->isAnswering(); }));
    bool ok = false;
    EXPECT_TRUE(backend->isDownloading(c.note(), &ok));
    EXPECT_FALSE(backend->isDownloaded(c.note(), &ok));
    EXPECT_TRUE(backend->isDownloading(week2, &ok));
    EXPECT_TRUE(ok) << "an item on its way has a status even before it is here";
    EXPECT_TRUE(backend->isDownloaded(week3, &ok));
    // Asking for a download becomes a request to move the file forward in Syncthing's queue. The
    // path is relative to the shared folder and sent as one query value, so "/" becomes %2F and a
    // space becomes %20.
    EXPECT_TRUE(backend->startDownloadingUbiquitousItem(week2));
    const QByteArray prio =
        "POST /rest/db/prio?folder=notes&file=Documents%2FBiology.syllabind%2FWeek%202.tonequill";
    ASSERT_TRUE(QTest::qWaitFor([&] { return countOf(rest.heads(), prio) == 1; }));

    // The key went in the header and the path asked for the container's folder; the lookups
    // were answered from the list (renewed at most once a second), not a request each.
    const QList<QByteArray> heads = rest.heads();
    EXPECT_TRUE(heads[0].startsWith("GET /rest/db/need?")) << heads[0].constData();
    EXPECT_TRUE(heads[0].contains("folder=notes"));
    EXPECT_TRUE(heads[0].contains("\r\nX-API-Key: s3cret-key\r\n"));
    // One request is the POST above, and all the others must be for the needed list. The sum is
    // used in place of a fixed number because the list may have been renewed while the test ran.
    EXPECT_EQ(countOf(heads, "GET /rest/db/need?") + 1, heads.size());
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

TEST(SyncthingCloudBackendTest, TheNeededListIsAskedPageByPage)
{
    // A folder with more items to fetch than one page holds: the last of them is on page 2.
    QByteArray full = R"({"progress":[],"queued":[],"rest":[)";
    // Names n0 to n499 make exactly 500 entries, the same as perpage. A page this full cannot show
    // that it is the last, so the backend has to ask for page 2.
    for (int i = 0; i < 500; ++i)
        full += (i ? "," : "") + QByteArray(R"({"name":"Documents/Other/n)") + QByteArray::number(i) +
                R"(.tonequill"})";
    full += R"(],"page":1,"perpage":500})";
    // The general reply, for requests that match neither answer below. It would serve page 3 if
    // that were asked.
    FakeSyncthingRest rest(R"({"progress":[],"queued":[],"rest":[],"page":3,"perpage":500})");
    // The "&" closes the number, so this text does not also occur in a request for page=10.
    rest.answer("page=1&", full);
    rest.answer("page=2&",
                R"({"progress":[],"queued":[{"name":"Documents/Biology.syllabind/Week 1.tonequill"}],
                              "rest":[],"page":2,"perpage":500})");
    const quint16 port = rest.start();
    Container c;
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(port)));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->isAnswering(); }));
    bool ok = false;
    EXPECT_TRUE(backend->isDownloading(c.note(), &ok)) << "an item on the second page is still arriving";
    EXPECT_TRUE(backend->isDownloading(c.root() + "/Documents/Other/n499.tonequill", &ok));
    const QList<QByteArray> heads = rest.heads();
    ASSERT_GE(heads.size(), 2);
    // The remainder keeps the index in range. With exactly two requests, 2 % 2 is 0 and page 1 is
    // looked at again, which passes; with more, the third request is checked, and it may be page 1
    // of a renewal but not page 3.
    EXPECT_FALSE(heads[2 % heads.size()].contains("page=3&")) << "a page that is not full is the last one";
    for (int page = 0; page < 2; ++page) {
        // Only the request line is compared, up to the first line break. The space after 500 in
        // the expected text makes sure that no further parameter follows.
        const QByteArray line = heads[page].left(heads[page].indexOf("\r\n"));
        EXPECT_TRUE(line.startsWith("GET /rest/db/need?folder=notes&page=" + QByteArray::number(page + 1) +
                                    "&perpage=500 "))
            << line.constData();
    }
}

TEST(SyncthingCloudBackendTest, HowMuchOfAnItemHasComeIsItsTemporaryFileAgainstItsSize)
{
    FakeSyncthingRest rest(R"({"progress":[],"queued":[],"rest":[],"page":1,"perpage":500})");
    rest.answer("/rest/db/file?", R"({"global":{"name":"Week 1.tonequill","size":16384},"local":{}})");
    const quint16 port = rest.start();
    Container c;
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(port)));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);

    // Without a temporary file there is no percentage at all, which is different from 0 percent.
    EXPECT_FALSE(backend->percentDownloaded(c.note())) << "nothing is being written";
    const QString temporary = SyncthingCloudBackend::temporaryPathsForItem(c.note()).first();
    ASSERT_TRUE(writeBytes(temporary, QByteArray(4096, 'x')));
    // The size is asked in the background; the window's next look finds it.
    std::optional<double> percent;
    // The first calls may come back empty while the size is being asked. Each poll assigns
    // percent, so the value that ends the wait is the one checked below.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (percent = backend->percentDownloaded(c.note())).has_value(); }));
    // 4096 bytes written of the 16384 in the global entry make 25 percent.
    EXPECT_DOUBLE_EQ(*percent, 25.0);
    // The wait above may have called percentDownloaded several times, and those calls must share
    // one request.
    EXPECT_EQ(countOf(rest.heads(), "GET /rest/db/file?"), 1)
        << "the size is asked once while the item comes";
    // A negative size, or one sent as a string, counts as unknown. Dividing by it would give a
    // meaningless percentage.
    EXPECT_EQ(SyncthingCloudBackend::globalSizeInAnswer(R"({"global":{"size":-1}})"), std::nullopt);
    EXPECT_EQ(SyncthingCloudBackend::globalSizeInAnswer(R"({"global":{"size":"12"}})"), std::nullopt);
}

TEST(SyncthingCloudBackendTest, RefusedKeyLeavesAPlainFolderAndTheKeyUnlogged)
{
    LogCapture log;
    FakeSyncthingRest rest("CSRF Error", "403 Forbidden");
    const quint16 port = rest.start();
    Container c;
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(port)));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);
    EXPECT_FALSE(backend->isAnswering());
    // The logged line is the sign that the refusal has arrived. Before it, isAnswering() is false
    // merely because no reply has come, so the second check would prove nothing without this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.lines().isEmpty(); }));
    EXPECT_FALSE(backend->isAnswering());
    bool ok = false;
    // With the key refused, the status comes from the disk just as it does when Syncthing is not
    // running.
    EXPECT_TRUE(backend->isDownloaded(c.note(), &ok));
    EXPECT_FALSE(backend->isDownloading(c.note(), &ok));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

// Syncthing may put the other side's ID in the copy's name; its index knows who wrote it, and its
// running configuration knows a device added after launch. Both are asked in the background: the
// main thread gets the name the file gives at once and goes on handling events, and is told by a
// notification when the right name came.
TEST(SyncthingCloudBackendTest, KeptVersionIsNamedLaterForTheMachineSyncthingSaysWroteIt)
{
    FakeSyncthingRest rest(R"({"progress":[],"queued":[],"rest":[]})");
    // QQQQQQQ is neither in the copy's file name nor among the devices in config.xml. The name
    // Tablet can therefore only come from this answer joined with the device list below.
    rest.answer("/rest/db/file?", R"({"global":{"modifiedBy":"QQQQQQQ","name":"x"}})");
    rest.answer("/rest/config/devices",
                R"([{"deviceID":"QQQQQQQ-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH",
                     "name":"Tablet"}])");
    // Replies are withheld until release(), which lets the test look at the state in between for
    // as long as it needs.
    rest.hold();
    const quint16 port = rest.start();
    Container c;
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(port)));
    const QString copy =
        QFileInfo(c.note()).absolutePath() + "/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill";
    ASSERT_TRUE(writeBytes(copy, "theirs"));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);
    int posted = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(CloudBackend::StatusChangedNotification), &context,
        [&](const QVariant &) { ++posted; });

    // This call does two things: it returns at once with the name taken from the file, MFZWI3D for
    // Laptop, and it starts the lookup in the background.
    QList<CloudBackend::ConflictVersion> versions = backend->conflictVersionsOfItem(c.note());
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions[0].machine, "Laptop") << "the name in the file stands until Syncthing answers";
    EXPECT_TRUE(versions[0].machinePending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countOf(rest.heads(), "GET /rest/db/file?") == 1; }));
    bool ticked = false;
    // A zero timer fires only when the event loop runs, so ticked shows that the main thread is
    // not blocked by the held request.
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; })) << "events stopped while Syncthing was asked";
    EXPECT_EQ(posted, 0);
    // The lookup by path reports the same waiting state as the listing by item.
    EXPECT_TRUE(backend->conflictVersionAtPath(copy)->machinePending);

    rest.release();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        versions = backend->conflictVersionsOfItem(c.note());
        return versions.size() == 1 && !versions[0].machinePending;
    })) << "the name never arrived";
    // The writer named by the index replaces Laptop, although the file name still carries MFZWI3D.
    EXPECT_EQ(versions[0].machine, "Tablet");
    EXPECT_EQ(versions[0].path, copy);
    // The notice reaches the main thread's observers after the answer is kept.
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted > 0; })) << "the answer was not posted";
    const QList<QByteArray> heads = rest.heads();
    // The two string pieces join to "Week%201", an encoded space followed by 1. The count stays at
    // one although the polling above asked for the versions again and again.
    EXPECT_EQ(countOf(heads, "GET /rest/db/file?folder=notes&file=Documents%2FBiology.syllabind%2FWeek%"
                             "201.sync-conflict-20261214-101500-MFZWI3D.tonequill "),
              1)
        << "the answer is kept";
    EXPECT_EQ(countOf(heads, "GET /rest/config/devices "), 1);
}

// A Syncthing busy for longer than one request's limit is asked again: the copy keeps waiting for
// its name rather than keeping the one its file gives, and takes the right one when the answer comes.
TEST(SyncthingCloudBackendTest, KeptVersionWaitsForASyncthingSlowerThanOneRequest)
{
    FakeSyncthingRest rest(R"({"progress":[],"queued":[],"rest":[]})");
    rest.answer("/rest/db/file?", R"({"global":{"modifiedBy":"QQQQQQQ","name":"x"}})");
    rest.answer("/rest/config/devices",
                R"([{"deviceID":"QQQQQQQ-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH",
                     "name":"Tablet"}])");
    // Only the index lookup is held; the needed list and the device list are answered normally.
    // Syncthing thus looks alive but slow for this one question.
    rest.hold("/rest/db/file?");
    const quint16 port = rest.start();
    Container c;
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(port)));
    const QString copy =
        QFileInfo(c.note()).absolutePath() + "/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill";
    ASSERT_TRUE(writeBytes(copy, "theirs"));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);

    // This first call starts the lookup. The wait after it allows 60000 ms in place of qWaitFor's
    // default of 5000, because a second request appears only after the first has reached its own
    // time limit.
    ASSERT_TRUE(backend->conflictVersionAtPath(copy)->machinePending);
    // The first request ran out of time and the lookup was made again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return countOf(rest.heads(), "GET /rest/db/file?") >= 2; }, 60000));
    // The lookup has failed once by now, and the copy must still be marked as waiting. Settling on
    // Laptop here would leave the wrong name in place.
    std::optional<CloudBackend::ConflictVersion> version = backend->conflictVersionAtPath(copy);
    EXPECT_TRUE(version->machinePending) << "gave up on a busy Syncthing";

    rest.release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            version = backend->conflictVersionAtPath(copy);
            return !version->machinePending;
        },
        60000))
        << "the name never arrived";
    EXPECT_EQ(version->machine, "Tablet");
}

// A lookup that gets no answer, or an answer that does not say, leaves the copy named from its
// file name and waiting for nothing.
TEST(SyncthingCloudBackendTest, AKeptVersionSyncthingCannotTellAboutKeepsTheNameInTheFile)
{
    struct Case
    {
        const char *name;
        bool running;
        const char *fileAnswer;
    };
    // Three ways to learn nothing: the connection is refused, the answer is valid JSON without
    // modifiedBy, and the answer is not JSON at all. Each must end the waiting, in contrast to a
    // request that merely runs out of time.
    const Case cases[] = {
        {"no Syncthing", false, ""},
        {"an index entry without a writer", true, R"({"global":{"name":"x"}})"},
        {"not an index entry", true, "<html>busy</html>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSyncthingRest rest(R"({"progress":[],"queued":[],"rest":[]})");
        rest.answer("/rest/db/file?", c.fileAnswer);
        // In the first row the fake server is never started and the configuration names a dead
        // port, so the answer set above goes unused.
        const quint16 port = c.running ? rest.start() : closedPort();
        Container container;
        ASSERT_TRUE(container.make(QStringLiteral("127.0.0.1:%1").arg(port)));
        const QString copy = QFileInfo(container.note()).absolutePath() +
                             "/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill";
        ASSERT_TRUE(writeBytes(copy, "theirs"));
        auto backend = SyncthingCloudBackend::forContainer(container.root(), container.config());
        ASSERT_NE(backend, nullptr);
        std::optional<CloudBackend::ConflictVersion> version;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            version = backend->conflictVersionAtPath(copy);
            return version && !version->machinePending;
        })) << "left waiting";
        // The fallback is the device in the file name, MFZWI3D, looked up in config.xml.
        EXPECT_EQ(version->machine, "Laptop");
        if (c.running) {
            // The polling above may have asked many times. An answer that names no writer has to
            // be remembered, or every look at the copy would send a new request.
            EXPECT_EQ(countOf(rest.heads(), "GET /rest/db/file?"), 1) << "asked again at once";
        }
    }
}

// A busy Syncthing is slow to answer the needed list: the main thread is answered at once from
// what it had (nothing yet) and goes on handling events while the list is asked, is told by a
// notification when the answer came, and then knows the item is arriving. Another thread that
// asks meanwhile waits for the answer instead.
TEST(SyncthingCloudBackendTest, TheMainThreadNeverWaitsForASlowSyncthing)
{
    FakeSyncthingRest rest(
        R"({"progress":[],"queued":[{"name":"Documents/Biology.syllabind/Week 1.tonequill"}],
                      "rest":[],"page":1,"perpage":500})");
    // Held before the backend exists, so even its very first request stays open.
    rest.hold();
    const quint16 port = rest.start();
    Container c;
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(port)));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);
    int posted = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(CloudBackend::StatusChangedNotification), &context,
        [&](const QVariant &) { ++posted; });

    // Written by the asking thread and read by this one, hence atomic.
    std::atomic<bool> otherThreadSaw{false};
    std::unique_ptr<QThread> asker(
        QThread::create([&] { otherThreadSaw = backend->isDownloading(c.note(), nullptr); }));
    asker->start();
    // Answered while Syncthing still holds the question.
    bool ok = false;
    // The same question as the one on the other thread, but on the main thread it returns at once.
    // The note is on disk without a temporary file, so until the list arrives nothing says that it
    // is coming.
    EXPECT_FALSE(backend->isDownloading(c.note(), &ok)) << "no answer yet: the last one (none) stands";
    EXPECT_FALSE(backend->isAnswering());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rest.heads().size() == 1; })) << "the list was not asked";
    // Events go on being handled meanwhile.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; }));
    EXPECT_EQ(posted, 0);
    // Still inside isDownloading(), which shows that waiting or not depends on the calling thread.
    EXPECT_FALSE(asker->isFinished()) << "the other thread did not wait for the answer";

    rest.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted > 0; })) << "the answer was not posted";
    // The notification must come after the answer is stored, so an observer that asks again on
    // hearing it gets the new state, as these lines do.
    EXPECT_TRUE(backend->isAnswering());
    EXPECT_TRUE(backend->isDownloading(c.note(), &ok));
    EXPECT_TRUE(ok);
    // The thread has to end before the test does: it uses the backend and the container by
    // reference, and a QThread must not be destroyed while it runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asker->isFinished(); }));
    EXPECT_TRUE(otherThreadSaw) << "the other thread was not given the answer";
}

// Syncthing keeps the temporary file of a pull that was cut short, to resume from it. While it
// answers and does not list the item, such a leftover does not make the item look like it is still
// coming (which kept a note out of the listing); one being written still does.
TEST(SyncthingCloudBackendTest, ALeftoverTemporaryFileIsNotAnItemArriving)
{
    FakeSyncthingRest rest(R"({"progress":[],"queued":[],"rest":[],"page":1,"perpage":500})");
    const quint16 port = rest.start();
    Container c;
    ASSERT_TRUE(c.make(QStringLiteral("127.0.0.1:%1").arg(port)));
    auto backend = SyncthingCloudBackend::forContainer(c.root(), c.config());
    ASSERT_NE(backend, nullptr);
    // The answer has to be in first. Without one, a temporary file alone makes an item count as
    // arriving, and the leftover could not be told apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->isAnswering(); }));

    const QString temporary = SyncthingCloudBackend::temporaryPathsForItem(c.note()).first();
    ASSERT_TRUE(writeBytes(temporary, "part"));
    bool ok = false;
    // The file was written just now, and its fresh modification time counts as a transfer under
    // way even though the needed list is empty.
    EXPECT_TRUE(backend->isDownloading(c.note(), &ok)) << "a temporary file being written";
    // Only the age changes; the file stays where it is. At 60 seconds without a write, and with
    // the item missing from the list, it counts as a leftover and the note reads as downloaded
    // again.
    ASSERT_TRUE(setModified(temporary, QDateTime::currentDateTime().addSecs(-60)));
    EXPECT_FALSE(backend->isDownloading(c.note(), &ok));
    EXPECT_TRUE(backend->isDownloaded(c.note(), &ok));
    EXPECT_TRUE(ok);
}
