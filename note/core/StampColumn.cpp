/*
 * Keeps one entry per position in one of two forms: a single value with a count while the entries
 * are alike, or a list of blocks with the start index of each. Edits stay in the first form while
 * they can; otherwise makeDense builds the blocks, and the splice path changes the blocks it
 * touches, renumbers the starts and joins or splits blocks through rebalance. Blocks are
 * implicitly shared lists, so copies are cheap and a write copies just the blocks it changes.
 * Lookups go through blockOf, which needs current starts and no empty block.
 */
#include "StampColumn.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {
// Compares bit patterns, so a NaN equals a NaN with the same bits; with == a run of them could not
// merge into one value.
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
    // Equal `fields` means both records have the same keys, so testing `a` alone is enough, and a
    // value whose key is absent is ignored. Two separately built sets of kept keys count as
    // different even with equal contents: that costs a merge but loses nothing.
    return a.fields == b.fields && (!a.has(U::HasUrlIndex) || a.urlIndex == b.urlIndex) &&
           (!a.has(U::HasTimecode) || sameDouble(a.timecode, b.timecode)) &&
           (!a.has(U::HasAudiotimecode) || sameDouble(a.audiotimecode, b.audiotimecode)) &&
           (!a.has(U::HasEmbeddedVideoTimecode) ||
            sameDouble(a.embeddedVideoTimecode, b.embeddedVideoTimecode)) &&
           ((a.otherKeys.isEmpty() && b.otherKeys.isEmpty()) || a.otherKeys.isSharedWith(b.otherKeys));
}

// Makes the block form even when all entries are alike; compacted() is the one that looks for a
// single value.
template <typename T> StampColumn<T>::StampColumn(const QList<T> &list) : m_dense(true)
{
    // A list that fits in a block is shared as it is; a longer one is cut into blocks once.
    if (list.size() <= 2 * BlockEntries) {
        // An empty list adds no block, because the block arithmetic relies on every block having
        // at least one entry.
        if (!list.isEmpty())
            m_blocks.append(list);
    } else {
        m_blocks.reserve(list.size() / BlockEntries + 1);
        for (qsizetype from = 0; from < list.size(); from += BlockEntries)
            m_blocks.append(list.mid(from, BlockEntries));
    }
    renumberFrom(0);
}

// Copies share their blocks until one side writes. The lookup hint is left out: it is an atomic,
// which cannot be copied, and it is just a guess.
template <typename T>
StampColumn<T>::StampColumn(const StampColumn &other)
    : m_blocks(other.m_blocks), m_starts(other.m_starts), m_size(other.m_size), m_value(other.m_value),
      m_count(other.m_count), m_reserve(other.m_reserve), m_dense(other.m_dense)
{
}

template <typename T>
StampColumn<T>::StampColumn(StampColumn &&other) noexcept
    : m_blocks(std::move(other.m_blocks)), m_starts(std::move(other.m_starts)), m_size(other.m_size),
      m_value(std::move(other.m_value)), m_count(other.m_count), m_reserve(other.m_reserve),
      m_dense(other.m_dense)
{
    // What is left is an empty column.
    other.m_blocks.clear();
    other.m_starts.clear();
    other.m_size = other.m_count = 0;
    // Back in the one-value form with a count of 0, where the moved-from m_value does not matter:
    // the next append overwrites it.
    other.m_dense = false;
}

template <typename T> StampColumn<T> &StampColumn<T>::operator=(const StampColumn &other)
{
    if (this != &other) {
        // The copy is complete before anything here changes, so a failure while copying leaves
        // this column as it was.
        StampColumn copy(other);
        *this = std::move(copy);
    }
    return *this;
}

template <typename T> StampColumn<T> &StampColumn<T>::operator=(StampColumn &&other) noexcept
{
    if (this == &other)
        return *this;
    m_blocks = std::move(other.m_blocks);
    m_starts = std::move(other.m_starts);
    m_size = other.m_size;
    // The old hint pointed into the blocks just replaced, so lookups start from the first block
    // again.
    m_hint.store(0, std::memory_order_relaxed);
    m_value = std::move(other.m_value);
    m_count = other.m_count;
    m_reserve = other.m_reserve;
    m_dense = other.m_dense;
    other.m_blocks.clear();
    other.m_starts.clear();
    other.m_size = other.m_count = 0;
    other.m_dense = false;
    return *this;
}

