#pragma once
#include <QList>

#include <atomic>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "UniversalTimecode.h"

// One array of the per-character stamps (see CharacterStamps). While every entry holds the same
// value it is stored as that value and a count: a note opened from text that carried no stamps,
// or that was stamped by one paste, costs nothing per character. The first entry set to a
// different value turns it into a plain array, which it stays (a later fill or clear makes it a
// single value again).
//
// A plain array is kept in blocks of a few thousand entries: a key typed anywhere in a long note
// moves the entries of its block only, and a column copied (a save's snapshot taken while a take
// runs, an undo record) shares the blocks, so that the next change copies the one block it writes,
// never the whole array. Reading an entry finds its block (at once when reading on from the entry
// read before).
//
// A plain value: copies share their storage until one of them changes. Like a Qt container, one
// column may be read from several threads at once; changed from one.
//
// Entries are "the same" when their stored forms are: doubles compare bit for bit (so that 0 and
// -0 are written back as they were read), universal records field by field.
bool sameStampEntry(double a, double b);
bool sameStampEntry(int a, int b);
bool sameStampEntry(const UniversalTimecode &a, const UniversalTimecode &b);

template <typename T> class StampColumn
{
public:
    using value_type = T;
    using size_type = qsizetype;

    // Reads entries by index; stays valid while the column is not changed.
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const_iterator(const StampColumn *column, qsizetype index) : m_column(column), m_index(index) {}
        const T &operator*() const { return m_column->at(m_index); }
        const T *operator->() const { return &m_column->at(m_index); }
        const T &operator[](qsizetype n) const { return m_column->at(m_index + n); }
        const_iterator &operator++() { return ++m_index, *this; }
        const_iterator operator++(int) { return {m_column, m_index++}; }
        const_iterator &operator--() { return --m_index, *this; }
        const_iterator operator--(int) { return {m_column, m_index--}; }
        const_iterator &operator+=(qsizetype n) { return m_index += n, *this; }
        const_iterator &operator-=(qsizetype n) { return m_index -= n, *this; }
        friend const_iterator operator+(const_iterator it, qsizetype n) { return it += n; }
        friend const_iterator operator+(qsizetype n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, qsizetype n) { return it -= n; }
        friend qsizetype operator-(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index - b.m_index;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index <=> b.m_index;
        }

    private:
        const StampColumn *m_column = nullptr;
        qsizetype m_index = 0;
    };
    using iterator = const_iterator;

    // Entries a block of a plain array is cut to; a block grows to twice this before it is split,
    // and one that shrinks below a quarter of it is joined to a neighbour.
    static constexpr qsizetype BlockEntries = 4096;

    StampColumn() = default;
    // `count` entries of `value`.
    StampColumn(qsizetype count, const T &value) : m_value(value), m_count(count < 0 ? 0 : count) {}
    // Takes the list as it is (sharing it when it fits in a block); see compacted() for a list that
    // may be all one value.
    StampColumn(const QList<T> &list); // NOLINT: lists convert freely
    StampColumn(std::initializer_list<T> values) : StampColumn(QList<T>(values)) {}
    StampColumn(const StampColumn &other);
    StampColumn(StampColumn &&other) noexcept;
    StampColumn &operator=(const StampColumn &other);
    StampColumn &operator=(StampColumn &&other) noexcept;
    ~StampColumn() = default;

    // The list as a single value when all its entries are the same, else as it is.
    static StampColumn compacted(const QList<T> &list);
    // Whether two entries are stored alike (see above): writing either gives the same bytes.
    static bool sameEntry(const T &a, const T &b) { return sameStampEntry(a, b); }

    qsizetype size() const { return m_dense ? m_size : m_count; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    // Whether the column is stored as one value and a count.
    bool isUniform() const { return !m_dense; }
    // The plain array's entries when they lie in one block, else null (see forEachRun); null while
    // the column is a single value.
    const T *denseData() const
    {
        return m_dense && m_blocks.size() == 1 ? m_blocks.constFirst().constData() : nullptr;
    }
    // Calls f(const T *entries, qsizetype count, qsizetype index of the first) on the plain array's
    // entries in order, a block at a time. Not called for a single-valued column.
    template <typename F> void forEachRun(F f) const
    {
        if (!m_dense)
            return;
        for (qsizetype k = 0; k < m_blocks.size(); ++k)
            f(m_blocks.at(k).constData(), m_blocks.at(k).size(), m_starts.at(k));
    }

    const T &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < size());
        if (!m_dense)
            return m_value;
        const qsizetype k = blockOf(i);
        return m_blocks.at(k).at(i - m_starts.at(k));
    }
    const T &operator[](qsizetype i) const { return at(i); }
    T value(qsizetype i, const T &fallback = T()) const { return i >= 0 && i < size() ? at(i) : fallback; }
    const T &first() const { return at(0); }
    const T &last() const { return at(size() - 1); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Entries [position, position + length); length -1 = to the end. Out-of-range parts are cut
    // off, as QList::mid does.
    StampColumn mid(qsizetype position, qsizetype length = -1) const;
    QList<T> toList() const;

    // Sets one entry; a single-valued column stays one while `value` is the same as its value.
    void set(qsizetype i, const T &value);
    // Changes one entry through f(T &).
    template <typename F> void update(qsizetype i, F f)
    {
        T v = at(i);
        f(v);
        set(i, v);
    }
    // Calls f(T &) on every entry (once on the value of a single-valued column).
    template <typename F> void transform(F f)
    {
        if (!m_dense) {
            f(m_value);
            return;
        }
        for (QList<T> &block : m_blocks)
            for (T &v : block)
                f(v);
    }
    // Every entry becomes `value`; the column is then stored as that value.
    void fill(const T &value) { *this = StampColumn(size(), value); }
    void clear() { *this = StampColumn(); }
    void append(const T &value);
    StampColumn &operator<<(const T &value) { return append(value), *this; }
    StampColumn &operator+=(const StampColumn &other);
    void insert(qsizetype position, qsizetype count, const T &value) { splice(position, 0, count, value); }
    void remove(qsizetype position, qsizetype length);
    void removeLast() { remove(size() - 1, 1); }
    // Shortens, or grows with default entries.
    void resize(qsizetype size);
    // Gives the column a list of its blocks of its own, the blocks themselves still shared with
    // its copies. A thread that keeps a copy of a long column (a save's snapshot) calls it on that
    // copy, so that the column it was copied from changes without copying the list: that copy
    // counts a reference to every block, which the first change after a fork of the process pays
    // for in faults, one a block.
    void ownBlockList()
    {
        m_blocks.detach();
        m_starts.detach();
    }
    // The number of entries the column is expected to grow to: a single-valued column that turns
    // into an array makes room for that many in its blocks.
    void reserve(qsizetype capacity);

    // Replaces `length` entries at `position` by `count` entries of `value`.
    void splice(qsizetype position, qsizetype length, qsizetype count, const T &value);
    // Replaces `length` entries at `position` by the entries of `with`.
    void splice(qsizetype position, qsizetype length, const StampColumn &with);

    friend bool operator==(const StampColumn &a, const StampColumn &b)
    {
        if (a.size() != b.size())
            return false;
        if (!a.m_dense && !b.m_dense)
            return a.m_count == 0 || a.m_value == b.m_value;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!(a.at(i) == b.at(i)))
                return false;
        }
        return true;
    }

