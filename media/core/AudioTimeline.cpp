#include "AudioTimeline.h"

#include "MSound.h"
#include "MediaLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// The program's sound: an MSound that reports its end and its player's failure to the timeline.
class MSoundTimelineSound final : public TimelineSound, private MSoundDelegate
{
public:
    explicit MSoundTimelineSound(TimelineSoundEvents events) : m_events(std::move(events))
    {
        m_sound.setDelegate(this);
    }
    bool open(const QString &path) { return m_sound.initWithContentsOfFileByReference(path, false); }

    float duration() const override { return m_sound.duration(); }
    bool isPlaying() const override { return m_sound.isPlaying(); }
    void play() override { m_sound.play(); }
    void pause() override { m_sound.pause(); }
    void resume() override { m_sound.resume(); }
    void stop() override { m_sound.stop(); }
    float currentTime() const override { return m_sound.currentTime(); }
    void setCurrentTime(float seconds) override { m_sound.setCurrentTime(seconds); }
    void disposeOfPlayer() override { m_sound.disposeOfPlayer(); }
    void setPlaybackSpeed(float speed) override { m_sound.setPlaybackSpeed(speed); }
    void setAmp(bool on) override { m_sound.setAmp(on); }
    void setNoiseReduction(bool on) override { m_sound.setNoiseReduction(on); }

private:
    void soundDidFinishPlaying(MSound *, bool) override
    {
        if (m_events.finished)
            m_events.finished();
    }
    void soundDidFail(MSound *, const QString &reason) override
    {
        if (m_events.failed)
            m_events.failed(reason);
    }

    MSound m_sound;
    TimelineSoundEvents m_events;
};

} // namespace

AudioTimeline::SoundFactory AudioTimeline::msoundFactory()
{
    return [](const QString &path, TimelineSoundEvents events) -> std::unique_ptr<TimelineSound> {
        auto sound = std::make_unique<MSoundTimelineSound>(std::move(events));
        if (!sound->open(path))
            return nullptr;
        return sound;
    };
}

AudioTimeline::AudioTimeline(SoundFactory factory) : m_factory(std::move(factory)) {}

AudioTimeline::~AudioTimeline() = default;

TimelineSound *AudioTimeline::current() const
{
    if (m_playerIndex < 0 || m_playerIndex >= int(m_players.size()))
        return nullptr;
    return m_players[size_t(m_playerIndex)].get();
}

void AudioTimeline::changed()
{
    if (m_changed)
        m_changed();
}

void AudioTimeline::dropPlayers()
{
    m_players.clear();
    m_unplayable = 0;
    m_failures.clear();
    m_playerIndex = -1;
    m_durationOffset = 0.0f;
}

void AudioTimeline::loadAudioFiles(QStringList *paths)
{
    m_paths = paths;
    qCDebug(lcMedia) << "We have" << (paths ? paths->size() : 0) << "audio file paths";
    if (TimelineSound *sound = current())
        sound->stop();
    dropPlayers();
    m_totalDuration = 0.0f;
    updateAudioFiles();
}

