// A movie's frames turned into pictures on the processor, whatever layout the media framework
// hands them in.
#include <gtest/gtest.h>

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

#include "VideoFrameReceiver.h"

namespace {

// Pure red in the studio-range colours of standard-definition video.
constexpr uchar kY = 81, kU = 90, kV = 240;

// A frame of `format` filled with red, written plane by plane as the layout has it.
QVideoFrame redFrame(QVideoFrameFormat::PixelFormat format, QSize size)
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    // An invalid frame goes back when the buffer cannot be mapped, and the test's isValid() check
    // stops there.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // Steps by bytesPerLine, not by width, because a plane's rows may be padded.
    auto fillRows = [&](int plane, int rows, auto writeRow) {
        for (int y = 0; y < rows; ++y)
            writeRow(frame.bits(plane) + qsizetype(y) * frame.bytesPerLine(plane));
    };
    const int w = size.width();
    const int h = size.height();
    auto packed = [&](const QByteArray &pixel) {
        fillRows(0, h, [&](uchar *row) {
            for (int x = 0; x < w; ++x)
                std::memcpy(row + qsizetype(x) * pixel.size(), pixel.constData(), size_t(pixel.size()));
        });
    };
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
        // Both have three planes, but YV12 stores V before U, so planes 1 and 2 swap values.
        const bool yv12 = format == QVideoFrameFormat::Format_YV12;
        // Chroma is halved in both directions: a 64x48 picture has 24 rows of 32 bytes in each
        // chroma plane.
        const int chromaRows = h / 2;
        fillRows(0, h, [&](uchar *row) { std::memset(row, kY, size_t(w)); });
        fillRows(1, chromaRows, [&](uchar *row) { std::memset(row, yv12 ? kV : kU, size_t(w / 2)); });
        fillRows(2, chromaRows, [&](uchar *row) { std::memset(row, yv12 ? kU : kV, size_t(w / 2)); });
        break;
    }
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        const bool nv21 = format == QVideoFrameFormat::Format_NV21;
        fillRows(0, h, [&](uchar *row) { std::memset(row, kY, size_t(w)); });
        // One chroma plane of byte pairs: at width 64, 32 pairs fill 64 bytes a row, U first in
        // NV12 and V first in NV21.
        fillRows(1, h / 2, [&](uchar *row) {
            for (int x = 0; x < w / 2; ++x) {
                row[2 * x] = nv21 ? kV : kU;
                row[2 * x + 1] = nv21 ? kU : kV;
            }
        });
        break;
    }
    case QVideoFrameFormat::Format_YUYV:
        // Two pixels share one U and one V in four bytes, so 64 pixels take 32 groups, 128 bytes a
        // row.
        fillRows(0, h, [&](uchar *row) {
            for (int x = 0; x < w / 2; ++x) {
                row[4 * x] = kY;
                row[4 * x + 1] = kU;
                row[4 * x + 2] = kY;
                row[4 * x + 3] = kV;
            }
        });
        break;
    case QVideoFrameFormat::Format_UYVY:
        fillRows(0, h, [&](uchar *row) {
            for (int x = 0; x < w / 2; ++x) {
                row[4 * x] = kU;
                row[4 * x + 1] = kY;
                row[4 * x + 2] = kV;
                row[4 * x + 3] = kY;
            }
        });
        break;
    case QVideoFrameFormat::Format_BGRA8888:
        // The length is given because the bytes contain zeros; without it this array would end
        // before its first byte and be empty.
        packed(QByteArray("\x00\x00\xff\xff", 4));
        break;
    case QVideoFrameFormat::Format_RGBX8888:
        // The fourth byte is unused in this layout, so its 0 must not be read as transparency.
        packed(QByteArray("\xff\x00\x00\x00", 4));
        break;
    case QVideoFrameFormat::Format_XRGB8888:
        packed(QByteArray("\x00\xff\x00\x00", 4));
        break;
    case QVideoFrameFormat::Format_ABGR8888:
        packed(QByteArray("\xff\x00\x00\xff", 4));
        break;
    default:
        // Other formats come back unfilled, so a layout added to the test needs a case here.
        break;
    }
    // A frame mapped for writing has to be unmapped before it can be mapped for reading.
    frame.unmap();
    return frame;
}

} // namespace

TEST(VideoFrameReceiverTest, EveryLayoutOfTheMediaFrameworkBecomesItsPicture)
{
    const QVideoFrameFormat::PixelFormat layouts[] = {
        QVideoFrameFormat::Format_YUV420P,  QVideoFrameFormat::Format_YV12,
        QVideoFrameFormat::Format_NV12,     QVideoFrameFormat::Format_NV21,
        QVideoFrameFormat::Format_YUYV,     QVideoFrameFormat::Format_UYVY,
        QVideoFrameFormat::Format_BGRA8888, QVideoFrameFormat::Format_RGBX8888,
        QVideoFrameFormat::Format_XRGB8888, QVideoFrameFormat::Format_ABGR8888,
    };
    const QSize size(64, 48);
    for (QVideoFrameFormat::PixelFormat layout : layouts) {
        SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(layout).toStdString());
        const QVideoFrame frame = redFrame(layout, size);
        ASSERT_TRUE(frame.isValid());
        const QImage image = VideoFrameReceiver::imageOf(frame);
        ASSERT_EQ(image.size(), size);
        // First and last pixel, and an odd column in the middle: x = 31 is the second pixel of its
        // chroma pair, 2 * 15 + 1.
        for (const QPoint at : {QPoint(0, 0), QPoint(63, 47), QPoint(31, 20)}) {
            const QColor colour = image.pixelColor(at);
            // Bounds, not exact values, because YUV conversion rounds: 81, 90, 240 gives about
            // 254, 0, 0 by the standard-definition formula.
            EXPECT_GT(colour.red(), 230) << colour.name().toStdString();
            EXPECT_LT(colour.green(), 25) << colour.name().toStdString();
            EXPECT_LT(colour.blue(), 25) << colour.name().toStdString();
        }
    }
    EXPECT_TRUE(VideoFrameReceiver::imageOf(QVideoFrame()).isNull());
}
