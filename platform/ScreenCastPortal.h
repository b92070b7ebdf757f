#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include "SessionBus.h"

class QDBusPendingCallWatcher;

// Asks the desktop portal's screen-cast service (org.freedesktop.portal.ScreenCast on the session
// bus) for one monitor or window to record, and for a PipeWire connection that carries its
// picture. The portal's own dialog does the choosing; a restore token from an earlier answer lets
// it skip the question. Every step is asynchronous: nothing waits on the portal, and each step has
// a time limit. Only the process that owns the portal's name is listened to: a request's answer or
// a session's end from anyone else on the bus is ignored. Owned by the recorder; main thread.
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
    // An answer with more entries than these is refused as too large.
    static constexpr int kMaxResults = 64;
    static constexpr int kMaxStreams = 64;
    // Milliseconds a step may take: one without a question to the user, and Start, which shows the
    // portal's dialog and so waits on the user.
    static constexpr int kStepTimeLimitMs = 20000;
    static constexpr int kDialogTimeLimitMs = 300000;

    explicit ScreenCastPortal(const QDBusConnection &bus = SessionBus::connection(),
                              QObject *parent = nullptr);
    // Closes the session, which ends the portal's stream.
    ~ScreenCastPortal() override;

    // Starts the questions; started() or failed() follows once. restoreToken: from an earlier
    // started(), or empty to ask the user.
    void start(const QString &restoreToken);
    // Replaces the limits above (milliseconds); before start().
    void setTimeLimits(int stepMs, int dialogMs);
    bool isStarted() const { return m_started; }

    // Reads the streams of a Start answer ("streams", a(ua{sv})). Empty when the value is not that
    // type or holds no usable stream; at most kMaxStreams are read.
    static QList<Stream> streamsFromResults(const QVariantMap &results);
    // Reads a request's Response signal (ua{sv}): false with *errorText when it is not one or is
    // too large.
    static bool readResponse(const QDBusMessage &message, uint *response, QVariantMap *results,
                             QString *errorText = nullptr);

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
    void handleResponse(const QDBusMessage &message);
    void handleSessionClosed(const QDBusMessage &message);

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
    void answered(const QDBusMessage &message);
    void stepTimedOut();
    void fail(const QString &reason);
    void openRemote();
    void closeSession();

    QDBusConnection m_bus;
    Step m_step = Step::None;
    QString m_watchedPath;
    // The unique name that answered the last call: the owner of the portal's name. Responses that
    // come before the current step's reply (m_replied) wait in m_early, a few at most.
    QString m_portalOwner;
    bool m_replied = false;
    QList<QDBusMessage> m_early;
    QTimer m_stepTimer;
    int m_stepLimitMs = kStepTimeLimitMs;
    int m_dialogLimitMs = kDialogTimeLimitMs;
    QString m_sessionHandle;
    QString m_restoreToken;
    Stream m_stream;
    int m_tokenCount = 0;
    bool m_started = false;
};
