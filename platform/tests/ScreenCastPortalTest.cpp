#include "ScreenCastPortal.h"

#include "PrivateSessionBus.h"
#include "ScreenCastStandIn.h"
#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds the "streams" entry of a Start answer with one stream. Only node and size vary, since
// those are what the tests compare.
QVariant monitor(uint node, int width, int height)
{
    return ScreenCastStandIn::streams(node, QSize(width, height), QPoint(0, 0), 0);
}

// A private session bus, with the stand-in portal on it when serving.
struct PrivateBus
{
    // If the daemon does not start, address stays empty and nothing is served. A constructor
    // cannot fail a gtest assertion for its caller, so each test checks the address itself.
    explicit PrivateBus(bool serving)
    {
        ScreenCastStandIn::registerTypes();
        if (!daemon.start())
            return;
        address = daemon.address();
        if (serving)
            portal.serveOn(QDBusConnection::connectToBus(address, QStringLiteral("portal-test-server")));
    }
    // Connection names are shared by the whole process, and connectToBus() returns an existing
    // connection for a name already in use. Without this the next PrivateBus would get a
    // connection to the previous daemon. It runs before the members go, so the daemon is still up.
    // For the same reason two objects alive at once must not both open a connection under the same
    // name.
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test-other"));
    }
    QDBusConnection client() const
    {
        return QDBusConnection::connectToBus(address, QStringLiteral("portal-test-client"));
    }
    // Another program on the same bus, which does not own the portal's name.
    QDBusConnection other() const
    {
        return QDBusConnection::connectToBus(address, QStringLiteral("portal-test-other"));
    }

    PrivateSessionBus daemon;
    QString address;
    ScreenCastStandIn portal;
};

} // namespace