// {5, 5, 5} becomes the value 5 with a count of 3; {5, 5, 6} stops at the 6 and is stored in
// blocks.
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

// Index of the block that holds entry i. Needs at least one block and up-to-date m_starts; an i at
// or past the end gives the last block.
template <typename T> qsizetype StampColumn<T>::blockOf(qsizetype i) const
{
    // Readers mostly go on from the entry they read last: its block, or the next.
    const qsizetype n = m_blocks.size();
    // The hint may be stale after an edit or a read elsewhere, so it is checked against the block
    // count and the starts before use. Relaxed order is enough, since no other data depends on it.
    qsizetype k = m_hint.load(std::memory_order_relaxed);
    if (k < n && m_starts.at(k) <= i) {
        if (k + 1 == n || i < m_starts.at(k + 1))
            return k;
        if (k + 2 == n || i < m_starts.at(k + 2)) {
            m_hint.store(k + 1, std::memory_order_relaxed);
            return k + 1;
        }
    }
    // The first start above i belongs to the next block, hence the -1. With starts 0, 3, 7 and i =
    // 3, upper_bound finds index 2 and the block is 1.
    k = qsizetype(std::upper_bound(m_starts.cbegin(), m_starts.cend(), i) - m_starts.cbegin()) - 1;
    m_hint.store(k, std::memory_order_relaxed);
    return k;
}

// Block and offset at which to insert. A position at the end goes after the last entry of the last
// block rather than into a new one; a position on a border goes to the front of the later block.
// There must be a block.
template <typename T> std::pair<qsizetype, qsizetype> StampColumn<T>::place(qsizetype position)
{
    if (position >= m_size) {
        const qsizetype last = m_blocks.size() - 1;
        return {last, m_blocks.at(last).size()};
    }
    const qsizetype k = blockOf(position);
    return {k, position - m_starts.at(k)};
}

// Rebuilds the starts from block `from` on, trusting those before it, and then the size. Block
// sizes 3, 4, 2 give starts 0, 3, 7 and size 9. With `from` past the last block, just the length
// of m_starts and the size are updated.
template <typename T> void StampColumn<T>::renumberFrom(qsizetype from)
{
    const qsizetype n = m_blocks.size();
    m_starts.resize(n);
    for (qsizetype k = std::max<qsizetype>(from, 0); k < n; ++k)
        m_starts[k] = k == 0 ? 0 : m_starts.at(k - 1) + m_blocks.at(k - 1).size();
    m_size = n == 0 ? 0 : m_starts.at(n - 1) + m_blocks.at(n - 1).size();
}

// Switches from one value to blocks that repeat it. The blocks must be built before m_value and
// m_count are reset, as they are made from both.
template <typename T> void StampColumn<T>::makeDense()
{
    if (m_dense)
        return;
    m_blocks.clear();
    // A capacity asked for while the column was one value is honoured here, when there are blocks
    // to reserve for.
    m_blocks.reserve(std::max(m_count, m_reserve) / BlockEntries + 1);
    for (qsizetype from = 0; from < m_count; from += BlockEntries)
        m_blocks.append(QList<T>(std::min(BlockEntries, m_count - from), m_value));
    m_dense = true;
    m_value = T();
    m_count = 0;
    renumberFrom(0);
}

template <typename T> StampColumn<T> StampColumn<T>::mid(qsizetype position, qsizetype length) const
{
    const qsizetype n = size();
    // A start before the column uses up part of the length: mid(-2, 5) reads entries 0 to 2. A
    // negative length means up to the end and is left alone.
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
    // Whole blocks are shared; the parts of the two at the ends are copied.
    StampColumn out;
    out.m_dense = true;
    const qsizetype end = position + length;
    for (qsizetype i = position; i < end;) {
        const qsizetype k = blockOf(i);
        const QList<T> &block = m_blocks.at(k);
        const qsizetype offset = i - m_starts.at(k);
        const qsizetype taken = std::min(block.size() - offset, end - i);
        out.m_blocks.append(offset == 0 && taken == block.size() ? block : block.mid(offset, taken));
        i += taken;
    }
    out.renumberFrom(0);
    return out;
}

