#pragma once
// A stand-in for the desktop portal's screen-cast service on a test's own bus, and the D-Bus types
// its answers carry. It answers each request on its request path with what the test set, and
// keeps what it was asked.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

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
Q_DECLARE_METATYPE(PortalStream)
Q_DECLARE_METATYPE(IntPair)

QDBusArgument &operator<<(QDBusArgument &argument, const PortalStream &stream);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalStream &stream);
QDBusArgument &operator<<(QDBusArgument &argument, const IntPair &pair);
const QDBusArgument &operator>>(const QDBusArgument &argument, IntPair &pair);

class ScreenCastStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
public:
    // Registers the types above with Qt's D-Bus marshalling; safe to call again.
    static void registerTypes();
    // A "streams" value of one stream. sourceType 0 leaves the type out.
    static QVariant streams(uint node, QSize size, QPoint position = QPoint(0, 0), uint sourceType = 1);

    // Takes the portal's name and path on `bus`; false when either is taken.
    bool serveOn(const QDBusConnection &bus);
    // Ends the session as the desktop does when the user stops sharing.
    void closeSession();
    // Sends the answer held back for the method named in `withhold`.
    void answerWithheld();

    uint selectResponse = 0;  // 1: the user cancelled the dialog
    QVariantMap startResults; // what Start answers ("streams", "restore_token")
    // When set, what Start's Response carries in place of (0, startResults).
    QVariantList startArguments;
    // A method (such as "Start") whose Response is held back until answerWithheld().
    QString withhold;
    // What OpenPipeWireRemote hands out; unset: a descriptor of /dev/null.
    std::function<QDBusUnixFileDescriptor()> remote;
    QStringList calls;
    QVariantMap selectOptions; // those of the last SelectSources
    QStringList tokensAsked;   // the restore_token of each SelectSources, "" when none

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message);
    QDBusObjectPath SelectSources(const QDBusObjectPath &session, const QVariantMap &options,
                                  const QDBusMessage &message);
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &parent, const QVariantMap &options,
                          const QDBusMessage &message);
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &session, const QVariantMap &options);

private:
    QDBusObjectPath answer(const QString &method, const QDBusMessage &message, const QVariantMap &options,
                           const QVariantList &arguments);
    void sendResponse(const QString &path, const QVariantList &arguments);

    QDBusConnection m_bus{QString()};
    int m_sessions = 0;
    QString m_session;
    QString m_withheldPath;
    QVariantList m_withheldArguments;
};
