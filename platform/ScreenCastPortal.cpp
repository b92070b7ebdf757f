#include "ScreenCastPortal.h"

#include "PlatformLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <optional>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

constexpr uint kMonitor = 1;
constexpr uint kWindow = 2;
constexpr uint kPersistUntilRevoked = 2;
// Responses kept while the step's call has not been answered yet; more are dropped.
constexpr int kMaxEarlyResponses = 8;

// An (ii) pair from the portal, or nothing when the value is not one.
std::optional<QPair<int, int>> intPair(const QVariant &value)
{
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(ii)"))
        return std::nullopt;
    int first = 0;
    int second = 0;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return qMakePair(first, second);
}

bool isObjectPath(const QString &text)
{
    return text.startsWith(QLatin1Char('/')) && !QDBusObjectPath(text).path().isEmpty();
}

} // namespace

ScreenCastPortal::ScreenCastPortal(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, &ScreenCastPortal::stepTimedOut);
}

ScreenCastPortal::~ScreenCastPortal()
{
    closeSession();
}

void ScreenCastPortal::setTimeLimits(int stepMs, int dialogMs)
{
    m_stepLimitMs = qMax(stepMs, 1);
    m_dialogLimitMs = qMax(dialogMs, 1);
}

bool ScreenCastPortal::readResponse(const QDBusMessage &message, uint *response, QVariantMap *results,
                                    QString *errorText)
{
    const QList<QVariant> values = message.arguments();
    if (message.signature() != QLatin1String("ua{sv}") || values.size() != 2 ||
        values.at(1).userType() != qMetaTypeId<QDBusArgument>()) {
        if (errorText)
            *errorText = tr("The desktop portal's answer could not be read.");
        return false;
    }
    *response = values.at(0).toUInt();
    results->clear();
    const auto map = values.at(1).value<QDBusArgument>();
    map.beginMap();
    while (!map.atEnd()) {
        if (results->size() == kMaxResults) {
            map.endMap();
            results->clear();
            if (errorText)
                *errorText = tr("The desktop portal's answer was too large.");
            return false;
        }
        QString key;
        QDBusVariant value;
        map.beginMapEntry();
        map >> key >> value;
        map.endMapEntry();
        results->insert(key, value.variant());
    }
    map.endMap();
    return true;
}

QList<ScreenCastPortal::Stream> ScreenCastPortal::streamsFromResults(const QVariantMap &results)
{
    QList<Stream> streams;
    const QVariant value = results.value(QStringLiteral("streams"));
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return streams;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(ua{sv})"))
        return streams;
    argument.beginArray();
    for (int read = 0; read < kMaxStreams && !argument.atEnd(); ++read) {
        uint node = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        const auto size = intPair(properties.value(QStringLiteral("size")));
        if (node == 0 || !size || size->first < 1 || size->second < 1 || size->first > kMaxSide ||
            size->second > kMaxSide)
            continue;
        Stream stream;
        stream.node = node;
        stream.size = QSize(size->first, size->second);
        if (const auto position = intPair(properties.value(QStringLiteral("position")));
            position && qAbs(position->first) <= kMaxSide * 8 && qAbs(position->second) <= kMaxSide * 8) {
            stream.position = QPoint(position->first, position->second);
            stream.hasPosition = true;
        }
        if (const QVariant type = properties.value(QStringLiteral("source_type"));
            type.userType() == QMetaType::UInt)
            stream.sourceType = type.toUInt();
        streams << stream;
    }
    // Ends the array's reader, which the argument otherwise keeps.
    argument.endArray();
    return streams;
}

