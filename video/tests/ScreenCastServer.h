#pragma once
// A private Wayland-style desktop for the screen-cast tests: a session bus of its own with a
// stand-in for the desktop portal's screen-cast service, a PipeWire server with its session
// manager, and a video source node of the test's own whose colour the test sets. The stand-in
// portal shares that node and hands out real connections to the PipeWire server.
#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVariantMap>

#include <memory>

class TestVideoSource;

class FakeScreenCastPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
public:
    QDBusConnection bus{QString()};
    QString pipeWireSocket;
    quint32 node = 0;
    QSize size;
    uint selectResponse = 0; // 1: the user cancelled the dialog
    QString nextToken = QStringLiteral("token-1");
    QStringList calls;
    QStringList tokensAsked; // the restore_token of each SelectSources, "" when none

    // Ends the session as the desktop does when the user stops sharing.
    void closeSession();

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message);
    QDBusObjectPath SelectSources(const QDBusObjectPath &session, const QVariantMap &options,
                                  const QDBusMessage &message);
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &parent, const QVariantMap &options,
                          const QDBusMessage &message);
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &session, const QVariantMap &options);

private:
    QDBusObjectPath answer(const QDBusMessage &message, const QVariantMap &options, uint response,
                           const QVariantMap &results);
    int m_sessions = 0;
    QString m_session;
};

class ScreenCastServer
{
public:
    explicit ScreenCastServer(QSize size);
    ~ScreenCastServer();

    // False with *why when a part cannot run here (which one, and why).
    bool start(QString *why);
    QString busAddress() const { return m_busAddress; }
    FakeScreenCastPortal &portal() { return m_portal; }
    // The colour the source shows from its next frame on.
    void setColour(QColor colour);
    // Removes the source node, as a desktop does when sharing stops.
    void removeSource();

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments, QString *why);

    QSize m_size;
    QTemporaryDir m_dir{QStringLiteral("/tmp/tq-cast-XXXXXX")}; // a socket's path must stay short
    QTemporaryFile m_busConfig;
    QProcess m_bus;
    QProcess m_pipeWire;
    QProcess m_sessionManager;
    QString m_busAddress;
    FakeScreenCastPortal m_portal;
    std::unique_ptr<TestVideoSource> m_source;
};
