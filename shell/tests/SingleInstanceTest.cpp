#include "SingleInstance.h"

#include "ShellTestSupport.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// A client that connects to the instance's socket and sends what the test gives it.
std::unique_ptr<QLocalSocket> connectTo(const SingleInstance &instance)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(instance.socketPath());
    return socket->waitForConnected(2000) ? std::move(socket) : nullptr;
}

TEST(SingleInstanceTest, SecondLaunchHandsItsFilesToTheFirst)
{
    QTemporaryDir dir;
    const QString note = dir.filePath("a b.tonequill");
    ASSERT_TRUE(writeBytes(note, "x"));
    const QString folder = dir.filePath("instance");
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Role::Serving);
    QSignalSpy received(&first, &SingleInstance::itemsReceived);

    SingleInstance::Role role = SingleInstance::Role::Alone;
    // The later launch blocks while it sends; the items reach the first one through its event
    // loop.
    std::thread later([&] {
        SingleInstance second(folder);
        role = second.start({note, "https://example.org/talk", dir.path(), "/etc/../nowhere"}, 10000);
    });
    ASSERT_TRUE(received.wait(60000));
    later.join();
    EXPECT_EQ(role, SingleInstance::Role::HandedOver);
    // A file that is not there is passed on for the routing to say so.
    EXPECT_EQ(received.first().first().toStringList(),
              (QStringList{note, "https://example.org/talk", "/nowhere"}));
    // The lock and the socket live in a folder nobody else may enter.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    EXPECT_TRUE(QFileInfo::exists(first.lockPath()));
}

TEST(SingleInstanceTest, LaunchesStartedTogetherAgreeOnOneServer)
{
    // Each thread stands for a launch; the one that serves takes the items through its own event
    // loop until the others are done.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const QString folder = dir.filePath("instance");
        constexpr int Launches = 3;
        std::array<SingleInstance::Role, Launches> roles = {};
        std::atomic<int> done = 0;
        QStringList received;
        std::vector<std::thread> launches;
        for (int i = 0; i < Launches; ++i) {
            launches.emplace_back([&, i] {
                QEventLoop loop;
                SingleInstance instance(folder);
                roles[i] = instance.start({QString("https://example.org/%1").arg(i)}, 10000);
                if (roles[i] == SingleInstance::Role::Serving) {
                    QObject::connect(&instance, &SingleInstance::itemsReceived,
                                     [&](const QStringList &items) { received << items; });
                    QTimer poll;
                    QObject::connect(&poll, &QTimer::timeout, [&] {
                        if (done == Launches - 1)
                            loop.quit();
                    });
                    poll.start(5);
                    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
                    loop.exec();
                }
                ++done;
            });
        }
        for (std::thread &launch : launches)
            launch.join();
        EXPECT_EQ(std::count(roles.begin(), roles.end(), SingleInstance::Role::Serving), 1);
        EXPECT_EQ(std::count(roles.begin(), roles.end(), SingleInstance::Role::HandedOver), Launches - 1);
        EXPECT_EQ(received.size(), Launches - 1);
    }
}

TEST(SingleInstanceTest, ALaunchIsAnsweredWhileTheRunningOneIsStillBusyStarting)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("instance");
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Role::Serving);
    QSignalSpy received(&first, &SingleInstance::itemsReceived);

    // This thread does not reach its event loop until the later launch has ended, as a first
    // launch still making its windows would not: the later one is answered all the same.
    SingleInstance::Role role = SingleInstance::Role::Alone;
    std::thread later([&] {
        SingleInstance second(folder);
        role = second.start({"https://example.org/early"}, 20000);
    });
    later.join();
    EXPECT_EQ(role, SingleInstance::Role::HandedOver);
    // The items wait for the event loop.
    ASSERT_TRUE(received.wait(60000));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{"https://example.org/early"});
}

TEST(SingleInstanceTest, TheLockOfAProcessThatDiedIsTakenOverAndALiveOneIsNot)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("instance");
    SingleInstance probe(folder);
    // Nobody serving: one attempt to hand over fails at once.
    EXPECT_FALSE(probe.sendToRunningInstance({"/x"}, 200));

    // A run that crashed while serving: its lock names a process that is gone, its socket file
    // is still there.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        QLockFile lock(probe.lockPath());
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo::exists(probe.lockPath()));
    ASSERT_TRUE(writeBytes(probe.socketPath(), ""));

    SingleInstance next(folder);
    EXPECT_EQ(next.start({}), SingleInstance::Role::Serving);
    SingleInstance third(folder);
    EXPECT_FALSE(third.listen()) << "a live instance keeps its lock";
    EXPECT_TRUE(next.isListening());
}

