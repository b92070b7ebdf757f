#include "CharacterStamps.h"

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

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

namespace {

// Arrays grown by megabytes at once (a large paste, loading a long note) get fresh memory that is
// faulted in page by page on first touch; with 4 KiB pages that costs more than the copying itself.
// Buffers at least this large ask the kernel for huge pages before they are written.
constexpr size_t kLargeBuffer = 2 * 1024 * 1024;

void adviseHugePages(void *buffer, size_t bytes)
{
#ifdef Q_OS_LINUX
    // Only whole 2 MiB pages inside the buffer can be huge; a hint the kernel may ignore.
    constexpr uintptr_t huge = 2 * 1024 * 1024;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(buffer);
    Q_UNUSED(bytes);
#endif
}

// An empty list with room for `capacity` entries, not yet written.
template <typename T> QList<T> listWithCapacity(qsizetype capacity)
{
    QList<T> list;
    if (capacity <= 0)
        return list;
    list.reserve(capacity);
    if (size_t(capacity) * sizeof(T) >= kLargeBuffer)
        adviseHugePages(list.data(), size_t(capacity) * sizeof(T));
    return list;
}

template <typename T> QList<T> filledList(qsizetype length, const T &value)
{
    QList<T> list = listWithCapacity<T>(length);
    list.insert(0, length, value);
    return list;
}

template <typename T> QList<T> copyOfRange(const QList<T> &list, qsizetype location, qsizetype length)
{
    if (location == 0 && length == list.size())
        return list; // shared; the arrays copy on their next change
    QList<T> out = listWithCapacity<T>(length);
    out.append(list.cbegin() + location, list.cbegin() + location + length);
    return out;
}

// Replaces `length` entries at `location` by `count` entries that `append(list)` adds at the end of
// a list and `write(first, n)` writes over n entries from `first`. The common part is overwritten
// in place and the tail moves once (the list grows its own buffer when needed, which reallocates
// without copying). A list that grows by a large buffer's worth past its capacity, or that shares
// its data with an undo record, is rebuilt once into a new buffer instead, so no entry is copied
// twice and the new entries land in memory advised as above.
template <typename T, typename Append, typename Write>
void spliceList(QList<T> &list, qsizetype location, qsizetype length, qsizetype count, Append append,
                Write write)
{
    const qsizetype newSize = list.size() - length + count;
    const bool largeGrowth = count > length && size_t(count - length) * sizeof(T) >= kLargeBuffer;
    if (!list.isDetached() || (largeGrowth && newSize > list.capacity())) {
        QList<T> rebuilt = listWithCapacity<T>(newSize + newSize / 4);
        rebuilt.append(list.cbegin(), list.cbegin() + location);
        append(rebuilt);
        rebuilt.append(list.cbegin() + location + length, list.cend());
        list.swap(rebuilt);
        return;
    }
    const qsizetype common = std::min(length, count);
    if (length > common)
        list.remove(location + common, length - common);
    else if (count > common)
        list.insert(location + common, count - common, T());
    write(list.begin() + location, count);
}

template <typename T>
void spliceRun(QList<T> &list, qsizetype location, qsizetype length, qsizetype count, const T &value)
{
    spliceList(
        list, location, length, count, [&](QList<T> &out) { out.insert(out.size(), count, value); },
        [&](typename QList<T>::iterator first, qsizetype n) { std::fill(first, first + n, value); });
}

template <typename T>
void spliceSlice(QList<T> &list, qsizetype location, qsizetype length, const QList<T> &with)
{
    spliceList(
        list, location, length, with.size(), [&](QList<T> &out) { out.append(with.cbegin(), with.cend()); },
        [&](typename QList<T>::iterator first, qsizetype n) {
            std::copy(with.cbegin(), with.cbegin() + n, first);
        });
}

} // namespace

void CharacterStamps::seed(qsizetype length, double systemTime)
{
    touch();
    clear();
    charTimecodes = filledList(length, -1.0);
    systemTimecodes = filledList(length, systemTime);
    highlighting = filledList(length, 0);
    universalTCs = filledList(length, MakeEmptyUniversalTimecode());
}

StampSlice CharacterStamps::slice(qsizetype location, qsizetype length) const
{
    Q_ASSERT(location >= 0 && length >= 0 && location + length <= count());
    StampSlice s;
    s.charTimecodes = copyOfRange(charTimecodes, location, length);
    s.systemTimecodes = copyOfRange(systemTimecodes, location, length);
    s.highlighting = copyOfRange(highlighting, location, length);
    if (universalMode && location + length <= universalTCs.size())
        s.universalTCs = copyOfRange(universalTCs, location, length);
    return s;
}

void CharacterStamps::replace(qsizetype location, qsizetype length, const StampSlice &with)
{
    touch();
    Q_ASSERT(location >= 0 && length >= 0 && location + length <= count());
    spliceSlice(charTimecodes, location, length, with.charTimecodes);
    spliceSlice(systemTimecodes, location, length, with.systemTimecodes);
    spliceSlice(highlighting, location, length, with.highlighting);
    if (universalMode) {
        if (with.universalTCs.size() == with.count())
            spliceSlice(universalTCs, location, length, with.universalTCs);
        else
            spliceRun(universalTCs, location, length, with.count(), MakeEmptyUniversalTimecode());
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
    if (length <= 0 && count <= 0)
        return;
    Q_ASSERT(location >= 0 && length >= 0 && count >= 0 && location + length <= this->count());
    touch();
    spliceRun(charTimecodes, location, length, count, timecode);
    spliceRun(systemTimecodes, location, length, count, systemTime);
    spliceRun(highlighting, location, length, count, flags);
    if (universalMode)
        spliceRun(universalTCs, location, length, count, universal);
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
