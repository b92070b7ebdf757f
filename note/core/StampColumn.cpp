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

// Replaces `length` entries at `location` of a plain array by `count` entries that `append(list)`
// adds at the end of a list and `write(first, n)` writes over n entries from `first`. The common
// part is overwritten in place and the tail moves once (the list grows its own buffer when needed,
// which reallocates without copying). A list that grows by a large buffer's worth past its
// capacity, or that shares its data with an undo record, is rebuilt once into a new buffer
// instead, so no entry is copied twice and the new entries land in memory advised as above.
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
    return StampColumn(m_list.mid(position, length));
}

template <typename T> QList<T> StampColumn<T>::toList() const
{
    return m_dense ? m_list : QList<T>(m_count, m_value);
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
    m_list[i] = value;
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
    if (length == m_list.size()) {
        clear();
        return;
    }
    m_list.remove(position, length);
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
        m_list.reserve(capacity);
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
    spliceList(
        m_list, position, length, count, [&](QList<T> &out) { out.insert(out.size(), count, value); },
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
    const QList<T> &entries = with.m_list;
    spliceList(
        m_list, position, length, entries.size(),
        [&](QList<T> &out) { out.append(entries.cbegin(), entries.cend()); },
        [&](typename QList<T>::iterator first, qsizetype n) {
            std::copy(entries.cbegin(), entries.cbegin() + n, first);
        });
}

template class StampColumn<double>;
template class StampColumn<int>;
template class StampColumn<UniversalTimecode>;