TEST(SingleInstanceTest, AFolderOthersCouldEnterIsClosedAndOneThatIsNotAFolderIsRefused)
{
    QTemporaryDir dir;
    const QString open = dir.filePath("open");
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    SingleInstance opened(open);
    EXPECT_EQ(opened.start({}), SingleInstance::Role::Serving);
    EXPECT_EQ(QFileInfo(open).permissions() & 0x0077, 0);

    // A link planted under the name, pointing elsewhere, is not followed.
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, dir.filePath("link")));
    SingleInstance linked(dir.filePath("link"));
    EXPECT_EQ(linked.start({}), SingleInstance::Role::Alone);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(SingleInstanceTest, IdleAndHalfSentConnectionsAreClosedAndTheServerGoesOn)
{
    QTemporaryDir dir;
    SingleInstance first(dir.filePath("instance"));
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::itemsReceived);

    std::unique_ptr<QLocalSocket> idle = connectTo(first);
    std::unique_ptr<QLocalSocket> halfSent = connectTo(first);
    ASSERT_TRUE(idle && halfSent);
    halfSent->write("/tmp/a.tonequill\n");
    ASSERT_TRUE(halfSent->waitForBytesWritten(1000));
    QSignalSpy idleClosed(idle.get(), &QLocalSocket::disconnected);
    QSignalSpy halfClosed(halfSent.get(), &QLocalSocket::disconnected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return idleClosed.size() == 1 && halfClosed.size() == 1; },
                                SingleInstance::ConnectionTimeoutMs * 4));
    EXPECT_TRUE(received.isEmpty());

    // Connections past the limit are closed as they come, the ones being served are not.
    std::vector<std::unique_ptr<QLocalSocket>> served;
    for (int i = 0; i < SingleInstance::MaximumConnections; ++i) {
        served.push_back(connectTo(first));
        ASSERT_TRUE(served.back());
    }
    std::unique_ptr<QLocalSocket> extra = connectTo(first);
    ASSERT_TRUE(extra);
    QSignalSpy extraClosed(extra.get(), &QLocalSocket::disconnected);
    ASSERT_TRUE(extraClosed.wait(SingleInstance::ConnectionTimeoutMs / 2));
    for (const auto &socket : served)
        EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState);

    // Clients that leave free their places; a whole message is then answered and delivered, and
    // the connection ends.
    served.clear();
    std::unique_ptr<QLocalSocket> whole;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            whole = connectTo(first);
            return whole && !QSignalSpy(whole.get(), &QLocalSocket::disconnected).wait(100);
        },
        60000));
    whole->write(SingleInstance::encode({"https://example.org/x"}));
    ASSERT_TRUE(received.wait(60000));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{"https://example.org/x"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return whole->state() == QLocalSocket::UnconnectedState; }, 60000));
    EXPECT_EQ(whole->readAll(), "taken\n");
}

TEST(SingleInstanceTest, AnOversizedMessageIsRefused)
{
    QTemporaryDir dir;
    SingleInstance first(dir.filePath("instance"));
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::itemsReceived);
    std::unique_ptr<QLocalSocket> flood = connectTo(first);
    ASSERT_TRUE(flood);
    QSignalSpy closed(flood.get(), &QLocalSocket::disconnected);
    flood->write(QByteArray(SingleInstance::MaximumMessageBytes + 2, 'a') + "\n\n");
    ASSERT_TRUE(closed.wait(60000));
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstanceTest, FilesWebLinksAndMissingFilesToReportAreAccepted)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("n.tonequill");
    ASSERT_TRUE(writeBytes(file, "x"));
    ASSERT_TRUE(QFile::link(file, dir.filePath("link.tonequill")));

    struct Case
    {
        QString item;
        QString accepted; // empty: refused
    };
    const Case cases[] = {
        {file, file},
        {dir.filePath("link.tonequill"), file},
        {dir.filePath(".//n.tonequill"), file},
        {dir.filePath("missing/../n.tonequill"), ""}, // does not resolve: "missing" is not there
        {"n.tonequill", ""},
        {dir.path(), ""},
        {dir.filePath("missing.mp3"), dir.filePath("missing.mp3")}, // the routing reports it
        {"HTTPS://EXAMPLE.ORG/a", "HTTPS://EXAMPLE.ORG/a"},
        {"http://", ""},
        {"javascript:alert(1)", ""},
        {"file://" + file, ""},
        {"https://example.org/" + QString(5000, 'a'), ""},
        // Names of the program's own compiled-in files are no files of the user's.
        {":/icons/record.svg", ""},
        {QStringLiteral(":\uFFFD"), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item.left(80).toStdString());
        const QStringList accepted = SingleInstance::validatedItems({c.item});
        EXPECT_EQ(accepted, c.accepted.isEmpty() ? QStringList() : QStringList{c.accepted});
    }

    QStringList many;
    for (int i = 0; i < 100; ++i)
        many << file;
    EXPECT_EQ(SingleInstance::validatedItems(many).size(), SingleInstance::MaximumItems);
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(many)).size(), SingleInstance::MaximumItems);
    EXPECT_TRUE(SingleInstance::decode(QByteArray(SingleInstance::MaximumMessageBytes + 1, 'a')).isEmpty());
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({"a\nb", "c"})), (QStringList{"ab", "c"}));
}

TEST(SingleInstanceTest, ManyItemsAskBeforeTheRestIsOpened)
{
    const int limit = SingleInstance::MaximumOpenedWithoutAsking;
    struct Case
    {
        const char *name;
        int items;
        int answer; // index of the pressed button (-1: dismissed) when there is a question
        int opened;
    };
    const Case cases[] = {
        {"up to the limit: no question", limit, 0, limit},
        {"more, opened", limit + 3, 0, limit + 3},
        {"more, cancelled", limit + 3, 1, limit},
        {"more, dismissed", limit + 3, -1, limit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList items;
        for (int i = 0; i < c.items; ++i)
            items << QString("/n%1.tonequill").arg(i);
        QStringList opened;
        QStringList questions;
        SingleInstance::openItems(
            items, [&](const QString &item) { opened << item; },
            [&](const QString &message, const QStringList &) {
                EXPECT_EQ(opened.size(), limit) << "asked after the first ones are open";
                questions << message;
                return c.answer;
            });
        EXPECT_EQ(opened, items.mid(0, c.opened));
        EXPECT_EQ(questions.size(), c.items > limit ? 1 : 0);
        if (!questions.isEmpty()) {
            EXPECT_TRUE(questions.first().contains("Open 3 more")) << questions.first().toStdString();
        }
    }
}

} // namespace
