#include "CharacterStamps.h"

#include "NoteLog.h"
#include "PropertyList.h"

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
    charTimecodes.fill(-1.0, length);
    systemTimecodes.fill(systemTime, length);
    highlighting.fill(0, length);
    universalTCs.fill(MakeEmptyUniversalTimecode(), length);
}

StampSlice CharacterStamps::slice(qsizetype location, qsizetype length) const
{
    Q_ASSERT(location >= 0 && length >= 0 && location + length <= count());
    StampSlice s;
    s.charTimecodes = charTimecodes.mid(location, length);
    s.systemTimecodes = systemTimecodes.mid(location, length);
    s.highlighting = highlighting.mid(location, length);
    if (universalMode && location + length <= universalTCs.size())
        s.universalTCs = universalTCs.mid(location, length);
    return s;
}

namespace {
template <typename T>
void spliceList(QList<T> &list, qsizetype location, qsizetype length, const QList<T> &with)
{
    // Overwrite the common part in place and move the tail once: a replacement of equal length
    // (an attribute change, a find-replace of one letter by another) moves nothing.
    const qsizetype common = std::min(length, with.size());
    std::copy(with.cbegin(), with.cbegin() + common, list.begin() + location);
    if (length > common)
        list.remove(location + common, length - common);
    else if (with.size() > common) {
        list.insert(location + common, with.size() - common, T());
        std::copy(with.cbegin() + common, with.cend(), list.begin() + location + common);
    }
}
} // namespace

void CharacterStamps::replace(qsizetype location, qsizetype length, const StampSlice &with)
{
    touch();
    Q_ASSERT(location >= 0 && length >= 0 && location + length <= count());
    spliceList(charTimecodes, location, length, with.charTimecodes);
    spliceList(systemTimecodes, location, length, with.systemTimecodes);
    spliceList(highlighting, location, length, with.highlighting);
    if (universalMode) {
        if (with.universalTCs.size() == with.count()) {
            spliceList(universalTCs, location, length, with.universalTCs);
        } else {
            universalTCs.remove(location, length);
            universalTCs.insert(location, with.count(), MakeEmptyUniversalTimecode());
        }
    }
}

void CharacterStamps::insertRun(qsizetype location, qsizetype length, double timecode, double systemTime,
                                int flags, const UniversalTimecode &universal)
{
    if (length <= 0)
        return;
    touch();
    charTimecodes.insert(location, length, timecode);
    systemTimecodes.insert(location, length, systemTime);
    highlighting.insert(location, length, flags);
    if (universalMode)
        universalTCs.insert(location, length, universal);
}

void CharacterStamps::remove(qsizetype location, qsizetype length)
{
    if (length <= 0)
        return;
    touch();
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
template <typename T> bool fitList(QList<T> &list, qsizetype length, const T &fill)
{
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
    touch();
    qCWarning(lcNote) << "character stamps out of step with the text; repairing"
                      << "text" << textLength << "charTimecodes" << charTimecodes.size() << "systemTimecodes"
                      << systemTimecodes.size() << "highlighting" << highlighting.size() << "universalTCs"
                      << universalTCs.size();
    fitList(charTimecodes, textLength, -1.0);
    fitList(systemTimecodes, textLength, systemTime);
    fitList(highlighting, textLength, 0);
    if (universalMode)
        fitList(universalTCs, textLength, MakeEmptyUniversalTimecode());
    return true;
}
