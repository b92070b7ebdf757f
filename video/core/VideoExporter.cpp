/*
 * Joins a list of recorded takes into one movie on a worker thread by decoding every take and
 * handing its frames to a single writer. A first pass opens all takes to settle size, frame rate,
 * sound and total length. A second pass decodes them in order, each shifted by the length of those
 * before it. The result grows in a temporary file that replaces the target only at the very end,
 * so a failed or cancelled export leaves an existing movie untouched. Progress and the final
 * result are queued back to the exporter's own thread, while cancelling works through a flag that
 * the worker polls.
 */
#include "VideoExporter.h"

#include "FfmpegHandles.h"
#include "MovieWriter.h"
#include "VideoLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Input = InputHandle;
using Decoder = DecoderHandle;

Input openTake(const QString &path, QString *errorText)
{
    // A take's name comes from the note: it may only ever name a local file, never a network
    // stream or one of the libraries' composite protocols.
    AVFormatContext *context = nullptr;
    const QByteArray file = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure this call frees the context itself, so the handle takes ownership only after
    // success. The dictionary is still ours either way and must be freed.
    int ret = avformat_open_input(&context, file.constData(), nullptr, &options);
    av_dict_free(&options);
    if (ret >= 0) {
        Input input(context);
        ret = avformat_find_stream_info(context, nullptr);
        if (ret >= 0)
            return input;
    }
    *errorText = MovieWriter::errorString(ret);
    return nullptr;
}

int bestStream(AVFormatContext *input, AVMediaType type)
{
    const int index = av_find_best_stream(input, type, -1, -1, nullptr, 0);
    if (index < 0)
        return -1;
    // Cover art is reported as a video stream, but it is one still image; a sound file with a
    // cover counts as having no picture.
    if (input->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return -1;
    return index;
}

// Length of a take in seconds, from the container or else its longest stream; 0 when unknown.
double takeLength(const AVFormatContext *input)
{
    // The container's length is in microseconds, so 2500000 gives 2.5 s. An unknown length is a
    // negative marker and falls through to the streams, which count in their own time bases.
    if (input->duration > 0)
        return double(input->duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *stream = input->streams[i];
        if (stream->duration > 0)
            longest = std::max(longest, stream->duration * av_q2d(stream->time_base));
    }
    return longest;
}

} // namespace

VideoExporter::VideoExporter(const QStringList &takes, const QString &outputPath, QObject *parent)
    : QObject(parent), m_takes(takes), m_outputPath(outputPath)
{
}

VideoExporter::~VideoExporter()
{
    // The worker uses this object, so it must have ended before the members go. A result still
    // queued at that point is dropped, and finished() is not emitted.
    if (m_thread) {
        m_cancelled = true;
        m_thread->wait();
    }
}

void VideoExporter::start()
{
    // One exporter runs one export; a later call does nothing, even after the first has ended.
    if (m_started)
        return;
    m_started = true;
    m_thread.reset(QThread::create([this] {
        QString message;
        const bool ok = exportTakes(&message);
        QMetaObject::invokeMethod(
            this,
            [this, ok, message] {
                // The result is queued from inside the thread, which may still be winding down.
                // Waiting here means isRunning() is already false when finished() reaches its
                // receivers.
                if (m_thread)
                    m_thread->wait();
                emit finished(ok, message);
            },
            Qt::QueuedConnection);
    }));
    m_thread->setObjectName(QStringLiteral("VideoExporter"));
    m_thread->start(QThread::LowPriority);
}

void VideoExporter::cancel()
{
    // Returns at once. The worker looks at the flag between takes, at each packet and just before
    // the rename; a cancel after that last look comes too late, and the export succeeds.
    m_cancelled = true;
}

bool VideoExporter::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void VideoExporter::reportProgress(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Limits the queued signals to steps of about one percent: after 0.50, 0.505 is dropped and
    // 0.52 passes. 1.0 is let through regardless, so it can arrive more than once.
    if (fraction < m_lastReported + 0.01 && fraction < 1.0)
        return;
    m_lastReported = fraction;
    QMetaObject::invokeMethod(
        this, [this, fraction] { emit progress(fraction); }, Qt::QueuedConnection);
}