template <typename T> QList<T> StampColumn<T>::toList() const
{
    if (!m_dense)
        return QList<T>(m_count, m_value);
    // A single block is handed out shared, without copying its entries.
    if (m_blocks.size() == 1)
        return m_blocks.constFirst();
    QList<T> list;
    list.reserve(m_size);
    for (const QList<T> &block : m_blocks)
        list.append(block);
    return list;
}

// Adds entries [from, to) to the end of `out`. The range must lie inside the column; it is not
// checked here.
template <typename T> void StampColumn<T>::appendEntries(QList<T> &out, qsizetype from, qsizetype to) const
{
    if (!m_dense) {
        out.insert(out.size(), to - from, m_value);
        return;
    }
    for (qsizetype i = from; i < to;) {
        const qsizetype k = blockOf(i);
        const QList<T> &block = m_blocks.at(k);
        const qsizetype offset = i - m_starts.at(k);
        const qsizetype taken = std::min(block.size() - offset, to - i);
        out.append(block.cbegin() + offset, block.cbegin() + offset + taken);
        i += taken;
    }
}

// Takes entries out of the block form; the range must lie inside the column. m_starts is out of
// date while the loop runs, so after the first lookup the loop goes by block sizes alone.
template <typename T> void StampColumn<T>::removeDense(qsizetype position, qsizetype length)
{
    if (length <= 0)
        return;
    const qsizetype first = blockOf(position);
    qsizetype k = first;
    qsizetype offset = position - m_starts.at(k);
    for (qsizetype left = length; left > 0;) {
        const qsizetype blockSize = m_blocks.at(k).size();
        const qsizetype taken = std::min(blockSize - offset, left);
        if (offset == 0 && taken == blockSize) {
            // The next block slides into index k, so k does not advance here as it does after a
            // partial cut.
            m_blocks.removeAt(k);
        } else {
            m_blocks[k].remove(offset, taken);
            ++k;
        }
        left -= taken;
        offset = 0;
    }
    renumberFrom(first);
    // The blocks at both ends of the removal may have become small.
    rebalance(std::min(first + 1, m_blocks.size() - 1));
    // The later block is handled first, since joining it does not move the blocks before `first`.
    // When nothing is left the index is -1, which rebalance ignores.
    rebalance(std::min(first, m_blocks.size() - 1));
}

// Both callbacks deliver entries [from, from + n) of the new run: `append` adds them to the end of
// a list, `write` puts them over entries that already exist. This way one routine serves a
// repeated value and another column's entries.
template <typename T>
template <typename Append, typename Write>
void StampColumn<T>::insertDense(qsizetype position, qsizetype count, Append append, Write write)
{
    if (count <= 0)
        return;
    if (m_blocks.isEmpty()) {
        for (qsizetype from = 0; from < count; from += BlockEntries) {
            QList<T> block;
            block.reserve(std::min(BlockEntries, count - from));
            append(block, from, std::min(BlockEntries, count - from));
            m_blocks.append(std::move(block));
        }
        renumberFrom(0);
        return;
    }
    const auto [k, offset] = place(position);
    if (m_blocks.at(k).size() + count <= 2 * BlockEntries) {
        // Into the block, in place (copied once first when it is shared): a key, a word, a short
        // paste.
        QList<T> &block = m_blocks[k];
        // Opens the gap with default entries in one move of the tail, then `write` fills it.
        block.insert(offset, count, T());
        write(block.begin() + offset, 0, count);
        renumberFrom(k);
        rebalance(k);
        return;
    }
    const QList<T> &block = m_blocks.at(k);
    // A long run: the block is cut where it goes, and the run comes in blocks of its own.
    QList<QList<T>> pieces;
    // Skipped at offset 0, as the tail below is at the block's end, so that no empty piece gets
    // in.
    if (offset > 0)
        pieces.append(block.mid(0, offset));
    for (qsizetype from = 0; from < count; from += BlockEntries) {
        QList<T> piece;
        piece.reserve(std::min(BlockEntries, count - from));
        append(piece, from, std::min(BlockEntries, count - from));
        pieces.append(std::move(piece));
    }
    if (offset < block.size())
        pieces.append(block.mid(offset));
    // `block` refers to the list element removed here, so the pieces have to be cut before this.
    m_blocks.removeAt(k);
    for (qsizetype p = 0; p < pieces.size(); ++p)
        m_blocks.insert(k + p, std::move(pieces[p]));
    renumberFrom(k);
    rebalance(k);
    // Clamped because the call before may have joined two blocks and left one fewer.
    rebalance(std::min(k + pieces.size() - 1, m_blocks.size() - 1));
}

