#pragma once
// A private Wayland-style desktop for the screen-cast tests: a session bus of its own with a
// stand-in for the desktop portal's screen-cast service, a PipeWire server with its session
// manager, and a video source node of the test's own whose colour the test sets. The stand-in
// portal (testing/ScreenCastStandIn.h) shares that node and hands out real connections to the
// PipeWire server.
#include <QColor>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "PrivateSessionBus.h"
#include "ScreenCastStandIn.h"

#include <memory>

class TestVideoSource;

class ScreenCastServer
{
public:
    explicit ScreenCastServer(QSize size);
    ~ScreenCastServer();

    // False with *why when a part cannot run here (which one, and why).
    bool start(QString *why);
    QString busAddress() const { return m_busAddress; }
    ScreenCastStandIn &portal() { return m_portal; }
    // What the portal's next Start shares: the source node as a monitor (1) or a window (2), at
    // the desktop's origin.
    void setStream(uint sourceType);
    // The token the portal's next Start gives ("token-1" at first).
    void setRestoreToken(const QString &token);
    // The colour the source shows from its next frame on.
    void setColour(QColor colour);
    // From its next frame on the source delivers each picture `milliseconds` after it was made (a
    // stalled or held-up compositor), stamped with when it was made; 0: at once.
    void setLag(int milliseconds);
    // Removes the source node, as a desktop does when sharing stops.
    void removeSource();

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments, QString *why);

    QSize m_size;
    QTemporaryDir m_dir{QStringLiteral("/tmp/tq-cast-XXXXXX")}; // a socket's path must stay short
    PrivateSessionBus m_bus;
    QProcess m_pipeWire;
    QProcess m_sessionManager;
    QString m_busAddress;
    quint32 m_node = 0;
    ScreenCastStandIn m_portal;
    std::unique_ptr<TestVideoSource> m_source;
};
