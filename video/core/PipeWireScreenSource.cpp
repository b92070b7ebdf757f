/*
 * Receives a screen cast from a PipeWire node and keeps the newest picture for other threads to
 * fetch. open() starts PipeWire's own thread, which negotiates a 4-byte pixel format in
 * formatChanged and copies pictures into m_newest in processFrame. Consumers pass the serial of
 * the last picture they have to waitForFrame, then copy the newer one out with newestFrame, so
 * pictures that arrive faster than they are read are skipped. m_mutex guards m_newest, m_ended and
 * m_endReason, and m_changed wakes waiters on a new picture or the end. Errors after a successful
 * open() arrive only through end(), so consumers have to look at hasEnded().
 */
#include "PipeWireScreenSource.h"

#include "VideoLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// Also bounds the arithmetic: a row is at most 65536 bytes and a whole picture 1 GiB, so row sizes
// fit an int.
constexpr int kMaxSide = 16384;

// The 4-byte layouts a screen comes in, and what the FFmpeg libraries call them.
struct PixelLayout
{
    spa_video_format spa;
    AVPixelFormat av;
};
// Each pair has the same byte order in memory, so rows can be copied as they are. The first entry
// is also the preferred format offered in open().
constexpr PixelLayout kLayouts[] = {
    {SPA_VIDEO_FORMAT_BGRx, AV_PIX_FMT_BGR0}, {SPA_VIDEO_FORMAT_RGBx, AV_PIX_FMT_RGB0},
    {SPA_VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA}, {SPA_VIDEO_FORMAT_RGBA, AV_PIX_FMT_RGBA},
    {SPA_VIDEO_FORMAT_xRGB, AV_PIX_FMT_0RGB}, {SPA_VIDEO_FORMAT_xBGR, AV_PIX_FMT_0BGR},
    {SPA_VIDEO_FORMAT_ARGB, AV_PIX_FMT_ARGB}, {SPA_VIDEO_FORMAT_ABGR, AV_PIX_FMT_ABGR},
};

AVPixelFormat avFormatOf(uint32_t spa)
{
    for (const PixelLayout &layout : kLayouts)
        if (layout.spa == spa)
            return layout.av;
    // This is -1; formatChanged tests for a negative value to reject the format.
    return AV_PIX_FMT_NONE;
}