// Keeps block sizes reasonable: splits block k above 2 * BlockEntries and tries to join it to a
// neighbour below a quarter of BlockEntries. The starts are current again on return, provided they
// were right before k.
template <typename T> void StampColumn<T>::rebalance(qsizetype k)
{
    if (k < 0 || k >= m_blocks.size())
        return;
    const qsizetype blockSize = m_blocks.at(k).size();
    if (blockSize > 2 * BlockEntries) {
        const QList<T> whole = m_blocks.at(k);
        // Rounds up, then cuts evenly so that no tiny remainder is left. If BlockEntries were 4, a
        // block of 10 would give 3 pieces with borders 0, 3, 6, 10.
        const qsizetype pieces = (blockSize + BlockEntries - 1) / BlockEntries;
        m_blocks.removeAt(k);
        for (qsizetype p = 0; p < pieces; ++p) {
            const qsizetype from = blockSize * p / pieces;
            const qsizetype to = blockSize * (p + 1) / pieces;
            m_blocks.insert(k + p, whole.mid(from, to - from));
        }
        renumberFrom(k);
        return;
    }
    if (blockSize >= BlockEntries / 4 || m_blocks.size() < 2)
        return;
    // Joined to the smaller neighbour, when the two fit in one block that needs no split.
    const bool before =
        k > 0 && (k + 1 == m_blocks.size() || m_blocks.at(k - 1).size() <= m_blocks.at(k + 1).size());
    // `a` is the left block of the pair, whichever neighbour was chosen, so joining a and a + 1
    // keeps the order of entries.
    const qsizetype a = before ? k - 1 : k;
    if (m_blocks.at(a).size() + m_blocks.at(a + 1).size() > 2 * BlockEntries)
        return;
    QList<T> joined;
    joined.reserve(m_blocks.at(a).size() + m_blocks.at(a + 1).size());
    joined.append(m_blocks.at(a));
    joined.append(m_blocks.at(a + 1));
    m_blocks[a] = std::move(joined);
    m_blocks.removeAt(a + 1);
    renumberFrom(a);
}

// An equal-length replacement is written in place, block by block; anything else removes and
// inserts. Either way only the blocks written are copied when they are shared with another column.
template <typename T>
template <typename Append, typename Write>
void StampColumn<T>::spliceDense(qsizetype position, qsizetype length, qsizetype count, Append append,
                                 Write write)
{
    // No block changes size here, so the starts stay valid without renumbering.
    if (length == count) {
        for (qsizetype done = 0; done < count;) {
            const qsizetype k = blockOf(position + done);
            const qsizetype offset = position + done - m_starts.at(k);
            const qsizetype taken = std::min(m_blocks.at(k).size() - offset, count - done);
            write(m_blocks[k].begin() + offset, done, taken);
            done += taken;
        }
        return;
    }
    // The removal may take every block or leave `position` at the end; insertDense handles both.
    removeDense(position, length);
    insertDense(position, count, append, write);
}