QString ScreenCastPortal::requestPath(const QString &token) const
{
    QString sender = m_bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void ScreenCastPortal::watchRequest(const QString &path)
{
    if (path == m_watchedPath)
        return;
    m_early.clear();
    // Any sender, and any signature: who sent it and what it holds are judged on arrival, so that
    // a malformed answer from the portal ends the wait instead of being dropped unseen.
    if (!m_watchedPath.isEmpty())
        m_bus.disconnect(QString(), m_watchedPath, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(handleResponse(QDBusMessage)));
    m_watchedPath = path;
    if (!path.isEmpty())
        m_bus.connect(QString(), path, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(handleResponse(QDBusMessage)));
}

bool ScreenCastPortal::call(const QString &method, const QVariantList &arguments, const QString &token)
{
    // The answer comes as a signal on the request's path, which is known before the call, so it is
    // watched first and none is missed.
    if (!token.isEmpty())
        watchRequest(requestPath(token));
    m_replied = false;
    m_early.clear();
    m_stepTimer.start(method == QLatin1String("Start") ? m_dialogLimitMs : m_stepLimitMs);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &ScreenCastPortal::callFinished);
    return true;
}

void ScreenCastPortal::start(const QString &restoreToken)
{
    if (m_step != Step::None) {
        qCWarning(lcPlatform) << "screen cast asked twice";
        return;
    }
    if (!m_bus.isConnected()) {
        fail(tr("Screen recording on Wayland needs the desktop portal, and there is no session bus."));
        return;
    }
    m_restoreToken = restoreToken;
    m_step = Step::CreateSession;
    const QString token = QStringLiteral("tonequill%1").arg(++m_tokenCount);
    call(QStringLiteral("CreateSession"),
         {QVariantMap{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("session_handle_token"), QStringLiteral("tonequill_session")}}},
         token);
}

void ScreenCastPortal::callFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    if (m_step == Step::Done || m_step == Step::None)
        return;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcPlatform) << "screen cast portal refused" << reply.errorName() << reply.errorMessage();
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            fail(tr("Screen recording on Wayland needs the desktop portal's screen cast service, and no "
                    "portal answered on this desktop."));
        else
            fail(tr("The desktop portal refused to share the screen (%1).").arg(reply.errorMessage()));
        return;
    }
    if (m_step == Step::OpenRemote) {
        const QList<QVariant> values = reply.arguments();
        const QDBusUnixFileDescriptor pipeWire = values.size() == 1
                                                     ? values.constFirst().value<QDBusUnixFileDescriptor>()
                                                     : QDBusUnixFileDescriptor();
        if (!pipeWire.isValid()) {
            fail(tr("The desktop portal gave no connection to the screen's picture."));
            return;
        }
        m_step = Step::Done;
        m_stepTimer.stop();
        m_started = true;
        emit started(m_stream, pipeWire, m_restoreToken);
        return;
    }
    // The bus sends the call to the name's owner and names the sender of its reply: from here on,
    // only that process answers for the portal.
    m_portalOwner = reply.service();
    m_replied = true;
    // A portal older than the request-path convention answers on the path it returns.
    const QList<QVariant> values = reply.arguments();
    if (values.size() == 1 && values.constFirst().canConvert<QDBusObjectPath>()) {
        const QString path = values.constFirst().value<QDBusObjectPath>().path();
        if (isObjectPath(path))
            watchRequest(path);
    }
    const Step step = m_step;
    const QList<QDBusMessage> early = std::exchange(m_early, {});
    for (const QDBusMessage &message : early) {
        if (m_step != step)
            break;
        if (message.path() == m_watchedPath)
            handleResponse(message);
    }
}

