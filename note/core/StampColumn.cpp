#include "StampColumn.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

// Arrays grown by megabytes at once (a large paste, the first differing entry of a long note) get
// fresh memory that is faulted in page by page on first touch; with 4 KiB pages that costs more
// than the copying itself. Buffers at least this large ask the kernel for huge pages before they
// are written.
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

// Entries a gap grows by when it runs out: a share of the array, so that typing at one place moves
// the entries after it once for many keys, without keeping much unused room.
qsizetype gapGrowth(qsizetype size)
{
    return std::clamp<qsizetype>(size / 16, 16, 65536);
}

} // namespace

namespace {
bool sameDouble(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
} // namespace

// Merging entries into one value must not change what a save writes: 0 and -0 stay apart, and
// so do kept keys that compare equal but are written differently (an integer and a real 1), which
// is why records with kept keys are alike only when they share them.
bool sameStampEntry(double a, double b)
{
    return sameDouble(a, b);
}

bool sameStampEntry(int a, int b)
{
    return a == b;
}

bool sameStampEntry(const UniversalTimecode &a, const UniversalTimecode &b)
{
    using U = UniversalTimecode;
    return a.fields == b.fields && (!a.has(U::HasUrlIndex) || a.urlIndex == b.urlIndex) &&
           (!a.has(U::HasTimecode) || sameDouble(a.timecode, b.timecode)) &&
           (!a.has(U::HasAudiotimecode) || sameDouble(a.audiotimecode, b.audiotimecode)) &&
           (!a.has(U::HasEmbeddedVideoTimecode) ||
            sameDouble(a.embeddedVideoTimecode, b.embeddedVideoTimecode)) &&
           ((a.otherKeys.isEmpty() && b.otherKeys.isEmpty()) || a.otherKeys.isSharedWith(b.otherKeys));
}

template <typename T> StampColumn<T> StampColumn<T>::compacted(const QList<T> &list)
{
    if (list.isEmpty())
        return {};
    const T &first = list.first();
    for (const T &v : list) {
        if (!sameEntry(v, first))
            return StampColumn(list);
    }
    return StampColumn(list.size(), first);
}

template <typename T> void StampColumn<T>::makeDense(qsizetype capacity)
{
    if (m_dense)
        return;
    QList<T> list = listWithCapacity<T>(std::max({capacity, m_count, m_reserve}));
    list.insert(0, m_count, m_value);
    m_list.swap(list);
    m_gapAt = m_gapSize = 0;
    m_dense = true;
    m_value = T();
    m_count = 0;
}

template <typename T> StampColumn<T> StampColumn<T>::mid(qsizetype position, qsizetype length) const
{
    const qsizetype n = size();
    if (position < 0) {
        if (length >= 0)
            length += position;
        position = 0;
    }
    if (position >= n || length == 0)
        return {};
    if (length < 0 || length > n - position)
        length = n - position;
    if (!m_dense)
        return StampColumn(length, m_value);
    if (m_gapSize == 0)
        return StampColumn(m_list.mid(position, length));
    QList<T> part;
    part.reserve(length);
    appendEntries(part, position, position + length);
    return StampColumn(part);
}

template <typename T> QList<T> StampColumn<T>::toList() const
{
    if (!m_dense)
        return QList<T>(m_count, m_value);
    if (m_gapSize == 0)
        return m_list;
    QList<T> list;
    list.reserve(size());
    appendEntries(list, 0, size());
    return list;
}

template <typename T> void StampColumn<T>::appendEntries(QList<T> &out, qsizetype from, qsizetype to) const
{
    if (from < std::min(to, m_gapAt))
        out.append(m_list.cbegin() + from, m_list.cbegin() + std::min(to, m_gapAt));
    if (std::max(from, m_gapAt) < to)
        out.append(m_list.cbegin() + std::max(from, m_gapAt) + m_gapSize, m_list.cbegin() + to + m_gapSize);
}

template <typename T> void StampColumn<T>::moveGapTo(qsizetype position)
{
    if (m_gapSize == 0 || position == m_gapAt) {
        m_gapAt = position;
        return;
    }
    const auto first = m_list.begin(); // copies an array shared with another column
    if (position < m_gapAt)
        std::move_backward(first + position, first + m_gapAt, first + m_gapAt + m_gapSize);
    else
        std::move(first + m_gapAt + m_gapSize, first + position + m_gapSize, first + m_gapAt);
    m_gapAt = position;
}

template <typename T> void StampColumn<T>::closeGap()
{
    if (m_gapSize == 0)
        return;
    if (m_gapAt == size())
        m_list.resize(m_gapAt);
    else
        m_list.remove(m_gapAt, m_gapSize);
    m_gapAt = m_gapSize = 0;
}

// The common part of an equal-length replacement away from the gap is written in place; anything
// else moves the gap to `position`, which takes the removed entries in and gives the new ones out.
// An array shared with another column (an undo record, a save's snapshot) or growing by a large
// buffer's worth past its capacity is rebuilt once into a new buffer without a gap instead, so no
// entry is copied twice and the new entries land in memory advised as above.
template <typename T>
template <typename Append, typename Write>
void StampColumn<T>::spliceDense(qsizetype position, qsizetype length, qsizetype count, Append append,
                                 Write write)
{
    const qsizetype newSize = size() - length + count;
    const bool largeGrowth = count > length && size_t(count - length) * sizeof(T) >= kLargeBuffer;
    if (!m_list.isDetached() || (largeGrowth && newSize + m_gapSize > m_list.capacity())) {
        QList<T> rebuilt = listWithCapacity<T>(newSize + newSize / 4);
        appendEntries(rebuilt, 0, position);
        append(rebuilt);
        appendEntries(rebuilt, position + length, size());
        m_list.swap(rebuilt);
        m_gapAt = m_gapSize = 0;
        return;
    }
    if (length == count && (position + count <= m_gapAt || position >= m_gapAt)) {
        write(m_list.begin() + stored(position), count);
        return;
    }
    moveGapTo(position);
    m_gapSize += length;
    if (count > m_gapSize) {
        const qsizetype grow = std::max(count - m_gapSize, gapGrowth(newSize));
        m_list.insert(m_gapAt, grow, T());
        m_gapSize += grow;
    }
    write(m_list.begin() + m_gapAt, count);
    m_gapAt += count;
    m_gapSize -= count;
}

template <typename T> void StampColumn<T>::set(qsizetype i, const T &value)
{
    Q_ASSERT(i >= 0 && i < size());
    if (!m_dense) {
        if (sameEntry(value, m_value))
            return;
        if (m_count == 1) {
            m_value = value;
            return;
        }
        makeDense(m_count);
    }
    m_list[stored(i)] = value;
}

template <typename T> void StampColumn<T>::append(const T &value)
{
    if (!m_dense) {
        if (m_count == 0)
            m_value = value;
        if (m_count == 0 || sameEntry(value, m_value)) {
            ++m_count;
            return;
        }
        makeDense(m_count + 1);
    }
    if (m_gapSize > 0 && m_gapAt == size()) {
        m_list[m_gapAt++] = value;
        --m_gapSize;
        return;
    }
    closeGap();
    m_list.append(value);
}

template <typename T> StampColumn<T> &StampColumn<T>::operator+=(const StampColumn &other)
{
    splice(size(), 0, other);
    return *this;
}

template <typename T> void StampColumn<T>::remove(qsizetype position, qsizetype length)
{
    if (length <= 0)
        return;
    Q_ASSERT(position >= 0 && position + length <= size());
    if (!m_dense) {
        m_count -= length;
        return;
    }
    if (length == size()) {
        clear();
        return;
    }
    moveGapTo(position);
    m_gapSize += length;
}

template <typename T> void StampColumn<T>::resize(qsizetype newSize)
{
    newSize = std::max<qsizetype>(newSize, 0);
    if (newSize <= size())
        remove(newSize, size() - newSize);
    else
        insert(size(), newSize - size(), T());
}

template <typename T> void StampColumn<T>::reserve(qsizetype capacity)
{
    m_reserve = capacity;
    if (m_dense)
        m_list.reserve(capacity + m_gapSize);
}

template <typename T>
void StampColumn<T>::splice(qsizetype position, qsizetype length, qsizetype count, const T &value)
{
    if (length <= 0 && count <= 0)
        return;
    Q_ASSERT(position >= 0 && length >= 0 && count >= 0 && position + length <= size());
    if (!m_dense) {
        // Still one value when the run has it, or when the run replaces every entry.
        if (m_count == length || sameEntry(value, m_value)) {
            m_value = m_count == length ? value : m_value;
            m_count += count - length;
            return;
        }
        const qsizetype newSize = m_count - length + count;
        QList<T> list = listWithCapacity<T>(std::max(newSize + newSize / 4, m_reserve));
        list.insert(0, position, m_value);
        list.insert(list.size(), count, value);
        list.insert(list.size(), m_count - position - length, m_value);
        *this = StampColumn(list);
        return;
    }
    spliceDense(
        position, length, count, [&](QList<T> &out) { out.insert(out.size(), count, value); },
        [&](typename QList<T>::iterator first, qsizetype n) { std::fill(first, first + n, value); });
}

template <typename T>
void StampColumn<T>::splice(qsizetype position, qsizetype length, const StampColumn &with)
{
    if (!with.m_dense) {
        splice(position, length, with.m_count, with.m_value);
        return;
    }
    if (length <= 0 && with.isEmpty())
        return;
    Q_ASSERT(position >= 0 && length >= 0 && position + length <= size());
    if (length == size()) {
        *this = with;
        return;
    }
    makeDense(size() - length + with.size());
    const QList<T> entries = with.toList(); // shared, unless `with` has a gap
    spliceDense(
        position, length, entries.size(),
        [&](QList<T> &out) { out.append(entries.cbegin(), entries.cend()); },
        [&](typename QList<T>::iterator first, qsizetype n) {
            std::copy(entries.cbegin(), entries.cbegin() + n, first);
        });
}

template class StampColumn<double>;
template class StampColumn<int>;
template class StampColumn<UniversalTimecode>;
