#include "NoteSeeking.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "AudioControlsInterface.h"
#include "NoteLog.h"
#include "NotePageInterface.h"
#include "PaneTimeInterface.h"
#include "RecordingControlsInterface.h"
#include "UserDefaults.h"

NoteSeeking::NoteSeeking(const CharacterStamps *stamps, QObject *parent) : QObject(parent), m_stamps(stamps)
{
    m_textSelectionUpdate.setInterval(kFollowIntervalMs);
    connect(&m_textSelectionUpdate, &QTimer::timeout, this, &NoteSeeking::updateTextSelection);
    m_indexSlices.setInterval(0);
    connect(&m_indexSlices, &QTimer::timeout, this, &NoteSeeking::readIndexSlice);
}

float NoteSeeking::seekOffset() const
{
    UserDefaults &defaults = m_defaults ? *m_defaults : UserDefaults::standard();
    if (!defaults.contains(QStringLiteral("seekOffset")))
        return 0.0f;
    const float v = float(defaults.doubleForKey(QStringLiteral("seekOffset")));
    return std::isfinite(v) ? v : 0.0f;
}

double NoteSeeking::baseTimecode() const
{
    if (m_recorder && m_recorder->recording())
        return m_recorder->recordTime();
    if (!m_audio)
        return -1.0;
    const double t = m_audio->currentTime();
    return t == 0.0 ? -1.0 : t;
}

double NoteSeeking::timecode() const
{
    const Parts shown = parts();
    if (shown.bookPane)
        return bookTimecode(shown.bookPane->currentTime(), shown.audioMode ? baseTimecode() : -1.0);
    if (shown.videoPane)
        return shown.videoPane->currentTime();
    if (shown.webPane)
        return shown.webPane->currentTime();
    if (shown.universalPane)
        return baseTimecode();
    if (shown.pageCounter)
        return shown.pageCounter->currentTime();
    return baseTimecode();
}

double NoteSeeking::bookTimecode(double page, double recordingTime)
{
    // Recording times of a million seconds or more would spill into the page.
    if (recordingTime > 0.0 && recordingTime < kBookRecordingScale)
        return page + recordingTime / kBookRecordingScale;
    return page;
}

UniversalTimecode NoteSeeking::currentUniversalTime() const
{
    const Parts shown = parts();
    if (shown.universalPane) {
        UniversalTimecode r = shown.universalPane->getUniversalTimeCode();
        // The stored record keeps its audio time in single precision.
        r.setAudiotimecode(double(float(baseTimecode())));
        return r;
    }
    if (shown.webPane) {
        UniversalTimecode r = shown.webPane->getUniversalTimeCode();
        r.setAudiotimecode(-1.0);
        return r;
    }
    return UniversalTimecode();
}

void NoteSeeking::seekAudio(double t)
{
    if (m_audio)
        m_audio->setCurrentTime(std::max(0.0, t - double(seekOffset())));
}

void NoteSeeking::setTimecode(double t)
{
    if (parts().universalPane) {
        qCWarning(lcNote) << "ERROR - use universal here.";
        qCWarning(lcNote) << "ERROR";
        return;
    }
    setTimecodeChecked(t);
}

void NoteSeeking::setTimecodeChecked(double t)
{
    const Parts shown = parts();
    if (shown.pageCounter) {
        qCDebug(lcNote) << "Trying to set set fpv timecode:" << t;
        shown.pageCounter->setCurrentTime(t);
    } else if (shown.bookPane && shown.audioMode) {
        // A book note's stamp holds the page index in its integer part and the recording time in
        // millionths in its fraction.
        shown.bookPane->setCurrentTime(t);
        const double a = (t - std::trunc(t)) * kBookRecordingScale;
        qCDebug(lcNote) << "seeking to" << t << a;
        if (a != 0.0 && m_audio)
            m_audio->setCurrentTime(a);
    } else if (shown.bookPane) {
        shown.bookPane->setCurrentTime(t);
    } else if (shown.audioMode) {
        seekAudio(t);
    } else if (shown.webPane) {
        shown.webPane->setCurrentTime(t);
    } else if (shown.videoPane) {
        shown.videoPane->setCurrentTime(std::max(0.0, t - double(seekOffset())));
    } else if (shown.universalPane) {
        shown.universalPane->setCurrentTime(t);
    }
}

void NoteSeeking::setUniversalTimecode(const UniversalTimecode &r)
{
    const Parts shown = parts();
    const double a = r.audiotimecode;
    if (!shown.universalPane && !shown.webPane) {
        setTimecodeChecked(a);
        return;
    }
    const bool recording = m_recorder && m_recorder->recording();
    if (a >= 0.0 && !recording)
        seekAudio(a);
    if (shown.webPane)
        shown.webPane->setUniversalCurrentTime(r);
    if (shown.universalPane)
        shown.universalPane->setUniversalCurrentTime(r);
}

