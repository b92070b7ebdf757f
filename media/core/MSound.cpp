/*
 * Plays one file through one of two back ends and tells a delegate when it ends.
 * initWithContentsOfFileByReference must run first: a path ending in caf gets an engine player,
 * made on the first play, resume or seek, while another file gets a media player at once, and the
 * playback methods branch on m_altPlayer. For the engine the position is computed, not asked for:
 * m_time holds the file seconds up to the last stop of the clock and m_started the reading since,
 * so code that changes speed, pauses or seeks must keep the two in step.
 */
#include "MSound.h"

#include "AudioDurationProbe.h"
#include "MediaLog.h"
#include "PlayerKiller.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include <cmath>

MSound::MSound(QObject *parent) : QObject(parent)
{
    // The timer is a function-local static, so all sounds share one time base; just the
    // differences between readings matter.
    m_clock = [] {
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return double(timer.nsecsElapsed()) / 1e9;
    };
}

MSound::~MSound()
{
    if (m_altPlayer)
        m_altPlayer->stop();
    fastDisposeOfPlayer();
}

bool MSound::initWithContentsOfFileByReference(const QString &path, bool byReference)
{
    Q_UNUSED(byReference);
    m_file = path;
    m_applyAmp = true;
    m_playbackSpeed = 1.0f;
    m_time = 0.0;
    m_started.reset();
    const auto duration = AudioDurationProbe::durationOfFile(path);
    // Compares the last three characters without regard to case, so take.CAF goes to the engine
    // too.
    if (!path.right(3).startsWith(QLatin1String("caf"), Qt::CaseInsensitive)) {
        qCDebug(lcMedia) << "Creating a player with" << path;
        if (!duration || !QFileInfo::exists(path)) {
            qCWarning(lcMedia) << "Invalid altplayer!" << path;
            return false;
        }
        m_altPlayer = new QMediaPlayer(this);
        m_altOutput = new QAudioOutput(this);
        m_altPlayer->setAudioOutput(m_altOutput);
        m_altPlayer->setSource(QUrl::fromLocalFile(path));
        connect(m_altPlayer, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    if (status == QMediaPlayer::EndOfMedia)
                        itemDidFinishPlaying();
                });
        // The player reads the file on its own after this returns: a file whose length could be
        // read may still fail to decode, while it loads or while it plays.
        connect(m_altPlayer, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error error, const QString &text) {
                    if (error != QMediaPlayer::NoError)
                        mediaPlayerFailed(text);
                });
        m_duration = *duration;
        qCDebug(lcMedia) << "Altplayer duration =" << m_duration;
        return true;
    }
    if (!duration) {
        qCWarning(lcMedia) << "no duration for take" << path;
        return false;
    }
    m_duration = *duration;
    return true;
}

// Keeps the first reason for playbackError, which from then on makes play and resume return early,
// but passes each reported reason to the delegate.
void MSound::mediaPlayerFailed(const QString &reason)
{
    if (m_playbackError.isEmpty()) {
        m_playbackError = reason.isEmpty() ? QStringLiteral("the media player failed") : reason;
        qCWarning(lcMedia) << "media player failed" << m_file << reason;
    }
    // A failed player still enters the playing state when asked; stopped, it does not claim to play.
    m_altPlayer->stop();
    if (m_delegate)
        m_delegate->soundDidFail(this, reason);
}

// Stops and frees the engine player at once. The owner is cleared first, so the player no longer
// points at this sound while it stops.
void MSound::fastDisposeOfPlayer()
{
    if (!m_player)
        return;
    m_player->setOwner(nullptr);
    m_player->StopQueue();
    m_player.reset();
}

// Hands the player to PlayerKiller, which frees it later. The move leaves m_player null, so the
// next createPlayer builds a fresh one from the stored settings.
void MSound::disposeOfPlayer()
{
    if (!m_player)
        return;
    m_player->setOwner(nullptr);
    PlayerKiller::initWithPlayer(std::move(m_player));
}

// Does nothing when a player of either kind exists, so callers need not check. An open that fails
// is not reported here; it shows when StartQueue returns nonzero.
void MSound::createPlayer()
{
    if (m_player || m_altPlayer)
        return;
    m_player = std::make_unique<AQPlayer>();
    m_player->setSpeed(m_playbackSpeed);
    m_player->setOwner(this);
    const QFileInfo info(m_file);
    if (info.exists())
        m_player->setFileSize(uint64_t(info.size()));
    m_player->OpenFile(m_file);
    m_player->SetAmp(m_applyAmp);
    m_player->setNoiseReduction(m_applyNoiseReduction);
    m_player->setSpeed(m_playbackSpeed);
}