qint64 monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the buffer's picture was made: its header's time (nanoseconds of the monotonic clock, as
// desktops stamp their screen casts) when it has one that is plausibly on that clock, else now.
qint64 madeMicros(const spa_meta_header *header)
{
    const qint64 now = monotonicMicros();
    // Zero or a negative time means the header carries no stamp.
    if (!header || header->pts <= 0)
        return now;
    // With now at 50000000, a pts of 49980000000 ns gives 49980000, 20 ms old, and is kept; one of
    // 39000000000 ns would be 11 s old, past the 10 s limit, and now is returned instead.
    const qint64 made = qint64(header->pts / 1000);
    // A stream on another clock (or none) gives times far from now; a picture is never from the
    // future, nor older than a few seconds when it arrives.
    if (made > now || now - made > 10 * 1000 * 1000)
        return now;
    return made;
}

void initPipeWire()
{
    static std::once_flag once;
    // Several sources may be opened from different threads; the flag makes the library start once
    // per process.
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace

// The C callback tables, which point back at the source.
struct PipeWireScreenSource::Hooks
{
    // PipeWire keeps pointers to these hooks and tables rather than copies, so the object must
    // stay at its address until stream and core are gone. That is why close() deletes it last.
    spa_hook coreListener{};
    spa_hook streamListener{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};
};

PipeWireScreenSource::PipeWireScreenSource() = default;

PipeWireScreenSource::~PipeWireScreenSource()
{
    close();
}

bool PipeWireScreenSource::open(int fd, quint32 node, QString *errorText)
{
    // Every failure after this point runs through close(), which copes with a half-built source
    // because it checks each pointer. It stops the loop thread, so the loop's lock must not be
    // held when this is called.
    auto fail = [this, errorText](const QString &reason) {
        qCWarning(lcVideo) << "screen stream not opened:" << reason;
        if (errorText)
            *errorText = reason;
        close();
        return false;
    };
    if (m_loop)
        return fail(QStringLiteral("the stream is already open"));
    initPipeWire();
    // A duplicate, numbered 3 or higher and closed on exec, so the caller keeps ownership of fd.
    // Until pw_context_connect_fd takes the duplicate over, each failure path has to close it
    // itself.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        return fail(QStringLiteral("the PipeWire connection cannot be taken over"));
    m_loop = pw_thread_loop_new("tq-screen", nullptr);
    if (!m_loop) {
        ::close(own);
        return fail(QStringLiteral("no PipeWire thread"));
    }
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    if (!m_context) {
        ::close(own);
        return fail(QStringLiteral("no PipeWire context"));
    }
    if (pw_thread_loop_start(m_loop) < 0) {
        ::close(own);
        return fail(QStringLiteral("PipeWire's thread did not start"));
    }

    m_hooks = new Hooks;
    m_hooks->coreEvents.version = PW_VERSION_CORE_EVENTS;
    // These callbacks run on the loop's thread with the source as data. Errors of objects other
    // than the core are ignored here; the stream reports its own through its state.
    m_hooks->coreEvents.error = [](void *data, uint32_t id, int, int res, const char *message) {
        if (id == PW_ID_CORE)
            static_cast<PipeWireScreenSource *>(data)->coreError(res, message);
    };
    m_hooks->streamEvents.version = PW_VERSION_STREAM_EVENTS;
    m_hooks->streamEvents.state_changed = [](void *data, pw_stream_state, pw_stream_state state,
                                             const char *error) {
        static_cast<PipeWireScreenSource *>(data)->streamStateChanged(int(state), error);
    };
    m_hooks->streamEvents.param_changed = [](void *data, uint32_t id, const spa_pod *param) {
        if (id == SPA_PARAM_Format)
            static_cast<PipeWireScreenSource *>(data)->formatChanged(param);
    };
    m_hooks->streamEvents.process = [](void *data) {
        static_cast<PipeWireScreenSource *>(data)->processFrame();
    };

    // The thread already runs, so the connection and stream are set up under its lock. No callback
    // can come in between, before the listeners and m_stream are in place.
    pw_thread_loop_lock(m_loop);
    // Takes `own` over, also when it fails.
    m_core = pw_context_connect_fd(m_context, own, nullptr, 0);
    if (!m_core) {
        // Unlocked before failing, since close() waits for the thread to stop and the thread may
        // need this lock to get there.
        pw_thread_loop_unlock(m_loop);
        return fail(QStringLiteral("PipeWire refused the connection (%1)")
                        .arg(QString::fromLocal8Bit(strerror(errno))));
    }
    pw_core_add_listener(m_core, &m_hooks->coreListener, &m_hooks->coreEvents, this);
    m_stream = pw_stream_new(m_core, "Tonequill screen recording",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!m_stream) {
        pw_thread_loop_unlock(m_loop);
        return fail(QStringLiteral("no PipeWire stream"));
    }
    pw_stream_add_listener(m_stream, &m_hooks->streamListener, &m_hooks->streamEvents, this);

    // Raw 4-byte pixels of any size and rate; without modifiers, no graphics buffers are offered.
    uint8_t buffer[1024];
    // The finished format points into the local buffer, which therefore has to live until
    // pw_stream_connect returns.
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    spa_rectangle defaultSize{1920, 1080};
    spa_rectangle minSize{1, 1};
    spa_rectangle maxSize{kMaxSide, kMaxSide};
    spa_fraction defaultRate{30, 1};
    // A rate of 0/1 stands for a variable rate, where pictures come only when the screen changes.
    spa_fraction minRate{0, 1};
    spa_fraction maxRate{1000, 1};
    spa_pod_frame frame;
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), 0);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice;
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    // The first value of an enum choice is its default and the alternatives follow, so the first
    // layout is written twice.
    spa_pod_builder_id(&builder, kLayouts[0].spa);
    for (const PixelLayout &layout : kLayouts)
        spa_pod_builder_id(&builder, layout.spa);
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize), 0);
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate), 0);
    const spa_pod *params[] = {static_cast<const spa_pod *>(spa_pod_builder_pop(&builder, &frame))};

    // MAP_BUFFERS makes the memory readable through data.data, and DONT_RECONNECT keeps the stream
    // from moving to another node when this one goes away. Without the RT_PROCESS flag,
    // processFrame runs on the loop's thread like formatChanged, so the two share m_width,
    // m_height and m_pixelFormat without a lock.
    const int ret =
        pw_stream_connect(m_stream, PW_DIRECTION_INPUT, node,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                          PW_STREAM_FLAG_DONT_RECONNECT),
                          params, 1);
    pw_thread_loop_unlock(m_loop);
    if (ret < 0)
        return fail(QStringLiteral("PipeWire refused the stream of node %1 (%2)")
                        .arg(node)
                        .arg(QString::fromLocal8Bit(strerror(-ret))));
    qCInfo(lcVideo) << "screen stream connecting to node" << node;
    // Success means only that the request was made; format and pictures follow later on the loop's
    // thread.
    return true;
}