bool NoteSeeking::loadTimeForCharacterWithOffset(int index, float offset)
{
    const Parts shown = parts();
    if (shown.universalPane || shown.webPane) {
        if (index < 0 || index >= m_stamps->universalTCs.size()) {
            qCDebug(lcNote) << "click outside the universal stamps" << index;
            return false;
        }
        setUniversalTimecode(m_stamps->universalTCs.at(index));
        return true;
    }
    if (index < 0 || index >= m_stamps->charTimecodes.size()) {
        qCDebug(lcNote) << "click outside the stamps" << index;
        return false;
    }
    const double t = m_stamps->charTimecodes.at(index) + offset;
    qCDebug(lcNote) << "Loading time index" << index << "of" << m_stamps->charTimecodes.size();
    qCDebug(lcNote) << "Going to time" << m_stamps->charTimecodes.at(index) << "+" << offset << "=" << t;
    setTimecode(t);
    return true;
}

bool NoteSeeking::marginTouchSeeks() const
{
    return !(m_recorder && m_recorder->recording()) && m_state != NoteMode::Text;
}

int NoteSeeking::nearestCharacter(const double *times, qsizetype count, double t)
{
    // One pass, kept branch-light so it runs ten times a second over long notes.
    double best = kFollowWindow;
    qsizetype index = -1;
    for (qsizetype i = 0; i < count; ++i) {
        const double e = times[i];
        const double d = std::fabs(e - t);
        if (e >= 0.0 && d < best) {
            best = d;
            index = i;
        }
    }
    return int(index);
}

int NoteSeeking::nearestCharacter(const StampColumn<double> &times, double t)
{
    // A column of one value answers like its first entry.
    if (times.isUniform())
        return times.isEmpty() ? -1 : nearestCharacter(&times.at(0), 1, t);
    if (const double *dense = times.denseData())
        return nearestCharacter(dense, times.size(), t);
    // Around the gap of an edited array: the nearer of each run's nearest, the earlier on a tie.
    int best = -1;
    times.forEachRun([&](const double *entries, qsizetype count, qsizetype start) {
        const int index = nearestCharacter(entries, count, t);
        if (index >= 0 && (best < 0 || std::fabs(entries[index] - t) < std::fabs(times.at(best) - t)))
            best = int(start) + index;
    });
    return best;
}

namespace {

// Units per block of the follow index: small enough that sorting one again after a keystroke is
// cheap, large enough that a tick looks at few blocks. Blocks grow to twice this before they are
// split, and small ones left by removals are merged with their neighbour.
constexpr qsizetype kFollowBlock = 2048;
// Units a follow tick sorts at most (the blocks an edit touched, nearly always), and units one
// slice of the event loop sorts: a few milliseconds each.
constexpr qsizetype kTickSortBudget = 8 * kFollowBlock;
constexpr qsizetype kSliceSortBudget = 32 * kFollowBlock;

} // namespace

bool NoteSeeking::applyEdit(const CharacterStamps::Edit &edit)
{
    std::vector<FollowBlock> &blocks = m_index.blocks;
    if (m_index.universal && !edit.universal) {
        // universalTCs was not spliced; only an in-place write may have changed it.
        if (edit.removed != edit.inserted)
            return true;
    }
    if (edit.location < 0 || edit.removed < 0 || edit.inserted < 0)
        return false;
    // The block holding `location` (an edit at a block's start belongs to that block).
    size_t i = 0;
    qsizetype start = 0;
    while (i < blocks.size() && start + blocks[i].length <= edit.location) {
        start += blocks[i].length;
        ++i;
    }
    if (i == blocks.size() && start != edit.location)
        return false; // past the end: the index and the stamps are out of step
    qsizetype offset = edit.location - start;
    qsizetype left = edit.removed;
    for (size_t j = i; left > 0; ++j, offset = 0) {
        if (j == blocks.size())
            return false;
        const qsizetype take = std::min(left, blocks[j].length - offset);
        blocks[j].length -= take;
        blocks[j].dirty = true;
        left -= take;
    }
    if (edit.inserted > 0) {
        if (i == blocks.size()) {
            if (!blocks.empty())
                --i; // appended: the last block grows
            else
                blocks.emplace_back();
        }
        blocks[i].length += edit.inserted;
        blocks[i].dirty = true;
    }
    std::erase_if(blocks, [](const FollowBlock &b) { return b.length == 0; });
    return true;
}

