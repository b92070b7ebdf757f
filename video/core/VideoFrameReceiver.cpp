#include "VideoFrameReceiver.h"

#include <QThread>
#include <QTransform>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <array>
#include <utility>

#include "VideoLog.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// How the media library lays out a frame's pixels, in the FFmpeg libraries' terms; NONE for the
// few layouts those have no name for.
struct Layout
{
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool swapChromaPlanes = false; // V before U, as in YV12
};

Layout layoutOf(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
        return {AV_PIX_FMT_ARGB};
    case QVideoFrameFormat::Format_XRGB8888:
        return {AV_PIX_FMT_0RGB};
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
        return {AV_PIX_FMT_BGRA};
    case QVideoFrameFormat::Format_BGRX8888:
        return {AV_PIX_FMT_BGR0};
    case QVideoFrameFormat::Format_ABGR8888:
        return {AV_PIX_FMT_ABGR};
    case QVideoFrameFormat::Format_XBGR8888:
        return {AV_PIX_FMT_0BGR};
    case QVideoFrameFormat::Format_RGBA8888:
        return {AV_PIX_FMT_RGBA};
    case QVideoFrameFormat::Format_RGBX8888:
        return {AV_PIX_FMT_RGB0};
    case QVideoFrameFormat::Format_YUV420P:
        return {AV_PIX_FMT_YUV420P};
    case QVideoFrameFormat::Format_YV12:
        return {AV_PIX_FMT_YUV420P, true};
    case QVideoFrameFormat::Format_YUV422P:
        return {AV_PIX_FMT_YUV422P};
    case QVideoFrameFormat::Format_UYVY:
        return {AV_PIX_FMT_UYVY422};
    case QVideoFrameFormat::Format_YUYV:
        return {AV_PIX_FMT_YUYV422};
    case QVideoFrameFormat::Format_NV12:
        return {AV_PIX_FMT_NV12};
    case QVideoFrameFormat::Format_NV21:
        return {AV_PIX_FMT_NV21};
    case QVideoFrameFormat::Format_P010:
        return {AV_PIX_FMT_P010LE};
    case QVideoFrameFormat::Format_P016:
        return {AV_PIX_FMT_P016LE};
    case QVideoFrameFormat::Format_YUV420P10:
        return {AV_PIX_FMT_YUV420P10LE};
    case QVideoFrameFormat::Format_Y8:
        return {AV_PIX_FMT_GRAY8};
    case QVideoFrameFormat::Format_Y16:
        return {AV_PIX_FMT_GRAY16LE};
    default:
        return {};
    }
}

} // namespace

VideoFrameReceiver::VideoFrameReceiver(QObject *parent)
    : QObject(parent), m_thread(std::make_unique<QThread>()), m_sink(std::make_unique<QVideoSink>()),
      m_worker(new QObject)
{
    m_thread->setObjectName(QStringLiteral("video frames"));
    m_worker->moveToThread(m_thread.get());
    // The sink's own part for the media framework is its child and moves with it; the part that
    // takes each frame from the framework follows the sink's thread when the player asks for it.
    m_sink->moveToThread(m_thread.get());
    // On the receiver's thread, inside the framework's handover: kept to a copy of the frame, and
    // the conversion queued behind it, so the handover returns at once.
    connect(
        m_sink.get(), &QVideoSink::videoFrameChanged, m_worker,
        [this](const QVideoFrame &frame) {
            if (!frame.isValid())
                return;
            QMutexLocker lock(&m_mutex);
            m_pending = frame;
            if (std::exchange(m_conversionQueued, true))
                return;
            QMetaObject::invokeMethod(
                m_worker, [this] { convertPending(); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    m_thread->start();
}

VideoFrameReceiver::~VideoFrameReceiver()
{
    m_thread->quit();
    m_thread->wait();
    // With the thread ended nothing runs on the sink or the worker any more.
    m_sink.reset();
    delete m_worker;
}

void VideoFrameReceiver::convertPending()
{
    QVideoFrame frame;
    {
        QMutexLocker lock(&m_mutex);
        frame = std::exchange(m_pending, QVideoFrame());
        m_conversionQueued = false;
    }
    const QImage image = imageOf(frame);
    if (image.isNull())
        return;
    const double start = frame.startTime() >= 0 ? double(frame.startTime()) / 1e6 : -1.0;
    emit frameReady(image, start);
}

QImage VideoFrameReceiver::imageOf(const QVideoFrame &source)
{
    if (!source.isValid() || source.size().isEmpty())
        return {};
    const Layout layout = layoutOf(source.pixelFormat());
    if (layout.format == AV_PIX_FMT_NONE) {
        // A compressed or rare layout; the media library's own conversion (off the window's
        // thread here) reads it.
        qCDebug(lcVideo) << "frame layout converted by the media library" << source.pixelFormat();
        return source.toImage();
    }
    QVideoFrame frame = source;
    if (!frame.map(QVideoFrame::ReadOnly)) {
        qCWarning(lcVideo) << "a movie frame could not be read" << source.pixelFormat();
        return {};
    }
    const int width = frame.width();
    const int height = frame.height();
    std::array<const uint8_t *, 4> planes{};
    std::array<int, 4> strides{};
    for (int plane = 0; plane < frame.planeCount() && plane < 4; ++plane) {
        planes[plane] = frame.bits(plane);
        strides[plane] = frame.bytesPerLine(plane);
    }
    if (layout.swapChromaPlanes) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    QImage image(width, height, QImage::Format_RGB32);
    SwsContext *scaler = sws_getContext(width, height, layout.format, width, height, AV_PIX_FMT_BGRA,
                                        SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler || image.isNull()) {
        sws_freeContext(scaler);
        frame.unmap();
        qCWarning(lcVideo) << "no conversion for a movie frame of layout" << source.pixelFormat();
        return {};
    }
    // The frame's own colours: which matrix, and whether its values span the whole byte.
    const QVideoFrameFormat format = frame.surfaceFormat();
    const int matrix = format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709    ? SWS_CS_ITU709
                       : format.colorSpace() == QVideoFrameFormat::ColorSpace_BT2020 ? SWS_CS_BT2020
                                                                                     : SWS_CS_ITU601;
    const int fullRange = format.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t *target[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(scaler, planes.data(), strides.data(), 0, height, target, targetStride);
    sws_freeContext(scaler);
    frame.unmap();
    if (rows != height) {
        qCWarning(lcVideo) << "a movie frame could not be converted" << source.pixelFormat();
        return {};
    }
    if (frame.mirrored() || frame.rotationAngle() != QVideoFrame::Rotation0) {
        QTransform turn;
        turn.rotate(int(frame.rotationAngle()));
        image = image.mirrored(frame.mirrored(), false).transformed(turn);
    }
    return image;
}