TEST(ScreenCastPortalTest, AsksInTurnAndHandsOverTheChosenStreamAndItsConnection)
{
    PrivateBus bus(true);
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    bus.portal.startResults = {{QStringLiteral("streams"), monitor(42, 1280, 800)},
                               {QStringLiteral("restore_token"), QStringLiteral("next-token")}};
    ScreenCastPortal portal(bus.client());
    QSignalSpy started(&portal, &ScreenCastPortal::started);
    QSignalSpy failed(&portal, &ScreenCastPortal::failed);
    portal.start(QStringLiteral("old-token"));
    // wait() returns as soon as the signal arrives; the long limit only matters on a slow machine.
    // If it runs out, the text from failed, if there is one, explains why.
    ASSERT_TRUE(started.wait(60000)) << (failed.isEmpty() ? ""
                                                          : failed.first().first().toString().toStdString());
    EXPECT_EQ(bus.portal.calls,
              (QStringList{"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
    // Monitors or windows, one of them, remembered until revoked, and the last answer's token.
    EXPECT_EQ(bus.portal.selectOptions.value("types").toUInt(), 3u);
    EXPECT_FALSE(bus.portal.selectOptions.value("multiple").toBool());
    EXPECT_EQ(bus.portal.selectOptions.value("persist_mode").toUInt(), 2u);
    EXPECT_EQ(bus.portal.selectOptions.value("restore_token").toString(), "old-token");

    const auto stream = started.first().at(0).value<ScreenCastPortal::Stream>();
    EXPECT_EQ(stream.node, 42u);
    EXPECT_EQ(stream.size, QSize(1280, 800));
    EXPECT_TRUE(started.first().at(1).value<QDBusUnixFileDescriptor>().isValid());
    EXPECT_EQ(started.first().at(2).toString(), "next-token");
    EXPECT_TRUE(failed.isEmpty());
}

TEST(ScreenCastPortalTest, RefusesAnAnswerWithoutAStreamItCanRecord)
{
    // Node 7 is a usable number, so the size, a string where a pair is expected, is the only thing
    // wrong with this stream.
    PortalStream wrongSizeType;
    wrongSizeType.node = 7;
    wrongSizeType.properties.insert(QStringLiteral("size"), QStringLiteral("1280x800"));
    const struct Case
    {
        const char *name;
        QVariant streams;
    } cases[] = {
        {"no streams", QVariant()},
        {"streams of another type", QVariant::fromValue(QStringList{"42"})},
        {"node zero", monitor(0, 1280, 800)},
        {"empty size", monitor(42, 0, 800)},
        {"negative size", monitor(42, 1280, -5)},
        {"huge size", monitor(42, 100000, 800)},
        {"size not a pair", QVariant::fromValue(QList<PortalStream>{wrongSizeType})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus(true);
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        // An invalid QVariant marks the case where the entry is missing altogether, so it is left
        // out of the answer and not sent as a value.
        if (c.streams.isValid())
            bus.portal.startResults.insert(QStringLiteral("streams"), c.streams);
        ScreenCastPortal portal(bus.client());
        QSignalSpy started(&portal, &ScreenCastPortal::started);
        QSignalSpy failed(&portal, &ScreenCastPortal::failed);
        portal.start(QString());
        ASSERT_TRUE(failed.wait(60000));
        EXPECT_TRUE(started.isEmpty());
        // The refusal has to come before the PipeWire connection is asked for, not after.
        EXPECT_FALSE(bus.portal.calls.contains("OpenPipeWireRemote"));
    }
}

TEST(ScreenCastPortalTest, ACancelledDialogOrNoPortalEndsInAReason)
{
    {
        PrivateBus bus(true);
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        // Response code 1 stands for a dialog the user cancelled. Start must then not be called.
        bus.portal.selectResponse = 1;
        ScreenCastPortal portal(bus.client());
        QSignalSpy failed(&portal, &ScreenCastPortal::failed);
        portal.start(QString());
        ASSERT_TRUE(failed.wait(60000));
        EXPECT_TRUE(failed.first().first().toString().contains("cancelled"));
        EXPECT_FALSE(bus.portal.calls.contains("Start"));
    }
    {
        // The daemon runs but nobody owns the portal's name on it, which is different from having
        // no bus at all.
        PrivateBus bus(false);
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        ScreenCastPortal portal(bus.client());
        QSignalSpy failed(&portal, &ScreenCastPortal::failed);
        portal.start(QString());
        ASSERT_TRUE(failed.wait(60000));
        EXPECT_TRUE(failed.first().first().toString().contains("no portal answered"));
    }
}

// Without a bus of its own the portal is asked on the session bus the environment names at that
// moment, not the one the process first saw.
TEST(ScreenCastPortalTest, TheDefaultBusFollowsTheSessionBusAddress)
{
    // Puts the variable back even when an ASSERT leaves the test early. The flag is kept because
    // qgetenv() returns an empty array both for an unset variable and for an empty one.
    struct Restore
    {
        QByteArray value = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        bool set = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        ~Restore()
        {
            if (set)
                qputenv("DBUS_SESSION_BUS_ADDRESS", value);
            else
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    } restore;
    PrivateBus serving(true);
    PrivateBus silent(false);
    ASSERT_FALSE(serving.address.isEmpty()) << "dbus-daemon did not start";
    ASSERT_FALSE(silent.address.isEmpty()) << "dbus-daemon did not start";
    serving.portal.startResults = {{QStringLiteral("streams"), monitor(42, 1280, 800)}};

    // The silent bus goes first on purpose: if the address were remembered from the first portal,
    // the second one would end up here again and fail.
    qputenv("DBUS_SESSION_BUS_ADDRESS", silent.address.toUtf8());
    {
        ScreenCastPortal portal;
        QSignalSpy failed(&portal, &ScreenCastPortal::failed);
        portal.start(QString());
        ASSERT_TRUE(failed.wait(60000));
        EXPECT_TRUE(failed.first().first().toString().contains("no portal answered"));
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", serving.address.toUtf8());
    {
        ScreenCastPortal portal;
        QSignalSpy started(&portal, &ScreenCastPortal::started);
        portal.start(QString());
        EXPECT_TRUE(started.wait(60000));
        // Four is the full sequence of the first test, so the second portal went through all of
        // it, and the first one left no call on this bus.
        EXPECT_EQ(serving.portal.calls.size(), 4);
    }
}

TEST(ScreenCastPortalTest, OnlyTheOwnerOfThePortalsNameAnswersForIt)
{
    PrivateBus bus(true);
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    bus.portal.startResults = {{QStringLiteral("streams"), monitor(42, 1280, 800)}};
    // Holds back the answer to Start until answerWithheld(), which leaves time for the forged one
    // to arrive first.
    bus.portal.withhold = QStringLiteral("Start");
    const QDBusConnection client = bus.client();
    ScreenCastPortal portal(client);
    QSignalSpy started(&portal, &ScreenCastPortal::started);
    QSignalSpy failed(&portal, &ScreenCastPortal::failed);
    portal.start(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.portal.calls.contains("Start"); }, 60000));

    // Another program answers first on the request path, which anyone can work out from the
    // client's name and the token, and ends the session on its path.
    QString sender = client.baseService().mid(1);
    sender.replace('.', '_');
    QDBusConnection other = bus.other();
    QDBusMessage answer =
        QDBusMessage::createSignal("/org/freedesktop/portal/desktop/request/" + sender + "/tonequill3",
                                   "org.freedesktop.portal.Request", "Response");
    // Shaped like a successful answer, but with node 666, so the check on node 42 at the end tells
    // whose answer was used.
    answer << 0u << QVariantMap{{QStringLiteral("streams"), monitor(666, 640, 480)}};
    ASSERT_TRUE(other.send(answer));
    ASSERT_TRUE(other.send(QDBusMessage::createSignal("/org/freedesktop/portal/desktop/session/1",
                                                      "org.freedesktop.portal.Session", "Closed")));
    // A call to the bus returns after the bus has passed both on, so they arrive before the portal's.
    ASSERT_TRUE(other.interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value());
    bus.portal.answerWithheld();

    ASSERT_TRUE(started.wait(60000)) << (failed.isEmpty() ? ""
                                                          : failed.first().first().toString().toStdString());
    EXPECT_EQ(started.first().at(0).value<ScreenCastPortal::Stream>().node, 42u);
    EXPECT_TRUE(failed.isEmpty());
}

TEST(ScreenCastPortalTest, APortalThatNeverAnswersOrAnswersBadlyEndsInAReason)
{
    // kMaxResults padding entries plus "streams" make one entry more than the limit. The stream
    // itself is usable, so the count is the only reason to refuse.
    QVariantMap tooMany{{QStringLiteral("streams"), monitor(42, 1280, 800)}};
    for (int i = 0; i < ScreenCastPortal::kMaxResults; ++i)
        tooMany.insert(QStringLiteral("padding%1").arg(i), i);
    const struct Case
    {
        const char *name;
        bool withhold;
        QVariantList arguments; // of Start's Response; empty: the usual answer
        const char *reason;
    } cases[] = {
        {"never answers", true, {}, "did not answer in time"},
        {"an answer of another type", false, {QStringLiteral("yes")}, "could not be read"},
        {"results that are not a map", false, {0u, QStringList{"streams"}}, "could not be read"},
        {"too many results", false, {0u, tooMany}, "too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus(true);
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        bus.portal.startResults = {{QStringLiteral("streams"), monitor(42, 1280, 800)}};
        bus.portal.startArguments = c.arguments;
        // The call to Start is still received; only its answer is missing, so the time limit has
        // to end the wait.
        if (c.withhold)
            bus.portal.withhold = QStringLiteral("Start");
        ScreenCastPortal portal(bus.client());
        // The dialog's limit is the one that runs out; the others are not reached.
        portal.setTimeLimits(10000, 200);
        QSignalSpy started(&portal, &ScreenCastPortal::started);
        QSignalSpy failed(&portal, &ScreenCastPortal::failed);
        portal.start(QString());
        ASSERT_TRUE(failed.wait(60000));
        // Each case must end for its own reason, so the text is checked and not just the fact that
        // it failed.
        EXPECT_TRUE(failed.first().first().toString().contains(c.reason))
            << failed.first().first().toString().toStdString();
        EXPECT_TRUE(started.isEmpty());
        EXPECT_FALSE(bus.portal.calls.contains("OpenPipeWireRemote"));
    }
}
