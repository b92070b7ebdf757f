#include "StampColumn.h"

#include <QList>
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

namespace {

// Entries compared bit for bit, so that 0 and -0 count as different.
::testing::AssertionResult sameEntries(const StampColumn<double> &column, const QList<double> &model)
{
    if (column.size() != model.size())
        return ::testing::AssertionFailure() << "size " << column.size() << " instead of " << model.size();
    qsizetype i = 0;
    for (double v : column) {
        if (std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(model.at(i)) ||
            std::bit_cast<std::uint64_t>(column.at(i)) != std::bit_cast<std::uint64_t>(v))
            return ::testing::AssertionFailure()
                   << "entry " << i << " is " << v << " instead of " << model.at(i);
        ++i;
    }
    return ::testing::AssertionSuccess();
}

// The column and a plain list side by side through random operations; sizes and runs `scale`
// times as long as a short column's.
void behavesLikeAPlainList(qsizetype scale)
{
    // Few values, so that runs of one value are common; 0 and -0 must stay apart.
    const double values[] = {-1.0, 0.0, -0.0, 7.5};
    std::uint32_t x = 2024;
    auto next = [&x](std::uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return n == 0 ? 0u : (x >> 8) % n;
    };
    auto anyValue = [&] { return values[next(4)]; };
    auto anyRun = [&](qsizetype count) {
        // One value throughout half of the time, else mixed.
        QList<double> run;
        const bool one = next(2) == 0;
        const double v = anyValue();
        for (qsizetype i = 0; i < count; ++i)
            run.append(one ? v : anyValue());
        return run;
    };

    for (int round = 0; round < (scale == 1 ? 40 : 8); ++round) {
        QList<double> model(qsizetype(next(60)) * scale, anyValue());
        StampColumn<double> column(model.size(), model.isEmpty() ? 0.0 : model.first());
        for (int step = 0; step < 60; ++step) {
            const qsizetype n = model.size();
            const qsizetype at = qsizetype(next(std::uint32_t(n + 1)));
            const qsizetype length = qsizetype(next(std::uint32_t(n - at + 1)));
            const StampColumn<double> before = column;
            const QList<double> modelBefore = model;
            const std::uint32_t op = next(9);
            SCOPED_TRACE(::testing::Message() << "round " << round << " step " << step << " op " << op);
            switch (op) {
            case 0: { // a run of one value over a range
                const qsizetype count = qsizetype(next(6)) * scale + qsizetype(next(3));
                const double v = anyValue();
                column.splice(at, length, count, v);
                model.remove(at, length);
                model.insert(at, count, v);
                break;
            }
            case 1: { // a slice over a range, stored either way
                const QList<double> run = anyRun(qsizetype(next(6)) * scale + qsizetype(next(3)));
                column.splice(at, length,
                              next(2) ? StampColumn<double>::compacted(run) : StampColumn<double>(run));
                model.remove(at, length);
                for (qsizetype i = 0; i < run.size(); ++i)
                    model.insert(at + i, run.at(i));
                break;
            }
            case 2:
                column.remove(at, length);
                model.remove(at, length);
                break;
            case 3:
                if (n > 0) {
                    const double v = anyValue();
                    column.set(at == n ? n - 1 : at, v);
                    model[at == n ? n - 1 : at] = v;
                }
                break;
            case 4: {
                const double v = anyValue();
                column.append(v);
                model.append(v);
                break;
            }
            case 5: { // mid, and a slice appended as undo joins them
                EXPECT_TRUE(sameEntries(column.mid(at, length), model.mid(at, length)));
                const StampColumn<double> tail = column.mid(at);
                column += tail;
                model += model.mid(at);
                break;
            }
            case 6: {
                const qsizetype size = qsizetype(next(std::uint32_t(n + 4 * scale)));
                column.resize(size);
                model.resize(size);
                break;
            }
            case 7: {
                const double v = anyValue();
                column.fill(v);
                model.fill(v);
                break;
            }
            default: {
                QList<double> shifted = model;
                column.transform([](double &t) { t = t < 0 ? t : t + 1; });
                for (double &t : shifted)
                    t = t < 0 ? t : t + 1;
                model = shifted;
                break;
            }
            }
            ASSERT_TRUE(sameEntries(column, model));
            ASSERT_TRUE(sameEntries(before, modelBefore)) << "a copy changed with the column";
        }
    }
}

} // namespace

// Every operation, applied to a column and to a plain list side by side from a column of one
// value, leaves the same entries: the two storage forms never show through. Short columns, and
// columns of several blocks edited by runs that cross, split and join blocks.
TEST(StampColumnTest, BehavesLikeAPlainListUnderEveryOperation)
{
    for (const qsizetype scale : {qsizetype(1), StampColumn<double>::BlockEntries / 4})
        behavesLikeAPlainList(scale);
}