void ScreenCastPortal::handleResponse(const QDBusMessage &message)
{
    const Step step = m_step;
    if (step == Step::None || step == Step::Done || step == Step::OpenRemote)
        return;
    if (!m_replied) {
        // The portal's answer may overtake the reply to its call; whose it is shows once the reply
        // names the portal.
        if (m_early.size() < kMaxEarlyResponses)
            m_early << message;
        return;
    }
    if (message.service() != m_portalOwner) {
        qCWarning(lcPlatform) << "screen cast answer from" << message.service() << "ignored: the portal is"
                              << m_portalOwner;
        return;
    }
    uint response = 0;
    QVariantMap results;
    QString why;
    if (!readResponse(message, &response, &results, &why)) {
        fail(why);
        return;
    }
    watchRequest(QString());
    if (response == 1) {
        fail(tr("Screen recording was cancelled in the desktop's sharing dialog."));
        return;
    }
    if (response != 0) {
        fail(tr("The desktop portal could not share the screen."));
        return;
    }
    const QString token = QStringLiteral("tonequill%1").arg(++m_tokenCount);
    switch (step) {
    case Step::CreateSession: {
        const QString handle = results.value(QStringLiteral("session_handle")).toString();
        if (!isObjectPath(handle)) {
            fail(tr("The desktop portal gave no screen cast session."));
            return;
        }
        m_sessionHandle = handle;
        m_bus.connect(QString(), m_sessionHandle, QStringLiteral("org.freedesktop.portal.Session"),
                      QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
        m_step = Step::SelectSources;
        QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("types"), kMonitor | kWindow},
                            {QStringLiteral("multiple"), false},
                            {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
        if (!m_restoreToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), m_restoreToken);
        call(QStringLiteral("SelectSources"),
             {QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), options}, token);
        return;
    }
    case Step::SelectSources:
        m_step = Step::Start;
        call(QStringLiteral("Start"),
             {QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), QString(),
              QVariantMap{{QStringLiteral("handle_token"), token}}},
             token);
        return;
    case Step::Start: {
        const QList<Stream> streams = streamsFromResults(results);
        if (streams.isEmpty()) {
            fail(tr("The desktop portal shared no screen or window that can be recorded."));
            return;
        }
        m_stream = streams.constFirst();
        // A token is good for one use; the answer brings the next one.
        const QString next = results.value(QStringLiteral("restore_token")).toString();
        m_restoreToken = next.size() <= 1024 ? next : QString();
        openRemote();
        return;
    }
    default:
        return;
    }
}

void ScreenCastPortal::openRemote()
{
    m_step = Step::OpenRemote;
    call(QStringLiteral("OpenPipeWireRemote"),
         {QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), QVariantMap()}, QString());
}

void ScreenCastPortal::stepTimedOut()
{
    if (m_step == Step::None || m_step == Step::Done)
        return;
    qCWarning(lcPlatform) << "screen cast portal gave no answer in time at step" << int(m_step);
    fail(tr("The desktop portal did not answer in time, so screen recording did not start."));
}

void ScreenCastPortal::fail(const QString &reason)
{
    qCWarning(lcPlatform) << "screen cast not started:" << reason;
    m_step = Step::Done;
    m_stepTimer.stop();
    watchRequest(QString());
    closeSession();
    emit failed(reason);
}

void ScreenCastPortal::handleSessionClosed(const QDBusMessage &message)
{
    if (message.service() != m_portalOwner) {
        qCWarning(lcPlatform) << "screen cast session end from" << message.service()
                              << "ignored: the portal is" << m_portalOwner;
        return;
    }
    qCInfo(lcPlatform) << "screen cast session closed by the desktop" << m_sessionHandle;
    if (!m_sessionHandle.isEmpty())
        m_bus.disconnect(QString(), m_sessionHandle, QStringLiteral("org.freedesktop.portal.Session"),
                         QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
    m_sessionHandle.clear();
    if (m_started) {
        emit closed();
    } else if (m_step != Step::Done && m_step != Step::None) {
        fail(tr("The desktop portal ended the screen cast before it began."));
    }
}

void ScreenCastPortal::closeSession()
{
    if (m_sessionHandle.isEmpty() || !m_bus.isConnected())
        return;
    m_bus.disconnect(QString(), m_sessionHandle, QStringLiteral("org.freedesktop.portal.Session"),
                     QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
    m_bus.call(QDBusMessage::createMethodCall(kService, m_sessionHandle,
                                              QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Close")),
               QDBus::NoBlock);
    m_sessionHandle.clear();
}
