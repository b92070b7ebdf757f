#pragma once
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include "SessionBus.h"

class QDBusPendingCallWatcher;

// Asks the desktop portal's screen-cast service (org.freedesktop.portal.ScreenCast on the session
// bus) for one monitor or window to record, and for a PipeWire connection that carries its
// picture. The portal's own dialog does the choosing; a restore token from an earlier answer lets
// it skip the question. Every step is asynchronous: nothing waits on the portal. Owned by the
// recorder; main thread.
class ScreenCastPortal : public QObject
{
    Q_OBJECT
public:
    // The stream the user chose. The portal's answer is outside input: a stream whose node or size
    // is missing or out of range is refused.
    struct Stream
    {
        quint32 node = 0;
        QSize size;      // in the stream's pixels
        QPoint position; // of a monitor in the desktop's layout; (0, 0) when not given
        bool hasPosition = false;
        uint sourceType = 0; // 1 monitor, 2 window, 4 virtual; 0 when not given
    };
    static constexpr int kMaxSide = 16384;

    explicit ScreenCastPortal(const QDBusConnection &bus = SessionBus::connection(),
                              QObject *parent = nullptr);
    // Closes the session, which ends the portal's stream.
    ~ScreenCastPortal() override;

    // Starts the questions; started() or failed() follows once. restoreToken: from an earlier
    // started(), or empty to ask the user.
    void start(const QString &restoreToken);
    bool isStarted() const { return m_started; }

    // Reads the streams of a Start answer ("streams", a(ua{sv})). Empty when the value is not that
    // type or holds no usable stream.
    static QList<Stream> streamsFromResults(const QVariantMap &results);

signals:
    // pipeWire: a connection to the PipeWire server that shows only the chosen stream's node.
    // restoreToken: what start() takes next time to skip the question (empty when the portal gave
    // none).
    void started(const ScreenCastPortal::Stream &stream, const QDBusUnixFileDescriptor &pipeWire,
                 const QString &restoreToken);
    void failed(const QString &reason);
    // The portal ended the session after started() (the user stopped sharing in the desktop).
    void closed();

private slots:
    void handleResponse(uint response, const QVariantMap &results);
    void handleSessionClosed();

private:
    enum class Step
    {
        None,
        CreateSession,
        SelectSources,
        Start,
        OpenRemote,
        Done
    };
    QString requestPath(const QString &token) const;
    bool call(const QString &method, const QVariantList &arguments, const QString &token);
    void callFinished(QDBusPendingCallWatcher *watcher);
    void watchRequest(const QString &path);
    void fail(const QString &reason);
    void openRemote();
    void closeSession();

    QDBusConnection m_bus;
    Step m_step = Step::None;
    QString m_watchedPath;
    QString m_sessionHandle;
    QString m_restoreToken;
    Stream m_stream;
    int m_tokenCount = 0;
    bool m_started = false;
};