// May be called repeatedly: the pointers are cleared and an earlier end reason is kept. It must
// not run on the loop's own thread, which it waits for. The last picture stays available to
// newestFrame.
void PipeWireScreenSource::close()
{
    if (m_loop)
        pw_thread_loop_stop(m_loop);
    // With the thread stopped nothing calls back; the objects go in reverse order.
    if (m_stream)
        pw_stream_destroy(m_stream);
    m_stream = nullptr;
    if (m_core)
        pw_core_disconnect(m_core);
    m_core = nullptr;
    if (m_context)
        pw_context_destroy(m_context);
    m_context = nullptr;
    if (m_loop)
        pw_thread_loop_destroy(m_loop);
    m_loop = nullptr;
    delete m_hooks;
    m_hooks = nullptr;
    // Taken only now, because the stopping thread may itself need m_mutex in processFrame or
    // end(); holding it across the stop would deadlock.
    std::lock_guard lock(m_mutex);
    if (!m_ended) {
        m_ended = true;
        m_endReason = QStringLiteral("closed");
    }
    m_changed.notify_all();
}

void PipeWireScreenSource::end(const QString &reason)
{
    std::lock_guard lock(m_mutex);
    // The first reason wins, so a connection error is not hidden by the disconnect that follows
    // it.
    if (m_ended)
        return;
    m_ended = true;
    m_endReason = reason;
    m_changed.notify_all();
}

void PipeWireScreenSource::coreError(int res, const char *message)
{
    // An error of the connection itself: the server went away, the portal revoked the connection,
    // or the node is not there.
    end(QStringLiteral("PipeWire error %1: %2").arg(res).arg(QString::fromUtf8(message ? message : "")));
}

void PipeWireScreenSource::streamStateChanged(int state, const char *error)
{
    switch (pw_stream_state(state)) {
    case PW_STREAM_STATE_ERROR:
        end(QStringLiteral("stream error: %1").arg(QString::fromUtf8(error ? error : "")));
        break;
    case PW_STREAM_STATE_UNCONNECTED:
        end(QStringLiteral("stream disconnected"));
        break;
    // A paused or connecting stream has not ended; it delivers no pictures, and waitForFrame runs
    // into its time limit.
    default:
        break;
    }
}

void PipeWireScreenSource::formatChanged(const spa_pod *param)
{
    // A null format means the format was cleared.
    if (!param)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    m_width = int(info.size.width);
    m_height = int(info.size.height);
    m_pixelFormat = avFormatOf(info.format);
    if (m_width < 1 || m_height < 1 || m_width > kMaxSide || m_height > kMaxSide || m_pixelFormat < 0) {
        qCWarning(lcVideo) << "screen stream in a format that cannot be recorded" << m_width << m_height
                           << info.format;
        // Makes processFrame hand buffers back uncopied until a usable format arrives.
        m_pixelFormat = -1;
        return;
    }
    qCInfo(lcVideo) << "screen stream format" << m_width << "x" << m_height << info.format;

    // Buffers in memory the process can read, with a header that marks damaged frames.
    uint8_t buffer[512];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    const spa_pod *params[2];
    // Four buffers are preferred, two to sixteen accepted. The data types are a bit mask, one bit
    // per type, and DMA-BUF is left out.
    params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    // The same header carries the time that madeMicros reads.
    params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(m_stream, params, 2);
}

