#include "VideoProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include "FFmpegDeviceInput.h"
#include "VideoLog.h"

#include <algorithm>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

std::optional<VideoProbe::Info> VideoProbe::probe(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcVideo) << "movie to probe is missing" << path;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcVideo) << "movie could not be opened" << path << file.errorString();
        return std::nullopt;
    }
    return probeDevice(&file, path);
}

std::optional<VideoProbe::Info> VideoProbe::probeDevice(QIODevice *device, const QString &name)
{
    FFmpegDeviceInput input;
    int status = input.open(device);
    if (status < 0) {
        qCWarning(lcVideo) << "movie could not be opened" << name << status;
        return std::nullopt;
    }
    AVFormatContext *context = input.context();
    status = avformat_find_stream_info(context, nullptr);
    if (status < 0) {
        qCWarning(lcVideo) << "movie streams could not be read" << name << status;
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
    if (!info.hasVideo && !info.hasAudio) {
        qCWarning(lcVideo) << "movie has no picture or sound" << name;
        return std::nullopt;
    }
    return info;
}