// Typing, deleting and replacing at a caret that mostly moves by a unit and sometimes jumps, over
// several blocks, with the array held by no other column and, now and then, copied (the copy keeps
// its entries while the column goes on).
TEST(StampColumnTest, EditsAtAMovingCaretKeepEveryEntry)
{
    // Equal-length replacements next to the key typed after entry 10: ending where it starts, one
    // past it, starting there, and around it.
    for (const auto &[from, length] : {std::pair{6, 5}, {6, 6}, {11, 3}, {10, 2}, {0, 21}}) {
        SCOPED_TRACE(::testing::Message() << "replacing " << length << " at " << from);
        QList<double> model;
        for (int i = 0; i < 20; ++i)
            model.append(i);
        StampColumn<double> column(model);
        column.set(0, 0.0);
        column.splice(10, 0, 1, 99.0);
        model.insert(10, 99.0);
        column.splice(from, length, length, -2.0);
        for (int i = from; i < from + length; ++i)
            model[i] = -2.0;
        EXPECT_TRUE(sameEntries(column, model));
    }

    std::uint32_t x = 7;
    auto next = [&x](std::uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return n == 0 ? 0u : (x >> 8) % n;
    };
    QList<double> model;
    for (int i = 0; i < 30000; ++i)
        model.append(i * 0.5);
    StampColumn<double> column(model);
    column.set(0, 0.0); // its own array, no longer shared with the model
    qsizetype caret = 1500;
    double typed = 10000;
    std::optional<std::pair<StampColumn<double>, QList<double>>> copy;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const qsizetype n = model.size();
        switch (next(12)) {
        case 0: // a jump, mostly to a few words away
            caret = next(4) == 0 ? qsizetype(next(std::uint32_t(n + 1)))
                                 : std::clamp<qsizetype>(caret + next(81) - 40, 0, n);
            break;
        case 1: // a backspace
            if (caret > 0) {
                column.remove(caret - 1, 1);
                model.remove(--caret, 1);
            }
            break;
        case 2: { // a word typed over a selection
            const qsizetype length = std::min<qsizetype>(n - caret, next(8));
            const qsizetype count = next(12);
            column.splice(caret, length, count, typed);
            model.remove(caret, length);
            model.insert(caret, count, typed++);
            caret += count;
            break;
        }
        case 3: // a bold selection written in place
            if (caret < n) {
                const qsizetype length = std::min<qsizetype>(n - caret, next(40) + 1);
                column.splice(caret, length, length, -2.0);
                for (qsizetype i = caret; i < caret + length; ++i)
                    model[i] = -2.0;
            }
            break;
        case 4:
            if (copy) {
                ASSERT_TRUE(sameEntries(copy->first, copy->second)) << "a copy changed with the column";
                copy.reset();
            } else if (next(4) == 0) {
                copy.emplace(column, model);
            }
            break;
        case 5: {
            const double v = typed++;
            column.append(v);
            model.append(v);
            break;
        }
        default: // a key
            column.splice(caret, 0, 1, typed);
            model.insert(caret++, typed++);
            break;
        }
        caret = std::min(caret, model.size());
        ASSERT_EQ(column.size(), model.size());
        if (step % 50 == 0 || step > 3950) {
            ASSERT_TRUE(sameEntries(column, model));
        }
    }
    EXPECT_TRUE(sameEntries(column.mid(100, 900), model.mid(100, 900)));
    EXPECT_EQ(column, StampColumn<double>(model));
    EXPECT_EQ(column.toList(), model);
}

// A key typed into a long column, or an entry changed while a copy of it is kept (a save's snapshot,
// an undo record), moves or copies the entries of one block: the others stay where they are, so
// neither costs the whole array.
TEST(StampColumnTest, AKeyOrAChangeOfACopiedColumnLeavesTheOtherBlocksInPlace)
{
    constexpr qsizetype n = 1000000;
    QList<double> list(n);
    for (qsizetype i = 0; i < n; ++i)
        list[i] = double(i);
    StampColumn<double> column(list);
    const double *first = &column.at(0);
    const double *last = &column.at(n - 1);
    column.splice(n / 2, 0, 1, -1.0); // the first key into a column just read
    EXPECT_EQ(&column.at(0), first);
    EXPECT_EQ(&column.at(n), last);

    const StampColumn<double> kept = column;
    column.set(n / 4, -2.0);
    column.splice(n / 4, 0, 1, -3.0);
    EXPECT_EQ(&column.at(0), first) << "shared with the copy still";
    EXPECT_EQ(&column.at(n + 1), last);
    EXPECT_EQ(kept.at(n / 4), double(n / 4)) << "the copy keeps its entries";
    EXPECT_EQ(kept.size(), n + 1);
    EXPECT_EQ(column.at(n / 4), -3.0);
    EXPECT_EQ(column.at(n / 4 + 1), -2.0);
}

// What keeps a note that came without stamps small: the column stays one value through every edit
// that writes that value, and becomes an array only when an entry differs.
TEST(StampColumnTest, StaysOneValueUntilAnEntryDiffers)
{
    StampColumn<double> c(1'000'000, -1.0);
    c.splice(500, 10, 20, -1.0); // typing with no recording running
    c.set(7, -1.0);
    c.remove(0, 10);
    c.append(-1.0);
    c += StampColumn<double>(5, -1.0);
    EXPECT_TRUE(c.isUniform());
    EXPECT_EQ(c.size(), 1'000'006);
    EXPECT_TRUE(c.mid(100, 1000).isUniform()) << "an undo record of such text costs nothing";

    c.splice(0, c.size(), 3, 4.0); // everything replaced
    EXPECT_TRUE(c.isUniform());
    EXPECT_EQ(c, (QList<double>{4.0, 4.0, 4.0}));

    c.set(1, 5.0);
    EXPECT_FALSE(c.isUniform());
    EXPECT_EQ(c, (QList<double>{4.0, 5.0, 4.0}));
    c.fill(-1.0);
    EXPECT_TRUE(c.isUniform());

    EXPECT_TRUE(StampColumn<double>::compacted({2.0, 2.0, 2.0}).isUniform());
    EXPECT_FALSE(StampColumn<double>::compacted({0.0, -0.0}).isUniform()) << "0 and -0 are written apart";
}
