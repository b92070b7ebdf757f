#include "VideoProbe.h"

#include <QFileInfo>

#include "VideoLog.h"

extern "C" {
#include <libavformat/avformat.h>
}

std::optional<VideoProbe::Info> VideoProbe::probe(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcVideo) << "movie to probe is missing" << path;
        return std::nullopt;
    }
    AVFormatContext *context = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int status = avformat_open_input(&context, name.constData(), nullptr, nullptr);
    if (status < 0) {
        qCWarning(lcVideo) << "movie could not be opened" << path << status;
        return std::nullopt;
    }
    status = avformat_find_stream_info(context, nullptr);
    if (status < 0) {
        qCWarning(lcVideo) << "movie streams could not be read" << path << status;
        avformat_close_input(&context);
        return std::nullopt;
    }
    Info info;
    double longestStream = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        const AVCodecParameters *codec = stream->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            info.hasVideo = true;
            if (info.videoSize.isEmpty())
                info.videoSize = QSize(codec->width, codec->height);
        } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.hasAudio = true;
        }
        if (stream->duration > 0 && stream->time_base.den > 0)
            longestStream = std::max(longestStream, double(stream->duration) * av_q2d(stream->time_base));
    }
    if (context->duration > 0)
        info.duration = double(context->duration) / AV_TIME_BASE;
    else
        info.duration = longestStream;
    avformat_close_input(&context);
    if (!info.hasVideo && !info.hasAudio) {
        qCWarning(lcVideo) << "movie has no picture or sound" << path;
        return std::nullopt;
    }
    return info;
}
