#include "ScreenCastPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The portal's stream record (ua{sv}) and its (ii) pairs, as a portal sends them.
struct PortalStream
{
    uint node = 0;
    QVariantMap properties;
};
struct IntPair
{
    int first = 0;
    int second = 0;
};

} // namespace

Q_DECLARE_METATYPE(PortalStream)
Q_DECLARE_METATYPE(IntPair)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const PortalStream &stream)
{
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalStream &stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}
QDBusArgument &operator<<(QDBusArgument &argument, const IntPair &pair)
{
    argument.beginStructure();
    argument << pair.first << pair.second;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, IntPair &pair)
{
    argument.beginStructure();
    argument >> pair.first >> pair.second;
    argument.endStructure();
    return argument;
}

QVariant monitor(uint node, int width, int height)
{
    PortalStream stream;
    stream.node = node;
    stream.properties.insert(QStringLiteral("size"), QVariant::fromValue(IntPair{width, height}));
    stream.properties.insert(QStringLiteral("position"), QVariant::fromValue(IntPair{0, 0}));
    return QVariant::fromValue(QList<PortalStream>{stream});
}

// A screen-cast portal on the test's bus: answers each request on its request path with the
// response and results it is given, and keeps what it was asked.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
public:
    QDBusConnection bus{QString()};
    uint selectResponse = 0;
    QVariantMap startResults;
    QVariantMap selectOptions;
    QStringList calls;

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message)
    {
        calls << QStringLiteral("CreateSession");
        return answer(message, options, 0,
                      {{QStringLiteral("session_handle"),
                        QStringLiteral("/org/freedesktop/portal/desktop/session/1")}});
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath &, const QVariantMap &options,
                                  const QDBusMessage &message)
    {
        calls << QStringLiteral("SelectSources");
        selectOptions = options;
        return answer(message, options, selectResponse, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath &, const QString &, const QVariantMap &options,
                          const QDBusMessage &message)
    {
        calls << QStringLiteral("Start");
        return answer(message, options, 0, startResults);
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &, const QVariantMap &)
    {
        calls << QStringLiteral("OpenPipeWireRemote");
        QFile null(QStringLiteral("/dev/null"));
        null.open(QIODevice::ReadOnly);
        return QDBusUnixFileDescriptor(null.handle());
    }

private:
    QDBusObjectPath answer(const QDBusMessage &message, const QVariantMap &options, uint response,
                           const QVariantMap &results)
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
        QTimer::singleShot(0, this, [this, path, response, results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << results;
            bus.send(signal);
        });
        return QDBusObjectPath(path);
    }
};

// A private session bus (its own dbus-daemon), with the fake portal on it when serving.
struct PrivateBus
{
    explicit PrivateBus(bool serving)
    {
        qDBusRegisterMetaType<PortalStream>();
        qDBusRegisterMetaType<QList<PortalStream>>();
        qDBusRegisterMetaType<IntPair>();
        // No service folders: a portal installed on the machine is never started in the fake's place.
        config.open();
        config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        config.flush();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        if (!serving)
            return;
        portal.bus = QDBusConnection::connectToBus(address, QStringLiteral("portal-test-server"));
        portal.bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                  QDBusConnection::ExportAllSlots);
        portal.bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test-client"));
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QDBusConnection client() const
    {
        return QDBusConnection::connectToBus(address, QStringLiteral("portal-test-client"));
    }

    QTemporaryFile config;
    QProcess daemon;
    QString address;
    FakePortal portal;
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
    ASSERT_TRUE(started.wait(10000)) << (failed.isEmpty() ? ""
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
        if (c.streams.isValid())
            bus.portal.startResults.insert(QStringLiteral("streams"), c.streams);
        ScreenCastPortal portal(bus.client());
        QSignalSpy started(&portal, &ScreenCastPortal::started);
        QSignalSpy failed(&portal, &ScreenCastPortal::failed);
        portal.start(QString());
        ASSERT_TRUE(failed.wait(10000));
        EXPECT_TRUE(started.isEmpty());
        EXPECT_FALSE(bus.portal.calls.contains("OpenPipeWireRemote"));
    }
}

TEST(ScreenCastPortalTest, ACancelledDialogOrNoPortalEndsInAReason)
{
    {
        PrivateBus bus(true);
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        bus.portal.selectResponse = 1;
        ScreenCastPortal portal(bus.client());
        QSignalSpy failed(&portal, &ScreenCastPortal::failed);
        portal.start(QString());
        ASSERT_TRUE(failed.wait(10000));
        EXPECT_TRUE(failed.first().first().toString().contains("cancelled"));
        EXPECT_FALSE(bus.portal.calls.contains("Start"));
    }
    {
        PrivateBus bus(false);
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        ScreenCastPortal portal(bus.client());
        QSignalSpy failed(&portal, &ScreenCastPortal::failed);
        portal.start(QString());
        ASSERT_TRUE(failed.wait(10000));
        EXPECT_TRUE(failed.first().first().toString().contains("no portal answered"));
    }
}

#include "ScreenCastPortalTest.moc"