template <typename T> void StampColumn<T>::set(qsizetype i, const T &value)
{
    Q_ASSERT(i >= 0 && i < size());
    if (!m_dense) {
        if (sameEntry(value, m_value))
            return;
        // A lone entry can take a new value without going to blocks.
        if (m_count == 1) {
            m_value = value;
            return;
        }
        makeDense();
    }
    const qsizetype k = blockOf(i);
    // The non-const access detaches this one block if it is shared; the others stay shared.
    m_blocks[k][i - m_starts.at(k)] = value;
}

template <typename T> void StampColumn<T>::append(const T &value)
{
    if (!m_dense) {
        // An empty column takes on the first value it is given, whatever m_value held before.
        if (m_count == 0)
            m_value = value;
        if (m_count == 0 || sameEntry(value, m_value)) {
            ++m_count;
            return;
        }
        makeDense();
    }
    // New blocks start at BlockEntries, half the allowed size, which leaves room for later inserts
    // in place.
    if (m_blocks.isEmpty() || m_blocks.constLast().size() >= BlockEntries) {
        m_blocks.append(QList<T>());
        m_blocks.last().reserve(BlockEntries);
        // The new block starts at the size before this entry is counted, so this must come before
        // ++m_size. Earlier starts do not change.
        m_starts.append(m_size);
    }
    m_blocks.last().append(value);
    ++m_size;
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
        // All entries are alike, so where they are removed makes no difference.
        m_count -= length;
        return;
    }
    if (length == size()) {
        clear();
        return;
    }
    removeDense(position, length);
}

// A negative size counts as 0. Growing adds default entries, which turns a one-value column into
// blocks when its value is not the default.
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
    // Remembered in the one-value form too, for makeDense to use later.
    m_reserve = capacity;
    if (m_dense) {
        m_blocks.reserve(capacity / BlockEntries + 1);
        m_starts.reserve(capacity / BlockEntries + 1);
    }
}

// Replaces `length` entries at `position` by `count` copies of `value`; a length of 0 inserts and
// a count of 0 removes.
template <typename T>
void StampColumn<T>::splice(qsizetype position, qsizetype length, qsizetype count, const T &value)
{
    if (length <= 0 && count <= 0)
        return;
    Q_ASSERT(position >= 0 && length >= 0 && count >= 0 && position + length <= size());
    if (!m_dense) {
        // Still one value when the run has it, or when the run replaces every entry.
        if (m_count == length || sameEntry(value, m_value)) {
            // Has to be decided before m_count changes on the next line. Ten entries of 5 with 3
            // replaced by four 5s become eleven; with all 10 replaced by four 7s they become four
            // entries of 7.
            m_value = m_count == length ? value : m_value;
            m_count += count - length;
            return;
        }
        makeDense();
    }
    spliceDense(
        position, length, count,
        [&](QList<T> &out, qsizetype, qsizetype n) { out.insert(out.size(), n, value); },
        [&](typename QList<T>::iterator first, qsizetype, qsizetype n) {
            std::fill(first, first + n, value);
        });
}

template <typename T>
void StampColumn<T>::splice(qsizetype position, qsizetype length, const StampColumn &with)
{
    // A one-value source is passed on as a run, so this column can stay one value as well.
    if (!with.m_dense) {
        splice(position, length, with.m_count, with.m_value);
        return;
    }
    if (length <= 0 && with.isEmpty())
        return;
    Q_ASSERT(position >= 0 && length >= 0 && position + length <= size());
    // Replacing everything, or filling an empty column, takes over the other column and shares its
    // blocks instead of copying entries.
    if (length == size()) {
        *this = with;
        return;
    }
    makeDense();
    const StampColumn entries = with; // shares its blocks; `with` may be this column
    spliceDense(
        position, length, entries.size(),
        [&](QList<T> &out, qsizetype from, qsizetype n) { entries.appendEntries(out, from, from + n); },
        [&](typename QList<T>::iterator first, qsizetype from, qsizetype n) {
            for (qsizetype j = 0; j < n; ++j)
                first[j] = entries.at(from + j);
        });
}

// The templates are defined in this source file, so a column of another entry type needs its own
// line here to link.
template class StampColumn<double>;
template class StampColumn<int>;
template class StampColumn<UniversalTimecode>;