private:
    // Turns a single-valued column into a plain array.
    void makeDense();
    // The block holding entry i (0 <= i < size()).
    qsizetype blockOf(qsizetype i) const;
    // The block and offset where entry `position` lies, or would be appended (position == size()).
    std::pair<qsizetype, qsizetype> place(qsizetype position);
    // m_starts and m_size again, from block `from` on.
    void renumberFrom(qsizetype from);
    // Entries [from, to) appended to `out`.
    void appendEntries(QList<T> &out, qsizetype from, qsizetype to) const;
    // Removes `length` entries at `position` from the plain array, blocks left empty included.
    void removeDense(qsizetype position, qsizetype length);
    // Inserts `count` entries at `position` of the plain array that `append(list, from, n)` adds at
    // the end of a list (entries [from, from + n) of the run) and `write(first, from, n)` writes
    // over n entries from `first`.
    template <typename Append, typename Write>
    void insertDense(qsizetype position, qsizetype count, Append append, Write write);
    // Splits block k when it grew past two blocks' worth, joins it to a neighbour when it shrank
    // below a quarter of one; then renumbers from the first block changed.
    void rebalance(qsizetype k);
    // Replaces `length` entries at `position` by `count` that `append(list, from, n)` adds at the
    // end of a list and `write(first, from, n)` writes over n entries from `first`.
    template <typename Append, typename Write>
    void spliceDense(qsizetype position, qsizetype length, qsizetype count, Append append, Write write);

    QList<QList<T>> m_blocks;                 // the entries when m_dense, none of the blocks empty
    QList<qsizetype> m_starts;                // the index of each block's first entry
    qsizetype m_size = 0;                     // the number of entries when m_dense
    mutable std::atomic<qsizetype> m_hint{0}; // the block of the entry read last
    T m_value{};                              // every entry's value when !m_dense
    qsizetype m_count = 0;                    // the number of entries when !m_dense
    qsizetype m_reserve = 0;                  // entries expected when the column becomes a plain array
    bool m_dense = false;
};

extern template class StampColumn<double>;
extern template class StampColumn<int>;
extern template class StampColumn<UniversalTimecode>;
