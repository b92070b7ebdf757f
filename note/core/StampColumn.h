#pragma once
#include <QList>

#include <initializer_list>
#include <iterator>

#include "UniversalTimecode.h"

// One array of the per-character stamps (see CharacterStamps). While every entry holds the same
// value it is stored as that value and a count: a note opened from text that carried no stamps,
// or that was stamped by one paste, costs nothing per character. The first entry set to a
// different value turns it into a plain array, which it stays (a later fill or clear makes it a
// single value again). Reading an entry costs the same in both forms.
//
// A plain array keeps a gap of unused entries where it was last edited: a key typed into the middle
// of a long note fills the gap instead of moving every entry after it, and only an edit elsewhere
// moves the gap there (the entries between the two places).
//
// A plain value: copies share the array until one of them changes (an undo record holding a slice
// costs nothing until the note changes). Main thread, like the stamps it belongs to.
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

    StampColumn() = default;
    // `count` entries of `value`.
    StampColumn(qsizetype count, const T &value) : m_value(value), m_count(count < 0 ? 0 : count) {}
    // Takes the list as it is (sharing it); see compacted() for a list that may be all one value.
    StampColumn(const QList<T> &list) : m_list(list), m_dense(true) {} // NOLINT: lists convert freely
    StampColumn(std::initializer_list<T> values) : StampColumn(QList<T>(values)) {}

    // The list as a single value when all its entries are the same, else as it is.
    static StampColumn compacted(const QList<T> &list);
    // Whether two entries are stored alike (see above): writing either gives the same bytes.
    static bool sameEntry(const T &a, const T &b) { return sameStampEntry(a, b); }

    qsizetype size() const { return m_dense ? m_list.size() - m_gapSize : m_count; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    // Whether the column is stored as one value and a count.
    bool isUniform() const { return !m_dense; }
    // The plain array's entries, or null while the column is a single value or its array has a
    // gap (see forEachRun).
    const T *denseData() const { return m_dense && m_gapSize == 0 ? m_list.constData() : nullptr; }
    // Calls f(const T *entries, qsizetype count, qsizetype index of the first) on the plain array's
    // entries in order: once, or twice around a gap. Not called for a single-valued column.
    template <typename F> void forEachRun(F f) const
    {
        if (!m_dense)
            return;
        const T *data = m_list.constData();
        if (m_gapAt > 0)
            f(data, m_gapAt, qsizetype(0));
        if (size() > m_gapAt)
            f(data + m_gapAt + m_gapSize, size() - m_gapAt, m_gapAt);
    }

    const T &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < size());
        return m_dense ? m_list.at(stored(i)) : m_value;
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
    // Calls f(T &) on every entry (once on the value of a single-valued column; the unused entries
    // of the gap may be passed too).
    template <typename F> void transform(F f)
    {
        if (!m_dense) {
            f(m_value);
            return;
        }
        for (T &v : m_list)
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
    // Room for `capacity` entries once the column is a plain array; appending to a single-valued
    // column that turns into an array reserves that much.
    void reserve(qsizetype capacity);

    // Replaces `length` entries at `position` by `count` entries of `value`, moving the tail once.
    void splice(qsizetype position, qsizetype length, qsizetype count, const T &value);
    // Replaces `length` entries at `position` by the entries of `with`.
    void splice(qsizetype position, qsizetype length, const StampColumn &with);

    friend bool operator==(const StampColumn &a, const StampColumn &b)
    {
        if (a.size() != b.size())
            return false;
        if (!a.m_dense && !b.m_dense)
            return a.m_count == 0 || a.m_value == b.m_value;
        if (a.m_dense && b.m_dense && a.m_gapSize == 0 && b.m_gapSize == 0)
            return a.m_list == b.m_list;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!(a.at(i) == b.at(i)))
                return false;
        }
        return true;
    }

private:
    // Turns a single-valued column into a plain array with room for at least `capacity` entries.
    void makeDense(qsizetype capacity);
    // The index in m_list of entry i.
    qsizetype stored(qsizetype i) const { return i < m_gapAt ? i : i + m_gapSize; }
    // The gap moved to before entry `position` / taken out of the array.
    void moveGapTo(qsizetype position);
    void closeGap();
    // The plain array's entries [from, to) appended to `out`.
    void appendEntries(QList<T> &out, qsizetype from, qsizetype to) const;
    // Replaces `length` entries at `position` by `count` that `append(list)` adds at the end of a
    // list and `write(first, n)` writes over n entries from `first`.
    template <typename Append, typename Write>
    void spliceDense(qsizetype position, qsizetype length, qsizetype count, Append append, Write write);

    QList<T> m_list;         // the entries when m_dense, with the gap's at m_gapAt
    qsizetype m_gapAt = 0;   // the gap's place: the number of entries before it
    qsizetype m_gapSize = 0; // unused entries of m_list at m_gapAt
    T m_value{};             // every entry's value when !m_dense
    qsizetype m_count = 0;   // the number of entries when !m_dense
    qsizetype m_reserve = 0; // capacity wanted when the column becomes a plain array
    bool m_dense = false;
};

extern template class StampColumn<double>;
extern template class StampColumn<int>;
extern template class StampColumn<UniversalTimecode>;