void AudioTimeline::updateAudioFiles()
{
    if (!m_paths)
        return;
    // A note may list recordings by the thousand, a hostile one by the million, most of them
    // missing: the first few that cannot be played are named, and for many new paths what their
    // folders hold is read once, so that a file that is not there is not tried.
    constexpr int kNamed = 10;
    constexpr qsizetype kListFoldersFrom = 64;
    qsizetype unplayable = 0;
    const qsizetype first = qsizetype(m_players.size());
    QHash<QString, QSet<QString>> listed;
    const auto absent = [&](const QString &path) {
        if (m_paths->size() - first < kListFoldersFrom)
            return false;
        const QFileInfo info(path);
        auto folder = listed.find(info.path());
        if (folder == listed.end()) {
            const QStringList names =
                QDir(info.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
            folder = listed.insert(info.path(), QSet<QString>(names.cbegin(), names.cend()));
        }
        return !folder->contains(info.fileName());
    };
    for (qsizetype i = first; i < m_paths->size(); ++i) {
        const QString path = m_paths->at(i);
        std::unique_ptr<TimelineSound> sound;
        if (m_factory && !absent(path)) {
            // The sound is found by address when it reports, so a stale report is recognised.
            auto holder = std::make_shared<TimelineSound *>(nullptr);
            TimelineSoundEvents events;
            events.finished = [this, holder] { soundDidFinishPlaying(*holder); };
            events.failed = [this, holder](const QString &reason) { soundDidFail(*holder, reason); };
            sound = m_factory(path, std::move(events));
            *holder = sound.get();
        }
        m_failures.emplace_back();
        if (!sound) {
            if (++unplayable <= kNamed)
                qCWarning(lcMedia) << "cannot play recording; kept in the note as unplayable" << path;
            m_players.push_back(nullptr);
            ++m_unplayable;
            continue;
        }
        sound->setPlaybackSpeed(m_speed);
        sound->setAmp(m_amp);
        sound->setNoiseReduction(m_noise);
        m_totalDuration += sound->duration();
        m_players.push_back(std::move(sound));
    }
    if (unplayable > kNamed)
        qCWarning(lcMedia) << "recordings that cannot be played, kept in the note:" << unplayable;
    if (!current()) {
        m_durationOffset = 0.0f;
        m_playerIndex = -1;
        for (size_t i = 0; i < m_players.size(); ++i) {
            if (m_players[i]) {
                m_playerIndex = int(i);
                break;
            }
        }
    }
    changed();
}

bool AudioTimeline::isUnplayable(int index) const
{
    return index >= 0 && index < int(m_players.size()) && !m_players[size_t(index)];
}

QStringList AudioTimeline::unplayablePaths(qsizetype most) const
{
    QStringList out;
    if (most < 0)
        most = m_unplayable;
    for (size_t i = 0; i < m_players.size() && m_paths && qsizetype(i) < m_paths->size() && out.size() < most;
         ++i)
        if (!m_players[i])
            out << m_paths->at(qsizetype(i));
    return out;
}

bool AudioTimeline::hasFailed(int index) const
{
    return index >= 0 && index < int(m_failures.size()) && !m_failures[size_t(index)].isEmpty();
}

QList<AudioTimeline::PlaybackFailure> AudioTimeline::playbackFailures() const
{
    QList<PlaybackFailure> out;
    for (size_t i = 0; i < m_failures.size() && m_paths && qsizetype(i) < m_paths->size(); ++i)
        if (!m_failures[i].isEmpty())
            out.append({m_paths->at(qsizetype(i)), m_failures[i]});
    return out;
}

bool AudioTimeline::refuseFailedStart()
{
    if (!hasFailed(m_playerIndex))
        return false;
    TimelineSound *sound = current();
    if (sound && sound->isPlaying())
        sound->pause();
    m_paused = true;
    ++m_failureReports;
    return true;
}

float AudioTimeline::currentTime() const
{
    const TimelineSound *sound = current();
    return sound ? m_durationOffset + sound->currentTime() : 0.0f;
}

bool AudioTimeline::playing() const
{
    const TimelineSound *sound = current();
    return sound && sound->isPlaying();
}

void AudioTimeline::setCurrentTime(float t)
{
    t = std::max(0.0f, std::min(t, m_totalDuration - 0.5f));
    TimelineSound *old = current();
    if (old && old->isPlaying())
        old->pause();
    qCDebug(lcMedia) << "Going to time:" << t;

    // The first playable file whose end lies beyond t; unplayable files have no length.
    float offset = 0.0f;
    int found = -1;
    for (size_t i = 0; i < m_players.size(); ++i) {
        TimelineSound *sound = m_players[i].get();
        if (!sound)
            continue;
        if (offset + sound->duration() > t) {
            found = int(i);
            break;
        }
        offset += sound->duration();
    }
    TimelineSound *next = nullptr;
    if (found >= 0) {
        m_playerIndex = found;
        m_durationOffset = offset;
        next = current();
        if (m_paused || refuseFailedStart()) {
            // Only the position moves: a paused bar makes no sound.
            if (next->isPlaying())
                next->pause();
            next->setCurrentTime(t - offset);
        } else {
            if (!next->isPlaying())
                next->play();
            next->setCurrentTime(t - offset);
            next->resume();
        }
    }
    for (auto &sound : m_players)
        if (sound && sound.get() != next && sound->isPlaying())
            sound->pause();
    if (old && old != next)
        old->disposeOfPlayer();
    changed();
}

void AudioTimeline::play()
{
    TimelineSound *sound = current();
    if (!sound)
        return;
    if (!m_paused) {
        sound->pause();
        m_paused = true;
    } else if (!refuseFailedStart()) {
        // Set first: a player may report its failure from inside resume().
        m_paused = false;
        sound->resume();
    }
    changed();
}

void AudioTimeline::pause()
{
    if (m_paused)
        return;
    if (TimelineSound *sound = current())
        sound->pause();
    m_paused = true;
    changed();
}

void AudioTimeline::stop()
{
    if (TimelineSound *sound = current()) {
        sound->stop();
        qCDebug(lcMedia) << "Player stop";
    }
    dropPlayers();
    m_paused = true;
    changed();
}

void AudioTimeline::cleanForReuse()
{
    if (TimelineSound *sound = current())
        sound->stop();
    dropPlayers();
    m_totalDuration = 0.0f;
    m_paused = true;
    changed();
}

void AudioTimeline::setRate(float rate)
{
    m_speed = rate;
    for (auto &sound : m_players)
        if (sound)
            sound->setPlaybackSpeed(rate);
}

void AudioTimeline::setAmplifying(bool on)
{
    m_amp = on;
    for (auto &sound : m_players)
        if (sound)
            sound->setAmp(on);
}

void AudioTimeline::setReducingNoise(bool on)
{
    m_noise = on;
    for (auto &sound : m_players)
        if (sound)
            sound->setNoiseReduction(on);
}

void AudioTimeline::soundDidFinishPlaying(TimelineSound *sound)
{
    if (!sound || sound != current()) {
        qCDebug(lcMedia) << "a sound other than the current one finished; ignored";
        return;
    }
    const float finishedDuration = sound->duration();
    int next = -1;
    for (int i = m_playerIndex + 1; i < int(m_players.size()); ++i) {
        if (m_players[size_t(i)]) {
            next = i;
            break;
        }
    }
    if (next < 0) {
        // End of the last file: back to the start, paused.
        m_paused = true;
        setCurrentTime(0.0f);
        return;
    }
    if (sound->isPlaying())
        sound->pause();
    m_durationOffset += finishedDuration;
    m_playerIndex = next;
    TimelineSound *following = current();
    following->setCurrentTime(0.0f);
    if (m_paused || refuseFailedStart()) {
        following->pause();
    } else if (following->isPlaying()) {
        following->resume();
    } else {
        following->play();
    }
    changed();
}

void AudioTimeline::soundDidFail(TimelineSound *sound, const QString &reason)
{
    int index = -1;
    for (size_t i = 0; sound && i < m_players.size(); ++i)
        if (m_players[i].get() == sound)
            index = int(i);
    if (index < 0) {
        qCDebug(lcMedia) << "a sound no longer on the timeline failed; ignored";
        return;
    }
    QString &failure = m_failures[size_t(index)];
    // A player often reports several errors in a row; the first names the cause. The sound has
    // logged it.
    if (failure.isEmpty())
        failure = reason.trimmed().isEmpty() ? QStringLiteral("the player gave no reason") : reason.trimmed();
    ++m_failureReports;
    if (index == m_playerIndex) {
        if (sound->isPlaying())
            sound->pause();
        m_paused = true;
    }
    changed();
}
