#include "ScreenCastServer.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

namespace {

// A connected socket to the PipeWire server; -1 when it does not answer.
int connectTo(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that just fills `sun_path` is refused too, as one byte must remain for the closing
    // zero, which the zeroed `address` provides.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Close-on-exec keeps the descriptor from leaking into processes the test starts later.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it or hand it on.
    return fd;
}

} // namespace

// A video source node (BGRx pixels of one colour) driven by its own timer at 30 frames a second,
// on PipeWire's thread. Each buffer carries the time its picture was made (the monotonic clock, in
// its header, as desktops stamp screen casts).
class TestVideoSource
{
public:
    // The first colour is set here so that `m_colours` is never empty, which `colourAt` relies on
    // when it reads the front.
    TestVideoSource(QSize size, QColor colour) : m_size(size) { setColour(colour); }
    ~TestVideoSource() { close(); }

    // A colour is added with its start time instead of replacing the last one, since a lagging
    // stream still has to show the earlier one. The time is read under the lock, which keeps the
    // list in order of time.
    void setColour(QColor colour)
    {
        std::lock_guard lock(m_mutex);
        m_colours.emplace_back(nowMicros(), 0xff000000u | colour.rgb());
    }
    void setLag(int milliseconds) { m_lagMicros = qint64(milliseconds) * 1000; }

    // The node's id once PipeWire has it; 0 when it did not come.
    quint32 open(const QString &socketPath)
    {
        pw_init(nullptr, nullptr);
        const int fd = connectTo(socketPath);
        if (fd < 0)
            return 0;
        m_loop = pw_thread_loop_new("tq-test-source", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        // The loop's thread is already running, so the core, stream and timer are set up under its
        // lock. The callbacks run on that thread and cannot come in until the lock is released,
        // when `m_stream` and `m_timer` are both set.
        pw_thread_loop_lock(m_loop);
        // PipeWire takes over the descriptor, also when connecting fails, so it is not closed
        // here.
        m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);
        if (!m_core) {
            // The loop and context stay allocated after this failure; `close` frees them, at the
            // latest from the destructor.
            pw_thread_loop_unlock(m_loop);
            return 0;
        }
        m_stream = pw_stream_new(m_core, "tq test screen",
                                 pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE,
                                                   "Video", PW_KEY_MEDIA_CATEGORY, "Source", nullptr));
        // The listener keeps a pointer to this table, so it is a member and not a local variable.
        m_events.version = PW_VERSION_STREAM_EVENTS;
        m_events.param_changed = [](void *data, uint32_t id, const spa_pod *param) {
            if (id == SPA_PARAM_Format && param)
                static_cast<TestVideoSource *>(data)->formatChosen();
        };
        // The timer is armed only once the stream is running. First delay and period are the same,
        // 1000000000 / 30 = 33333333 ns.
        m_events.state_changed = [](void *data, pw_stream_state, pw_stream_state state, const char *) {
            auto *self = static_cast<TestVideoSource *>(data);
            if (state == PW_STREAM_STATE_STREAMING) {
                timespec interval{0, 1000000000 / 30};
                pw_loop_update_timer(pw_thread_loop_get_loop(self->m_loop), self->m_timer, &interval,
                                     &interval, false);
            }
        };
        m_events.process = [](void *data) { static_cast<TestVideoSource *>(data)->fill(); };
        pw_stream_add_listener(m_stream, &m_listener, &m_events, this);
        // Created without a time set, and before the stream is connected, because the state
        // callback arms it. Each tick triggers a cycle of the graph, which then calls `process`
        // and so `fill`.
        m_timer = pw_loop_add_timer(
            pw_thread_loop_get_loop(m_loop),
            [](void *data, uint64_t) {
                pw_stream_trigger_process(static_cast<TestVideoSource *>(data)->m_stream);
            },
            this);

        // The format description is built in this stack buffer and `params` points into it, so it
        // must live until pw_stream_connect has returned.
        uint8_t buffer[512];
        spa_pod_builder builder;
        spa_pod_builder_init(&builder, buffer, sizeof(buffer));
        spa_rectangle size{uint32_t(m_size.width()), uint32_t(m_size.height())};
        spa_fraction rate{30, 1};
        // One fixed format with no ranges: a consumer takes exactly this size and pixel layout, or
        // the two do not agree.
        const spa_pod *params[] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
            SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
        // As the driver, this stream sets the pace of the graph with its timer. Mapped buffers
        // give `fill` a plain pointer to write pixels to.
        pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        pw_thread_loop_unlock(m_loop);