bool NoteSeeking::readDirtyBlocks(qsizetype budget)
{
    std::vector<FollowBlock> &blocks = m_index.blocks;
    // Merge small touched blocks into the next one, so that removals leave no trail of tiny blocks.
    for (size_t i = 0; i + 1 < blocks.size();) {
        FollowBlock &b = blocks[i];
        if (b.dirty && b.length < kFollowBlock / 2 && b.length + blocks[i + 1].length <= 2 * kFollowBlock) {
            blocks[i + 1].length += b.length;
            blocks[i + 1].dirty = true;
            blocks.erase(blocks.begin() + qsizetype(i));
        } else {
            ++i;
        }
    }
    const bool universal = m_index.universal;
    const double *dense = universal ? nullptr : m_stamps->charTimecodes.denseData();
    const auto timeAt = [&](qsizetype i) {
        if (dense)
            return dense[i];
        return universal ? m_stamps->universalTCs.at(i).audiotimecode : m_stamps->charTimecodes.at(i);
    };
    qsizetype start = 0;
    qsizetype read = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].dirty) {
            start += blocks[i].length;
            continue;
        }
        if (read >= budget)
            return false;
        if (blocks[i].length > 2 * kFollowBlock) {
            // Long runs (a paste, the first reading) are cut into blocks of the usual length.
            const qsizetype length = blocks[i].length;
            const qsizetype pieces = (length + kFollowBlock - 1) / kFollowBlock;
            blocks.insert(blocks.begin() + qsizetype(i) + 1, size_t(pieces - 1), FollowBlock());
            for (qsizetype p = 0; p < pieces; ++p) {
                blocks[i + size_t(p)].length = std::min(kFollowBlock, length - p * kFollowBlock);
                blocks[i + size_t(p)].dirty = true;
            }
        }
        FollowBlock &b = blocks[i];
        b.sorted.clear();
        // One allocation per block, not a run of growths: a long note's first reading fills
        // every block at once, often before its window has painted.
        b.sorted.reserve(size_t(b.length));
        for (qsizetype k = 0; k < b.length; ++k) {
            const double e = timeAt(start + k);
            if (e >= 0.0)
                b.sorted.emplace_back(e, int(k));
        }
        // Notes are mostly typed in time order: a block is often sorted already.
        if (!std::is_sorted(b.sorted.begin(), b.sorted.end()))
            std::sort(b.sorted.begin(), b.sorted.end());
        b.dirty = false;
        start += b.length;
        read += b.length;
    }
    return true;
}

void NoteSeeking::readIndexSlice()
{
    // The stamps may have changed since the last slice: the edits are applied first.
    if (!m_index.built) {
        m_indexSlices.stop();
        return;
    }
    refreshFollowIndex(m_index.universal, kSliceSortBudget);
    if (followIndexSorted())
        m_indexSlices.stop();
}

bool NoteSeeking::followIndexSorted() const
{
    return std::none_of(m_index.blocks.cbegin(), m_index.blocks.cend(),
                        [](const FollowBlock &b) { return b.dirty; });
}

void NoteSeeking::refreshFollowIndex(bool universal, qsizetype budget)
{
    FollowIndex &x = m_index;
    const quint64 generation = m_stamps->generation();
    if (x.built && x.universal == universal && x.generation == generation) {
        if (!readDirtyBlocks(budget) && m_textSelectionUpdate.isActive())
            m_indexSlices.start();
        return;
    }
    bool current = x.built && x.universal == universal && m_stamps->editsSince(x.generation, &m_edits);
    for (size_t i = 0; current && i < m_edits.size(); ++i)
        current = applyEdit(m_edits[i]);
    const qsizetype size = universal ? m_stamps->universalTCs.size() : m_stamps->charTimecodes.size();
    if (current) {
        qsizetype covered = 0;
        for (const FollowBlock &b : x.blocks)
            covered += b.length;
        current = covered == size;
        if (!current)
            qCDebug(lcNote) << "follow index out of step with the stamps; reading them again" << covered
                            << size;
    }
    if (!current) {
        x.blocks.clear();
        if (size > 0)
            x.blocks.push_back({size, {}, true});
    }
    x.built = true;
    x.universal = universal;
    x.generation = generation;
    if (!readDirtyBlocks(budget) && m_textSelectionUpdate.isActive())
        m_indexSlices.start();
}

