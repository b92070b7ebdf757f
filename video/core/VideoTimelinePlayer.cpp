#include "VideoTimelinePlayer.h"

#include "VideoLog.h"
#include "VideoPlayerBackend.h"

VideoTimelinePlayer::VideoTimelinePlayer(std::unique_ptr<VideoPlayerBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    connect(m_backend.get(), &VideoPlayerBackend::loaded, this, [this](double length, bool hasVideo) {
        m_sourceLoaded = true;
        if (m_current >= 0 && m_timeline.at(m_current).duration <= 0 && length > 0)
            m_timeline.setDuration(m_current, length);
        // An open movie that is not to play is paused rather than left stopped: a stopped one
        // shows no picture, at its start or after a seek, until it plays; a paused one shows the
        // frame at its place.
        if (!m_playAfterLoad)
            m_backend->pause();
        if (m_pendingOffset > 0)
            m_backend->setPosition(m_pendingOffset);
        m_pendingOffset = 0;
        if (m_playAfterLoad) {
            m_playAfterLoad = false;
            m_backend->setRate(m_rate);
            m_backend->play();
        }
        if (!m_ready) {
            // A paused pipeline need not show a frame before it plays: the open movie is enough.
            m_hasVideo = hasVideo;
            becomeReady();
        }
    });
    connect(m_backend.get(), &VideoPlayerBackend::frameShown, this, [this] {
        if (m_videoSize.isEmpty())
            m_videoSize = m_backend->currentFrame().size();
        if (m_ready)
            return;
        m_hasVideo = true;
        becomeReady();
    });
    connect(m_backend.get(), &VideoPlayerBackend::endOfMedia, this, [this] {
        if (m_current + 1 < m_timeline.count()) {
            load(m_current + 1, 0, m_playing);
            return;
        }
        m_playing = false;
        emit finished();
    });
    connect(m_backend.get(), &VideoPlayerBackend::failed, this, [this](const QString &message) {
        // A take that cannot be played stops the timeline: the pane shows Play again, not a
        // Pause button over a clock that never moves.
        m_playing = false;
        m_playAfterLoad = false;
        emit failed(message);
    });
}

VideoTimelinePlayer::~VideoTimelinePlayer() = default;

void VideoTimelinePlayer::setTimeline(const VideoSegmentTimeline &timeline)
{
    m_timeline = timeline;
    m_ready = false;
    m_current = -1;
    if (m_timeline.count() > 0)
        load(0, 0, false);
}

void VideoTimelinePlayer::appendSegment(const QUrl &url, double duration)
{
    m_timeline.append(url, duration);
    if (m_current < 0)
        load(0, 0, false);
}

void VideoTimelinePlayer::clear()
{
    m_backend->pause();
    m_timeline.clear();
    m_current = -1;
    m_ready = false;
    m_playing = false;
    m_delayedSeek = -1;
}

void VideoTimelinePlayer::load(int index, double offset, bool playAfter)
{
    m_current = index;
    m_sourceLoaded = false;
    m_pendingOffset = offset;
    m_playAfterLoad = playAfter;
    qCDebug(lcVideo) << "loading take" << index << "at" << offset;
    m_backend->setSource(m_timeline.at(index).url);
}

void VideoTimelinePlayer::becomeReady()
{
    m_ready = true;
    emit readyForDisplay();
    if (m_delayedSeek > 0) {
        qCDebug(lcVideo) << "Trying to use delayedSeek" << m_delayedSeek;
        const double t = m_delayedSeek;
        m_delayedSeek = -1;
        setCurrentTime(t);
    }
}

double VideoTimelinePlayer::currentTime() const
{
    if (m_current < 0)
        return -1;
    const double within = m_sourceLoaded ? m_backend->position() : m_pendingOffset;
    return m_timeline.startOf(m_current) + within;
}

void VideoTimelinePlayer::setCurrentTime(double seconds)
{
    if (m_timeline.count() == 0)
        return;
    if (!m_ready) {
        qCDebug(lcVideo) << "saving delayedSeek of" << seconds;
        m_delayedSeek = seconds;
        return;
    }
    const VideoSegmentTimeline::Place place = m_timeline.locate(seconds);
    if (place.index != m_current) {
        load(place.index, place.offset, m_playing);
        return;
    }
    if (!m_sourceLoaded) {
        m_pendingOffset = place.offset;
        return;
    }
    m_backend->setPosition(place.offset);
}

void VideoTimelinePlayer::play()
{
    if (m_current < 0)
        return;
    m_playing = true;
    if (!m_sourceLoaded) {
        m_playAfterLoad = true;
        return;
    }
    m_backend->setRate(m_rate);
    m_backend->play();
}

void VideoTimelinePlayer::pause()
{
    m_playing = false;
    m_playAfterLoad = false;
    m_backend->pause();
}

void VideoTimelinePlayer::setRate(double rate)
{
    m_rate = rate;
    if (m_playing)
        m_backend->setRate(rate);
}

QImage VideoTimelinePlayer::snapshot() const
{
    return m_backend->currentFrame();
}