        quint32 node = 0;
        (void)QTest::qWaitFor(
            [&] {
                // Locked only for the query: between two polls the loop's thread must be free to
                // take in the server's reply that brings the id.
                pw_thread_loop_lock(m_loop);
                node = pw_stream_get_node_id(m_stream);
                pw_thread_loop_unlock(m_loop);
                return node != 0 && node != PW_ID_ANY;
            },
            10000);
        // Until the node is bound the id reads as PW_ID_ANY, so a wait that ran out is turned into
        // the 0 that callers test for.
        return node == PW_ID_ANY ? 0 : node;
    }

    // The thread is stopped first, and without holding its lock, so that no callback runs while
    // things are taken down. Then each object goes before the one it was made from: stream, core,
    // context, loop. A second call, or one after a failed connection to the socket, finds no loop
    // and returns.
    void close()
    {
        if (!m_loop)
            return;
        pw_thread_loop_stop(m_loop);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_core)
            pw_core_disconnect(m_core);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
        m_loop = nullptr;
        m_stream = nullptr;
        m_core = nullptr;
    }

private:
    // Runs on PipeWire's thread once the format is agreed, and answers with the buffers the
    // pictures need. At 4 bytes a pixel, a source of 640 by 480 asks for a stride of 2560 and
    // 1228800 bytes.
    void formatChosen()
    {
        const int stride = m_size.width() * 4;
        uint8_t buffer[256];
        spa_pod_builder builder;
        spa_pod_builder_init(&builder, buffer, sizeof(buffer));
        // Four buffers are preferred, two to eight accepted. The header must be asked for as well:
        // without it `fill` finds no place for the time stamp.
        const spa_pod *params[] = {
            static_cast<const spa_pod *>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * m_size.height()), SPA_PARAM_BUFFERS_stride,
                SPA_POD_Int(stride))),
            static_cast<const spa_pod *>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))))};
        pw_stream_update_params(m_stream, params, 2);
    }

    void fill()
    {
        // With no free buffer, when the consumer still holds them all, this picture is left out
        // and the next tick tries again.
        pw_buffer *buffer = pw_stream_dequeue_buffer(m_stream);
        if (!buffer)
            return;
        spa_data &data = buffer->buffer->datas[0];
        const int stride = m_size.width() * 4;
        const uint32_t bytes = uint32_t(stride * m_size.height());
        // A lagging stream delivers each picture that much after it was made, stamped with when it
        // was made.
        const qint64 made = nowMicros() - m_lagMicros;
        if (auto *header = static_cast<spa_meta_header *>(
                spa_buffer_find_meta_data(buffer->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            // The header counts in nanoseconds, the rest of this class in microseconds.
            header->pts = made * 1000;
            header->flags = 0;
            header->seq = m_sequence++;
        }
        if (data.data && data.maxsize >= bytes) {
            auto *pixels = static_cast<uint32_t *>(data.data);
            const uint32_t pixel = colourAt(made);
            for (uint32_t i = 0; i < bytes / 4; ++i)
                pixels[i] = pixel;
            // The chunk tells the consumer which part of the memory holds the picture.
            data.chunk->offset = 0;
            data.chunk->size = bytes;
            data.chunk->stride = stride;
        }
        // Reached even when nothing was painted, because a dequeued buffer that is not queued
        // again would be lost to the stream.
        pw_stream_queue_buffer(m_stream, buffer);
    }

    static qint64 nowMicros()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // The colour the screen showed at `micros`.
    uint32_t colourAt(qint64 micros)
    {
        std::lock_guard lock(m_mutex);
        // Changes older than the lag can reach are not needed any more.
        while (m_colours.size() > 1 && m_colours[1].first <= micros - 2 * m_lagMicros)
            m_colours.pop_front();
        // The last colour that began by `micros` wins. With black from 0, red from 1000000 and a
        // lag of 300000, a picture delivered at 1200000 was made at 900000 and is black; one
        // delivered at 1400000 was made at 1100000 and is red. For a time before the first change
        // the front colour is used.
        uint32_t pixel = m_colours.front().second;
        for (const auto &[at, colour] : m_colours)
            if (at <= micros)
                pixel = colour;
        return pixel;
    }

    QSize m_size;
    std::mutex m_mutex;
    std::deque<std::pair<qint64, uint32_t>> m_colours; // when each colour began; the first always applies
    std::atomic<qint64> m_lagMicros{0};
    uint64_t m_sequence = 0;
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    spa_source *m_timer = nullptr;
    spa_hook m_listener{};
    pw_stream_events m_events{};
};

// --- the server ---

ScreenCastServer::ScreenCastServer(QSize size) : m_size(size) {}

// The source leaves while its server still runs, and the session manager is ended before PipeWire.
// Each process gets five seconds to end by itself before it is killed.
ScreenCastServer::~ScreenCastServer()
{
    m_source.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-cast-test-portal"));
    for (QProcess *process : {&m_sessionManager, &m_pipeWire}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool ScreenCastServer::startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                                    QString *why)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        *why = program + QStringLiteral(" is not installed");
        return false;
    }
    // The folders and the bus address all point into the private desktop, so the programs neither
    // read the user's configuration nor use the user's bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // Left in place, these would lead the programs to the PipeWire server or display of the
    // session that runs the tests.
    for (const char *name : {"PIPEWIRE_REMOTE", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(m_dir.filePath(program + QStringLiteral(".log")));
    process.setStandardErrorFile(m_dir.filePath(program + QStringLiteral(".log")));
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *why = program + QStringLiteral(" did not start");
        return false;
    }
    return true;
}

// Stops at the first part that fails and leaves those already started running; the destructor ends
// them.
bool ScreenCastServer::start(QString *why)
{
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The bus first: a portal installed on the machine never starts in the stand-in's place.
    if (!m_bus.start(why))
        return false;
    m_busAddress = m_bus.address();

    const QString socket = m_dir.filePath(QStringLiteral("pipewire-0"));
    if (!startProcess(m_pipeWire, QStringLiteral("pipewire"), {}, why))
        return false;
    // The wait also ends when the process dies, which saves the full ten seconds. The file is
    // therefore looked for once more afterwards, to tell the two outcomes apart.
    if (!QTest::qWaitFor([&] { return QFile::exists(socket) || m_pipeWire.state() == QProcess::NotRunning; },
                         10000) ||
        !QFile::exists(socket)) {
        *why = QStringLiteral("pipewire did not open its socket");
        return false;
    }
    // The session manager links the recorder's stream to the node it asks for.
    if (!startProcess(m_sessionManager, QStringLiteral("wireplumber"), {}, why))
        return false;

    m_source = std::make_unique<TestVideoSource>(m_size, Qt::black);
    m_node = m_source->open(socket);
    if (m_node == 0) {
        *why = QStringLiteral("the test's video source got no PipeWire node");
        return false;
    }

    // Each call opens a new connection. The path is captured by value because the portal calls
    // this after `start` has returned.
    m_portal.remote = [socket] {
        const int fd = connectTo(socket);
        QDBusUnixFileDescriptor remote(fd); // keeps a copy
        if (fd >= 0)
            ::close(fd);
        return remote;
    };
    // Only now is `m_node` known. Both results are filled in before the portal appears on the bus,
    // so a client never gets an answer without them.
    setStream(1);
    setRestoreToken(QStringLiteral("token-1"));
    if (!m_portal.serveOn(
            QDBusConnection::connectToBus(m_busAddress, QStringLiteral("screen-cast-test-portal")))) {
        *why = QStringLiteral("the stand-in portal could not take its name on the bus");
        return false;
    }
    return true;
}

// Has no effect before `start` has made the source or after `removeSource`.
void ScreenCastServer::setColour(QColor colour)
{
    if (m_source)
        m_source->setColour(colour);
}

void ScreenCastServer::setLag(int milliseconds)
{
    if (m_source)
        m_source->setLag(milliseconds);
}

void ScreenCastServer::setStream(uint sourceType)
{
    m_portal.startResults.insert(QStringLiteral("streams"),
                                 ScreenCastStandIn::streams(m_node, m_size, QPoint(0, 0), sourceType));
}

void ScreenCastServer::setRestoreToken(const QString &token)
{
    m_portal.startResults.insert(QStringLiteral("restore_token"), token);
}

// Destroying the source closes its stream, and the node disappears from the server. `m_node` and
// the portal's stored answer keep the old id.
void ScreenCastServer::removeSource()
{
    m_source.reset();
}
