#include "VeilRepaintWatch.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>

#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t *applicationConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

} // namespace

void VeilRepaintWatch::prepare()
{
    if (xcb_connection_t *connection = applicationConnection())
        xcb_prefetch_extension_data(connection, &xcb_damage_id);
}

std::unique_ptr<VeilRepaintWatch> VeilRepaintWatch::watch(const QList<QWidget *> &veils, const QRect &area)
{
    xcb_connection_t *connection = applicationConnection();
    if (!connection || area.isEmpty())
        return nullptr;
    // Answered at once when prepare() asked while the veils were up.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present)
        return nullptr;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;

    std::unique_ptr<VeilRepaintWatch> watch(new VeilRepaintWatch);
    watch->m_connection = connection;
    watch->m_area = area;
    watch->m_damageEvent = extension->first_event;
    for (QWidget *veil : veils)
        if (veil && veil->isVisible() && veil->internalWinId())
            watch->m_veils << uint32_t(veil->internalWinId());
    // The server takes the extension's other requests only after its version was asked; the
    // answer itself is not needed. Every request goes before the veils' unmapping on the same
    // connection, so the reports begin before the veils go.
    xcb_discard_reply(
        connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION).sequence);
    watch->m_damage = xcb_generate_id(connection);
    xcb_damage_create(connection, watch->m_damage, screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(connection);
    qGuiApp->installNativeEventFilter(watch.get());
    return watch;
}

VeilRepaintWatch::~VeilRepaintWatch()
{
    if (!qGuiApp)
        return;
    qGuiApp->removeNativeEventFilter(this);
    if (m_damage && applicationConnection() == m_connection) {
        auto *connection = static_cast<xcb_connection_t *>(m_connection);
        xcb_damage_destroy(connection, m_damage);
        xcb_flush(connection);
    }
}

bool VeilRepaintWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY) {
        const uint32_t window = type == XCB_UNMAP_NOTIFY
                                    ? reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window
                                    : reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        if (m_veils.removeAll(window) > 0 && m_veils.isEmpty()) {
            // What the veils covered counts as drawn again only from here on.
            m_drawn = QRegion();
            check();
        }
        return false;
    }
    if (type != uint8_t(m_damageEvent + XCB_DAMAGE_NOTIFY))
        return false;
    const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
    if (notify->damage != m_damage)
        return false;
    if (m_veils.isEmpty() && !m_told) {
        m_drawn += QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height) & m_area;
        check();
    }
    return true;
}

void VeilRepaintWatch::check()
{
    if (m_told || !m_veils.isEmpty() || !(QRegion(m_area) - m_drawn).isEmpty())
        return;
    m_told = true;
    // Told from the event loop, not from inside the connection's event handling.
    QMetaObject::invokeMethod(this, &VeilRepaintWatch::repainted, Qt::QueuedConnection);
}