bool VideoExporter::exportTakes(QString *message)
{
    auto fail = [&](const QString &text) {
        qCWarning(lcVideo) << "export failed" << m_outputPath << text;
        *message = text;
        return false;
    };
    const QString cancelled = tr("The export was cancelled.");
    if (m_takes.isEmpty())
        return fail(tr("There is no take to export."));
    if (m_outputPath.isEmpty())
        return fail(tr("No file was chosen for the movie."));

    // First look at every take: all must open; the first with picture gives the size.
    MovieWriter::Settings settings;
    settings.sound = false;
    settings.fastStart = true;
    settings.preset = QStringLiteral("medium");
    settings.constantRateFactor = 20;
    double total = 0;
    for (const QString &take : m_takes) {
        if (m_cancelled)
            return fail(cancelled);
        QString reason;
        Input input = openTake(take, &reason);
        if (!input)
            return fail(tr("The take \"%1\" cannot be read (%2).").arg(QFileInfo(take).fileName(), reason));
        total += takeLength(input.get());
        const int video = bestStream(input.get(), AVMEDIA_TYPE_VIDEO);
        if (video >= 0 && settings.width == 0) {
            const AVStream *stream = input->streams[video];
            settings.width = stream->codecpar->width;
            settings.height = stream->codecpar->height;
            // The average rate is preferred and rounded to a whole number: 30000/1001 becomes 30,
            // and 0.4 is raised to 1.
            const AVRational rate =
                stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            if (rate.num > 0 && rate.den > 0)
                settings.framesPerSecond = std::clamp(int(std::lround(av_q2d(rate))), 1, 120);
        }
        if (bestStream(input.get(), AVMEDIA_TYPE_AUDIO) >= 0)
            settings.sound = true;
    }
    // A size of 1 is raised to 2, while 0 stays, because it means that no take has a picture.
    if (settings.width > 0 && settings.width < 2)
        settings.width = 2;
    if (settings.height > 0 && settings.height < 2)
        settings.height = 2;

    // The temporary file lives beside the target, so the final rename stays on one file system.
    const QFileInfo target(m_outputPath);
    // Until auto-removal is switched off at the end, every early return deletes this file.
    QTemporaryFile temporary(
        target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!temporary.open())
        return fail(tr("The movie cannot be written in \"%1\" (%2).")
                        .arg(target.absolutePath(), temporary.errorString()));
    temporary.close();

    MovieWriter writer;
    QString reason;
    if (!writer.open(temporary.fileName(), settings, &reason))
        return fail(tr("The movie cannot be written (%1).").arg(reason));

    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(tr("Out of memory."));

    double offset = 0; // where the current take starts in the movie, seconds
    for (const QString &take : m_takes) {
        Input input = openTake(take, &reason);
        if (!input)
            return fail(tr("The take \"%1\" cannot be read (%2).").arg(QFileInfo(take).fileName(), reason));
        const int videoIndex = writer.hasVideo() ? bestStream(input.get(), AVMEDIA_TYPE_VIDEO) : -1;
        const int audioIndex = writer.hasSound() ? bestStream(input.get(), AVMEDIA_TYPE_AUDIO) : -1;
        Decoder video = videoIndex >= 0 ? openStreamDecoder(input->streams[videoIndex]) : nullptr;
        Decoder audio = audioIndex >= 0 ? openStreamDecoder(input->streams[audioIndex]) : nullptr;
        if ((videoIndex >= 0 && !video) || (audioIndex >= 0 && !audio))
            return fail(tr("The take \"%1\" cannot be decoded.").arg(QFileInfo(take).fileName()));
        // Timestamps in a take need not begin at zero. With a start of 1.5 s and an offset of 10
        // s, a picture stamped 2.0 s lands at 10.5 s in the movie.
        const double start =
            input->start_time != AV_NOPTS_VALUE ? double(input->start_time) / AV_TIME_BASE : 0;
        double end = takeLength(input.get()); // seconds into the take, grows with what is decoded

        if (!writer.padAudioTo(offset))
            return fail(tr("The movie cannot be written."));

        // Empties the decoder after each packet, so that it can accept the next one. Returns false
        // only when the writer fails; a decoder that has no more to give, or reports an error,
        // just ends the loop.
        auto drain = [&](AVCodecContext *decoder, AVStream *stream) {
            while (avcodec_receive_frame(decoder, frame.get()) >= 0) {
                bool ok = true;
                if (decoder == video.get()) {
                    const int64_t pts = frame->best_effort_timestamp;
                    // A picture before the take's start (an edit list's lead-in) is shown from its start.
                    const double t =
                        pts == AV_NOPTS_VALUE ? 0 : std::max(0.0, pts * av_q2d(stream->time_base) - start);
                    ok = writer.writeVideo(frame.get(), offset + t);
                    const double shown =
                        frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(stream->time_base) : 0;
                    end = std::max(end, t + shown);
                    reportProgress(total > 0 ? (offset + t) / total : 0);
                } else {
                    ok = writer.writeAudio(frame.get());
                    // Sound has no time of its own here; its end is read back from the writer.
                    // With an offset of 10 s and 14.2 s written, this take reaches 4.2 s.
                    end = std::max(end, writer.audioSeconds() - offset);
                    if (!video)
                        reportProgress(total > 0 ? writer.audioSeconds() / total : 0);
                }
                av_frame_unref(frame.get());
                if (!ok)
                    return false;
            }
            return true;
        };

        int ret = 0;
        while ((ret = av_read_frame(input.get(), packet.get())) >= 0) {
            if (m_cancelled) {
                av_packet_unref(packet.get());
                writer.abort();
                return fail(cancelled);
            }
            AVCodecContext *decoder = nullptr;
            if (packet->stream_index == videoIndex)
                decoder = video.get();
            else if (packet->stream_index == audioIndex)
                decoder = audio.get();
            bool ok = true;
            // A packet the decoder refuses is skipped, and the take goes on.
            if (decoder && avcodec_send_packet(decoder, packet.get()) >= 0)
                ok = drain(decoder, input->streams[packet->stream_index]);
            av_packet_unref(packet.get());
            if (!ok)
                return fail(tr("The movie cannot be written; the disk may be full."));
        }
        // A read error ends only this take; what was decoded is kept and the next take follows.
        if (ret != AVERROR_EOF)
            qCWarning(lcVideo) << "take ends early" << take << MovieWriter::errorString(ret);
        for (const auto &[decoder, index] :
             {std::pair{video.get(), videoIndex}, std::pair{audio.get(), audioIndex}}) {
            if (!decoder)
                continue;
            // A null packet makes the decoder release the frames it still holds back; without it
            // the last pictures of a take could be lost.
            avcodec_send_packet(decoder, nullptr);
            if (!drain(decoder, input->streams[index]))
                return fail(tr("The movie cannot be written; the disk may be full."));
        }
        // The next take starts after the longest of stated length, picture and sound, so takes of
        // 4 s and 6 s start at 0 and 4, and the movie ends at 10.
        offset += std::max(0.0, end);
    }
    if (m_cancelled) {
        writer.abort();
        return fail(cancelled);
    }
    if (!writer.padAudioTo(offset) || !writer.finish(&reason))
        return fail(tr("The movie cannot be written (%1).").arg(reason));

    // Keep the old file's permissions, else the usual ones for a new file.
    QFile::Permissions permissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (target.exists())
        permissions = QFile::permissions(m_outputPath);
    // Temporary files are created readable by their owner alone, and the rename would carry that
    // over to the movie.
    QFile::setPermissions(temporary.fileName(), permissions);
    if (m_cancelled)
        return fail(cancelled);
    // The C function replaces an existing file in one step, where QFile::rename() would refuse to.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(m_outputPath).constData()) != 0)
        return fail(
            tr("The movie cannot replace \"%1\" (%2).").arg(target.fileName(), qt_error_string(errno)));
    temporary.setAutoRemove(false);
    reportProgress(1.0);
    return true;
}
