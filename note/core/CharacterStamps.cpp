/*
 * Splices parallel columns of per-character stamps together and numbers the changes so that
 * readers can catch up. The splicing operations log their edit through noteEdit, while clear, seed
 * and repairToLength call touch(), which empties the log and sends readers back to a full read.
 * Outside universal mode the splices and the length check leave universalTCs alone, but clear and
 * seed act on it in either mode.
 */
#include "CharacterStamps.h"

#include "NoteLog.h"
#include "PropertyList.h"

void CharacterStamps::touch()
{
    ++m_generation;
    // A touch at generation 7 makes both numbers 8: editsSince(7) then fails, while editsSince(8)
    // succeeds with no edits.
    m_logStart = m_generation;
    m_edits.clear();
}

void CharacterStamps::noteEdit(qsizetype location, qsizetype removed, qsizetype inserted)
{
    ++m_generation;
    if (m_edits.size() >= kEditLogLength) {
        // A reader already at the dropped edit's generation can still catch up. With edits 1 to
        // 512 logged, number 513 drops edit 1: a reader at 1 gets 2 to 513, a reader at 0 must
        // read everything.
        m_logStart = m_edits.front().generation;
        m_edits.erase(m_edits.begin());
    }
    m_edits.push_back({m_generation, location, removed, inserted, universalMode});
}

bool CharacterStamps::editsSince(quint64 generation, std::vector<Edit> *edits) const
{
    edits->clear();
    // A number above the current generation was not reached by these stamps, so no edits lead on
    // from it. The output list is empty on failure.
    if (generation < m_logStart || generation > m_generation)
        return false;
    for (const Edit &e : m_edits) {
        if (e.generation > generation)
            edits->push_back(e);
    }
    return true;
}

double CharacterStamps::currentSystemTime()
{
    return PropertyList::nowSinceReferenceDate();
}

void CharacterStamps::clear()
{
    touch();
    charTimecodes.clear();
    systemTimecodes.clear();
    highlighting.clear();
    universalTCs.clear();
}

void CharacterStamps::seed(qsizetype length, double systemTime)
{
    touch();
    clear();
    charTimecodes = StampColumn<double>(length, -1.0);
    systemTimecodes = StampColumn<double>(length, systemTime);
    highlighting = StampColumn<int>(length, 0);
    // Filled in either mode, so switching universal mode on right after a seed finds the column at
    // full length.
    universalTCs = StampColumn<UniversalTimecode>(length, MakeEmptyUniversalTimecode());
}

StampSlice CharacterStamps::slice(qsizetype location, qsizetype length) const
{
    // Q_ASSERT is compiled out of release builds, so keeping the range inside the columns is the
    // caller's duty.
    Q_ASSERT(location >= 0 && length >= 0 && location + length <= count());
    StampSlice s;
    s.charTimecodes = charTimecodes.mid(location, length);
    s.systemTimecodes = systemTimecodes.mid(location, length);
    s.highlighting = highlighting.mid(location, length);
    if (universalMode && location + length <= universalTCs.size())
        s.universalTCs = universalTCs.mid(location, length);
    return s;
}

void CharacterStamps::replace(qsizetype location, qsizetype length, const StampSlice &with)
{
    Q_ASSERT(location >= 0 && length >= 0 && location + length <= count());
    noteEdit(location, length, with.count());
    charTimecodes.splice(location, length, with.charTimecodes);
    systemTimecodes.splice(location, length, with.systemTimecodes);
    highlighting.splice(location, length, with.highlighting);
    if (universalMode) {
        // A slice of 3 entries taken outside universal mode has no universal ones; 3 empty records
        // go in instead, which keeps the column in step.
        if (with.universalTCs.size() == with.count())
            universalTCs.splice(location, length, with.universalTCs);
        else
            universalTCs.splice(location, length, with.count(), MakeEmptyUniversalTimecode());
    }
}

void CharacterStamps::insertRun(qsizetype location, qsizetype length, double timecode, double systemTime,
                                int flags, const UniversalTimecode &universal)
{
    if (length <= 0)
        return;
    replaceWithRun(location, 0, length, timecode, systemTime, flags, universal);
}

void CharacterStamps::replaceWithRun(qsizetype location, qsizetype length, qsizetype count, double timecode,
                                     double systemTime, int flags, const UniversalTimecode &universal)
{
    // Returning before noteEdit leaves the generation alone, so readers have nothing to catch up
    // on.
    if (length <= 0 && count <= 0)
        return;
    // The parameter count hides the member function, hence this->.
    Q_ASSERT(location >= 0 && length >= 0 && count >= 0 && location + length <= this->count());
    noteEdit(location, length, count);
    charTimecodes.splice(location, length, count, timecode);
    systemTimecodes.splice(location, length, count, systemTime);
    highlighting.splice(location, length, count, flags);
    if (universalMode)
        universalTCs.splice(location, length, count, universal);
}

void CharacterStamps::remove(qsizetype location, qsizetype length)
{
    if (length <= 0)
        return;
    noteEdit(location, length, 0);
    charTimecodes.remove(location, length);
    systemTimecodes.remove(location, length);
    highlighting.remove(location, length);
    if (universalMode)
        universalTCs.remove(location, length);
}

bool CharacterStamps::isInStepWith(qsizetype textLength) const
{
    return charTimecodes.size() == textLength && systemTimecodes.size() == textLength &&
           highlighting.size() == textLength && (!universalMode || universalTCs.size() == textLength);
}

namespace {
template <typename T> bool fitList(StampColumn<T> &list, qsizetype length, const T &fill)
{
    // T is deduced from both the list and the fill, so the fill needs the exact entry type: -1.0,
    // not -1, for a double column.
    if (list.size() == length)
        return false;
    if (list.size() > length)
        list.resize(length);
    else
        list.insert(list.size(), length - list.size(), fill);
    return true;
}
} // namespace

bool CharacterStamps::repairToLength(qsizetype textLength, double systemTime)
{
    if (isInStepWith(textLength))
        return false;
    // The columns may be off by different amounts, which no single logged splice could describe.
    touch();
    qCWarning(lcNote) << "character stamps out of step with the text; repairing"
                      << "text" << textLength << "charTimecodes" << charTimecodes.size() << "systemTimecodes"
                      << systemTimecodes.size() << "highlighting" << highlighting.size() << "universalTCs"
                      << universalTCs.size();
    // Only the lengths are put right: with 10 entries for 12 units, 2 are added at the end. Where
    // the missed edit took place is not known, so existing entries are not shifted.
    fitList(charTimecodes, textLength, -1.0);
    fitList(systemTimecodes, textLength, systemTime);
    fitList(highlighting, textLength, 0);
    if (universalMode)
        fitList(universalTCs, textLength, MakeEmptyUniversalTimecode());
    return true;
}