void PipeWireScreenSource::processFrame()
{
    // Only the newest queued buffer matters; older ones go straight back.
    pw_buffer *newest = nullptr;
    // Each dequeued buffer must be queued again exactly once, or the small pool runs dry and the
    // pictures stop.
    while (pw_buffer *next = pw_stream_dequeue_buffer(m_stream)) {
        if (newest)
            pw_stream_queue_buffer(m_stream, newest);
        newest = next;
    }
    if (!newest)
        return;
    const spa_buffer *buffer = newest->buffer;
    const auto *header = static_cast<const spa_meta_header *>(
        spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    // A damaged picture is skipped without raising the serial, so consumers keep the previous one.
    const bool damaged = header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
    if (m_pixelFormat >= 0 && !damaged && buffer->n_datas >= 1) {
        const spa_data &data = buffer->datas[0];
        const int rowBytes = m_width * 4;
        // Rows may be padded, so the stride can exceed rowBytes; without a positive stride they
        // are taken as tightly packed.
        const int stride = data.chunk && data.chunk->stride > 0 ? data.chunk->stride : rowBytes;
        // The offset wraps at the buffer's size; the lower bound of 1 avoids dividing by zero, and
        // an empty buffer then fails the size test below.
        const uint64_t offset = data.chunk ? data.chunk->offset % std::max<uint32_t>(data.maxsize, 1) : 0;
        // The last row counts without its padding, which need not be there. For 1920x1080 with a
        // stride of 7936, that is 7936 * 1079 + 7680 = 8570624 bytes. The sum is in 64 bits so
        // that large strides cannot overflow it.
        const uint64_t needed = offset + uint64_t(stride) * uint64_t(m_height - 1) + uint64_t(rowBytes);
        if (data.data && stride >= rowBytes && needed <= data.maxsize &&
            !(data.chunk && (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) && data.chunk->size > 0) {
            const auto *rows = static_cast<const char *>(data.data) + offset;
            // Held for the whole copy, so that newestFrame cannot see a half-written picture or a
            // size that does not match the pixels.
            std::lock_guard lock(m_mutex);
            m_newest.pixels.resize(qsizetype(rowBytes) * m_height);
            for (int y = 0; y < m_height; ++y)
                std::memcpy(m_newest.pixels.data() + qsizetype(y) * rowBytes, rows + qsizetype(y) * stride,
                            size_t(rowBytes));
            m_newest.width = m_width;
            m_newest.height = m_height;
            // The copy drops the padding, so consumers get packed rows whatever the source's
            // stride was.
            m_newest.stride = rowBytes;
            m_newest.pixelFormat = m_pixelFormat;
            m_newest.madeMicros = madeMicros(header);
            ++m_newest.serial;
            m_changed.notify_all();
        }
    }
    // Only after the copy, as the sender may overwrite the memory once it has the buffer back.
    pw_stream_queue_buffer(m_stream, newest);
}

bool PipeWireScreenSource::waitForFrame(quint64 serial, std::chrono::steady_clock::time_point until,
                                        const std::atomic<bool> &stop)
{
    std::unique_lock lock(m_mutex);
    // A picture newer than serial returns at once, even when the stream has ended.
    while (m_newest.serial <= serial && !m_ended && !stop) {
        // Setting stop does not notify m_changed, so the wait is cut into steps of at most 100 ms
        // to notice it. With 250 ms left and no wake-ups, the steps are 100, 100 and 50 ms.
        const auto step = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        if (m_changed.wait_until(lock, step) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= until)
            break;
    }
    // Judged by the serial alone, so a picture that arrives just at the limit still counts.
    return m_newest.serial > serial;
}

void PipeWireScreenSource::waitUntil(std::chrono::steady_clock::time_point until,
                                     const std::atomic<bool> &stop)
{
    std::unique_lock lock(m_mutex);
    // New pictures wake this wait too, and the loop then resumes it; only the end, stop or the
    // time itself finish it.
    while (!m_ended && !stop && std::chrono::steady_clock::now() < until) {
        const auto step = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        m_changed.wait_until(lock, step);
    }
}

bool PipeWireScreenSource::newestFrame(Frame &frame) const
{
    std::lock_guard lock(m_mutex);
    // The caller's frame is input as well: its serial tells which picture it holds. When nothing
    // newer exists it is left untouched.
    if (m_newest.serial <= frame.serial)
        return false;
    frame = m_newest;
    return true;
}

bool PipeWireScreenSource::hasEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

QString PipeWireScreenSource::endReason() const
{
    std::lock_guard lock(m_mutex);
    return m_endReason;
}