void MSound::setPlaybackSpeed(float speed)
{
    const bool playing =
        m_started.has_value() || (m_altPlayer && m_altPlayer->playbackState() == QMediaPlayer::PlayingState);
    if (playing) {
        if (m_altPlayer) {
            m_playbackSpeed = speed;
            m_altPlayer->setPlaybackRate(speed);
        } else {
            // The clock is folded into m_time before m_playbackSpeed changes, since elapsed time
            // is multiplied by it. Ten seconds at speed 1 give 10; three more at 2 then read 16,
            // where multiplying all thirteen by 2 would give 26.
            if (m_player) {
                m_player->setSpeed(speed);
                pause(); // counts the time so far at the old speed
                setCurrentTime(currentTime());
                resume();
            }
            m_playbackSpeed = speed;
        }
    } else {
        m_playbackSpeed = speed;
        if (!m_altPlayer && m_player)
            m_player->setSpeed(speed);
    }
}

void MSound::play()
{
    if (m_altPlayer) {
        if (!m_playbackError.isEmpty())
            return;
        m_altPlayer->play();
        m_altPlayer->setPlaybackRate(m_playbackSpeed);
        return;
    }
    createPlayer();
    // A take the engine cannot play keeps the clock still rather than run without sound.
    if (m_player->StartQueue(false) != 0) {
        qCWarning(lcMedia) << "cannot play" << m_file;
        return;
    }
    m_started = now();
}

void MSound::resume()
{
    if (m_altPlayer) {
        if (!m_playbackError.isEmpty())
            return;
        m_altPlayer->play();
        m_altPlayer->setPlaybackRate(m_playbackSpeed);
        return;
    }
    // A resume while playing is ignored; a new m_started would lose the time since the old one.
    if (!m_started) {
        createPlayer();
        if (m_player->StartQueue(true) != 0) {
            qCWarning(lcMedia) << "cannot resume" << m_file;
            return;
        }
        m_started = now();
    }
}

void MSound::pause()
{
    if (m_altPlayer) {
        m_altPlayer->pause();
        return;
    }
    // Clock seconds times speed give file seconds: started at 5, now 7, at speed 1.5 adds 3.
    if (m_started)
        m_time += (now() - *m_started) * m_playbackSpeed;
    m_started.reset();
    if (m_player)
        m_player->PauseQueue();
}

void MSound::stop()
{
    if (m_altPlayer) {
        m_altPlayer->pause();
        return;
    }
    if (m_started)
        m_time += (now() - *m_started) * m_playbackSpeed;
    m_started.reset();
    if (m_player) {
        m_player->StopQueue();
        disposeOfPlayer();
    }
}

void MSound::setNoiseReduction(bool on)
{
    if (m_altPlayer)
        return;
    m_applyNoiseReduction = on;
    if (m_player)
        m_player->setNoiseReduction(on);
}

void MSound::setAmp(bool on)
{
    if (m_altPlayer)
        return;
    m_applyAmp = on;
    if (m_player) {
        m_player->SetAmp(on);
        // pause clears m_started, so the seek does not start the queue itself; resume does.
        if (m_started) {
            pause();
            setCurrentTime(currentTime());
            resume();
        }
    }
}

bool MSound::isPlaying() const
{
    if (m_altPlayer)
        return m_altPlayer->playbackState() == QMediaPlayer::PlayingState && m_altPlayer->playbackRate() > 0;
    return m_player && m_player->IsRunning();
}

float MSound::currentTime() const
{
    if (m_altPlayer) {
        const auto status = m_altPlayer->mediaStatus();
        const bool ready = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                           status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia;
        // The position is in milliseconds, 1500 becoming 1.5; in other states, such as while
        // loading, 0 is reported.
        return ready ? float(m_altPlayer->position() / 1000.0) : 0.0f;
    }
    if (m_started)
        return float(m_time + (now() - *m_started) * m_playbackSpeed);
    return float(m_time);
}

void MSound::setCurrentTime(float seconds)
{
    if (m_altPlayer) {
        // Whole seconds, as the media player is sought.
        m_altPlayer->setPosition(qint64(std::lround(seconds)) * 1000);
        return;
    }
    createPlayer();
    m_player->Seek(seconds);
    m_time = seconds;
    // A seek during playback restarts the queue and the clock from the target; if the restart
    // fails, the clock stays still at the target.
    if (m_started) {
        if (m_player->StartQueue(true) == 0)
            m_started = now();
        else
            m_started.reset();
    }
}

void MSound::soundDidFinishPlaying(MSound *sound, bool finished)
{
    Q_UNUSED(sound);
    if (m_delegate)
        m_delegate->soundDidFinishPlaying(this, finished);
    disposeOfPlayer();
}

void MSound::movieStopped()
{
    if (m_delegate)
        m_delegate->soundDidFinishPlaying(this, true);
}

void MSound::itemDidFinishPlaying()
{
    if (m_altPlayer)
        m_altPlayer->pause();
    movieStopped();
}

void MSound::finishedPlaying()
{
    // A notice that comes after pause or stop finds m_started empty and is dropped. Otherwise the
    // position is back at 0 before the delegate is called, and members are still used after it, so
    // the delegate must not delete the sound.
    if (!m_started)
        return;
    m_time = 0.0;
    m_started.reset();
    if (m_delegate)
        m_delegate->soundDidFinishPlaying(this, false);
    disposeOfPlayer();
}