int NoteSeeking::nearestCharacterIndexed(double t, bool universal)
{
    const qsizetype size = universal ? m_stamps->universalTCs.size() : m_stamps->charTimecodes.size();
    if (universal ? m_stamps->universalTCs.isUniform() : m_stamps->charTimecodes.isUniform()) {
        // Text without stamps of its own: no index to read.
        if (size == 0)
            return -1;
        const double e =
            universal ? m_stamps->universalTCs.at(0).audiotimecode : m_stamps->charTimecodes.at(0);
        return nearestCharacter(&e, 1, t);
    }
    refreshFollowIndex(universal, kTickSortBudget);
    // Blocks in text order: a later block wins only when strictly nearer, so ties go to the unit
    // with the lowest text position, as in the plain scan.
    int best = -1;
    double bestDistance = kFollowWindow;
    qsizetype start = 0;
    const double *dense = universal ? nullptr : m_stamps->charTimecodes.denseData();
    for (const FollowBlock &b : m_index.blocks) {
        const auto &v = b.sorted;
        const qsizetype blockStart = start;
        start += b.length;
        if (b.dirty) {
            // Not sorted yet: its units as they are, the earliest of equally near ones first.
            for (qsizetype i = blockStart; i < start; ++i) {
                const double e = dense       ? dense[i]
                                 : universal ? m_stamps->universalTCs.at(i).audiotimecode
                                             : m_stamps->charTimecodes.at(i);
                const double d = std::fabs(e - t);
                if (e >= 0.0 && d < bestDistance) {
                    bestDistance = d;
                    best = int(i);
                }
            }
            continue;
        }
        if (v.empty())
            continue;
        // No unit of the block is nearer than its earliest or latest time.
        const double lo = v.front().first;
        const double hi = v.back().first;
        const double bound = t < lo ? lo - t : (t > hi ? t - hi : 0.0);
        if (!(bound < bestDistance))
            continue;
        // The nearest value below or at t and the nearest above it; among units of the same value
        // the first in the block has the lowest text position.
        const auto above = std::lower_bound(v.begin(), v.end(), std::make_pair(t, INT_MIN));
        int found = -1;
        double foundDistance = bestDistance;
        if (above != v.begin()) {
            const double e = std::prev(above)->first;
            const double d = std::fabs(e - t);
            if (d < foundDistance) {
                foundDistance = d;
                found = std::lower_bound(v.begin(), above, std::make_pair(e, INT_MIN))->second;
            }
        }
        if (above != v.end()) {
            const double d = std::fabs(above->first - t);
            if (d < foundDistance || (d == foundDistance && found >= 0 && above->second < found)) {
                foundDistance = d;
                found = above->second;
            }
        }
        if (found >= 0) {
            bestDistance = foundDistance;
            best = int(blockStart + found);
        }
    }
    return best;
}

bool NoteSeeking::userScrolledRecently() const
{
    if (m_scrollClock) {
        const std::optional<double> since = m_scrollClock();
        return since && *since <= kUserScrollQuiet;
    }
    return m_lastScroll.isValid() && m_lastScroll.elapsed() <= qint64(kUserScrollQuiet * 1000);
}

void NoteSeeking::userDidScroll()
{
    if (!m_ignoreScrolling)
        m_lastScroll.start();
}

void NoteSeeking::scrollPageTo(const QRectF &rect)
{
    const OwnScroll own(this);
    parts().page->scrollTextRectToVisible(rect);
}

void NoteSeeking::updateTextSelection()
{
    const Parts shown = parts();
    if (shown.webPane && !shown.universalPane)
        return; // web notes have no follow
    const double t = shown.universalPane ? baseTimecode() : timecode();
    const bool universal = shown.universalPane != nullptr;
    if (shown.page && (m_state == NoteMode::Selection || m_state == NoteMode::Highlight) &&
        m_stamps->count() > 0) {
        const int index = nearestCharacterIndexed(t, universal);
        if (index >= 0 && index != m_lastScrolledLetter) {
            m_lastScrolledLetter = index;
            emit followedCharacter(index);
            if (!userScrolledRecently()) {
                const QPointF p = shown.page->locationForCharacter(index);
                const double h = shown.page->frameHeight();
                scrollPageTo(QRectF(p.x(), h - p.y() - 22, 22, 22));
            }
        }
    }
    m_forecedSelectionChange = false;
    if (shown.page)
        emit followTimeChanged(t, universal);
}

void NoteSeeking::startFollowTimer()
{
    // The index is sorted in slices from the event loop, starting after what waits there now
    // (a note window that opens with the follow paints first); ticks before it is done scan
    // what is not sorted yet.
    m_textSelectionUpdate.start();
    const bool universal = parts().universalPane != nullptr;
    if (universal ? !m_stamps->universalTCs.isUniform() : !m_stamps->charTimecodes.isUniform())
        refreshFollowIndex(universal, 0);
}

void NoteSeeking::stopFollowTimer()
{
    m_textSelectionUpdate.stop();
    m_indexSlices.stop();
}

void NoteSeeking::scrollRectToVisible(const QRectF &rect)
{
    const Parts shown = parts();
    if (userScrolledRecently() || !shown.page)
        return;
    if (m_state != NoteMode::Selection && m_state != NoteMode::Highlight)
        return;
    const double h = shown.page->frameHeight();
    scrollPageTo(QRectF(rect.x(), h - (rect.y() + rect.height()) - 22, rect.width(), rect.height()));
}
