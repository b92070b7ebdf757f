/*
 * Builds a private Wayland desktop out of real processes and works its screen-share dialog by
 * looking at pixels. start() brings the parts up in the order they depend on each other: X server,
 * sound server with its bus, compositor, then the portal's services. Every process gets its
 * surroundings from environment(), which points it at private directories and sockets.
 * shareTheMonitor() needs a successful start() and a client that has asked the portal for a
 * screen; it grabs the X screen repeatedly to follow the dialog.
 */
#include "GnomeScreenCastDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString kCompositor = QStringLiteral("mutter");
const QString kPortal = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString kPortalBackend = QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome");
const QString kPermissionStore = QStringLiteral("/usr/libexec/xdg-permission-store");

} // namespace

// The X screen and the compositor's monitor get the same size, which the pixel positions computed
// from m_size rely on.
GnomeScreenCastDesktop::GnomeScreenCastDesktop(QSize size, int sampleRate)
    : m_size(size), m_x(size), m_sound(PrivateSoundServer::Kind::PipeWire, sampleRate, 2)
{
}

GnomeScreenCastDesktop::~GnomeScreenCastDesktop()
{
    // Ends the newest process first, so the portal goes before the compositor it talks to. The X
    // and sound servers are members and outlive this loop. Each process has 5 seconds to end by
    // itself before it is killed; one that never started is just dropped.
    while (!m_components.empty()) {
        QProcess &process = *m_components.back();
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
        m_components.pop_back();
    }
}

QProcessEnvironment GnomeScreenCastDesktop::environment() const
{
    const QDir runtime(m_sound.runtimeDirectory());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited values would lead the processes to the sound server or compositor of whoever runs
    // the tests.
    for (const char *name : {"PULSE_SERVER", "PIPEWIRE_REMOTE", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), runtime.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), runtime.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sound.busAddress());
    env.insert(QStringLiteral("DISPLAY"), m_x.display());
    // The portal picks its backend by this name.
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // Settings live in memory: nothing of the user's is read or written.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    return env;
}

QProcessEnvironment GnomeScreenCastDesktop::clientEnvironment() const
{
    QProcessEnvironment env = environment();
    // Without an X display the client cannot fall back to X11 and bypass the compositor.
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("PULSE_SERVER"), m_sound.address());
    return env;
}

bool GnomeScreenCastDesktop::startComponent(const QString &program, const QStringList &arguments,
                                            QString *why)
{
    // Stored before it is started, so that the destructor also handles a process whose start
    // fails.
    auto &process = *m_components.emplace_back(std::make_unique<QProcess>());
    QProcessEnvironment env = environment();
    // Empty until the compositor's socket exists; from then on each component is started as a
    // client of that compositor.
    if (!m_waylandDisplay.isEmpty()) {
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(
        QDir(m_sound.runtimeDirectory()).filePath(QFileInfo(program).fileName() + QStringLiteral(".log")));
    process.start(program, arguments);
    // Tells only that the program was launched, not that it is ready to serve; start() waits for
    // the bus names to learn that.
    if (!process.waitForStarted(10000)) {
        *why = program + QStringLiteral(" did not start");
        return false;
    }
    return true;
}

bool GnomeScreenCastDesktop::start(QString *why)
{
    // Checked before any process is launched. The compositor is looked up in PATH, the others have
    // fixed places.
    for (const QString &program : {kCompositor, kPortal, kPortalBackend, kPermissionStore}) {
        if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo(program).isExecutable()) {
            *why = program + QStringLiteral(" is not installed");
            return false;
        }
    }
    if (!m_x.isRunning()) {
        *why = m_x.error();
        return false;
    }
    // Has to come before the compositor, since environment() hands out this server's bus address
    // and runtime directory.
    if (!m_sound.start(why))
        return false;

    // The compositor nested in the X server, with one monitor of the desktop's size.
    const QString socket = QDir(m_sound.runtimeDirectory()).filePath(QStringLiteral("wayland-tq"));
    {
        // Not started through startComponent() because it needs a variable of its own: a size of
        // 1280 by 720 is passed as "1280x720".
        auto &process = *m_components.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("MUTTER_DEBUG_DUMMY_MODE_SPECS"),
                   QStringLiteral("%1x%2").arg(m_size.width()).arg(m_size.height()));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(
            QDir(m_sound.runtimeDirectory()).filePath(QStringLiteral("mutter.log")));
        process.start(kCompositor,
                      {QStringLiteral("--nested"), QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
                       QStringLiteral("--wayland-display=wayland-tq")});
        if (!process.waitForStarted(10000)) {
            *why = QStringLiteral("mutter did not start");
            return false;
        }
    }
    // The socket's appearance is the sign that clients can connect. Only then is m_waylandDisplay
    // set, which changes what startComponent() passes on.
    if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 30000)) {
        *why = QStringLiteral("mutter did not open its Wayland socket");
        return false;
    }
    m_waylandDisplay = socket;

    // The portal and its backend for this desktop, on the desktop's bus.
    if (!startComponent(kPermissionStore, {QStringLiteral("--replace")}, why) ||
        !startComponent(kPortalBackend, {QStringLiteral("--replace")}, why) ||
        !startComponent(kPortal, {QStringLiteral("--replace")}, why))
        return false;
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_sound.busAddress(), QStringLiteral("gnome-desktop-check"));
    const bool portalUp = QTest::qWaitFor(
        [&] {
            // The connection is tested first, as interface() is null without one. All three names
            // must be present: the portal, its backend and the compositor's screen-cast service.
            return bus.isConnected() &&
                   bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")) &&
                   bus.interface()->isServiceRegistered(
                       QStringLiteral("org.freedesktop.impl.portal.desktop.gnome")) &&
                   bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.Mutter.ScreenCast"));
        },
        30000);
    // Reached on success and failure alike. Qt keeps connections by name, and a later start()
    // would otherwise be given this one, on an old bus.
    QDBusConnection::disconnectFromBus(QStringLiteral("gnome-desktop-check"));
    if (!portalUp) {
        *why = QStringLiteral("the desktop portal did not come up on the private bus");
        return false;
    }
    return true;
}

