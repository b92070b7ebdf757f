#include "SingleInstance.h"

#include "ShellTestSupport.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>
#include <thread>

namespace {

QString uniqueName()
{
    return "tonequill-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(SingleInstanceTest, SecondLaunchHandsItsFilesToTheFirst)
{
    QTemporaryDir dir;
    const QString note = dir.filePath("a b.tonequill");
    ASSERT_TRUE(writeBytes(note, "x"));
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::itemsReceived);

    bool handedOver = false;
    // The later launch blocks while it sends; the first one answers from its event loop.
    std::thread later([&] {
        SingleInstance second(name);
        handedOver =
            second.sendToRunningInstance({note, "https://example.org/talk", dir.path(), "/etc/../nowhere"});
    });
    ASSERT_TRUE(received.wait(5000));
    later.join();
    EXPECT_TRUE(handedOver);
    // A file that is not there is passed on for the routing to say so.
    EXPECT_EQ(received.first().first().toStringList(),
              (QStringList{note, "https://example.org/talk", "/nowhere"}));
}

TEST(SingleInstanceTest, NobodyListeningMeansThisIsTheFirstLaunch)
{
    const QString name = uniqueName();
    EXPECT_FALSE(SingleInstance(name).sendToRunningInstance({"/x"}, 200));

    // The socket file of a run that crashed is taken over.
    const QString stale = QDir::tempPath() + "/" + name;
    ASSERT_TRUE(writeBytes(stale, ""));
    SingleInstance next(name);
    EXPECT_TRUE(next.listen());
    SingleInstance third(name);
    EXPECT_FALSE(third.listen()) << "a live instance keeps its name";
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
    EXPECT_TRUE(SingleInstance::decode(QByteArray(SingleInstance::MaximumMessageBytes + 1, 'a')).isEmpty());
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({"a\nb", "c"})), (QStringList{"ab", "c"}));
}

} // namespace