QColor GnomeScreenCastDesktop::middleColour()
{
    const QImage screen = m_x.grab();
    return screen.isNull() ? QColor() : screen.pixelColor(m_size.width() / 2, m_size.height() / 2);
}

bool GnomeScreenCastDesktop::dialogShows()
{
    // The dialog opens in the middle of the monitor, light over the dark desktop.
    const QColor middle = middleColour();
    // Lightness runs from 0 to 255, so a grey of 250 counts as the dialog and one of 40 does not.
    // The desktop must therefore be dark in the middle, and nothing else light may cover it. A
    // failed grab counts as no dialog.
    return middle.isValid() && middle.lightness() > 200;
}

std::optional<QPoint> GnomeScreenCastDesktop::shareButton()
{
    // The dialog's one wide strong blue: its Share button once something is chosen (greyed blue
    // before; the ticked box beside "Remember" is the same blue, but narrow).
    const QImage screen = m_x.grab();
    QRect button;
    // Each row is reduced to the span from its first to its last matching pixel, so the label's
    // gaps do not matter: matches at x 600 and 679 make a width of 80. Rows under 40 are left out,
    // which drops the ticked box. Wide rows 100 to 133 then join into a button 34 high with its
    // centre at (639, 116). Only the upper half is searched.
    for (int y = 0; y < screen.height() / 2; ++y) {
        QRect row;
        for (int x = 0; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (c.red() < 90 && c.green() > 100 && c.green() < 160 && c.blue() > 200)
                row |= QRect(x, y, 1, 1);
        }
        if (row.width() >= 40)
            button |= row;
    }
    // Also the way out when nothing matched or the grab failed, as an empty rectangle has height
    // 0.
    if (button.height() < 10)
        return std::nullopt;
    return button.center();
}

bool GnomeScreenCastDesktop::shareTheMonitor(QString *why)
{
    if (!QTest::qWaitFor([&] { return dialogShows(); }, 60000)) {
        *why = QStringLiteral("the portal's dialog did not show");
        return false;
    }
    // The dialog takes the keyboard once it is drawn; a moment for the window to be given it
    // (nothing more happens meanwhile that could be waited for).
    QTest::qWait(500);
    // Tab to the monitor's row and choose it; Share turns from greyed to its full colour.
    const QPoint middle(m_size.width() / 2, m_size.height() / 2);
    if (!m_x.typeKeys(middle, {QStringLiteral("Tab"), QStringLiteral("space")})) {
        *why = QStringLiteral("the keys could not be typed");
        return false;
    }
    std::optional<QPoint> share;
    // The condition stores the point it finds, so the click goes to the button as last seen.
    if (!QTest::qWaitFor([&] { return (share = shareButton()).has_value(); }, 30000)) {
        *why = QStringLiteral("the monitor could not be chosen in the portal's dialog");
        return false;
    }
    m_x.click(*share);
    // Waiting for the dialog to go shows that the click was taken.
    if (!QTest::qWaitFor([&] { return !dialogShows(); }, 30000)) {
        *why = QStringLiteral("the portal's dialog stayed open");
        return false;
    }
    return true;
}
