#pragma once
#include <QList>
#include <QThreadPool>

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Work of one reading spread over the cores: long arrays read in pieces side by side, and the
// pages of long lists faulted in together. Any thread.
namespace PropertyListChunks {

// The readers' own workers for long arrays: never busy with anything else, so a chunk handed to
// them starts at once. Bounded by the cores; the reading thread is one of the readers.
QThreadPool &pool();

// Runs work(k) for every k in [0, count) on the calling thread and the pool's workers, and returns
// when all have run. Each k goes to whichever thread is free first, so the call finishes even when
// no worker starts; a worker that starts late finds nothing left and touches nothing of the call's.
template <typename Work> void runChunks(int count, const Work &work)
{
    struct Shared
    {
        std::atomic<int> next{0};
        std::atomic<int> left{0};
        int count = 0;
        const Work *work = nullptr;
        std::mutex mutex;
        std::condition_variable done;
    };
    const auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->left = count;
    shared->work = &work;
    const auto drain = [](Shared &s) {
        for (;;) {
            const int k = s.next.fetch_add(1);
            if (k >= s.count)
                return;
            (*s.work)(k);
            if (s.left.fetch_sub(1) == 1) {
                const std::lock_guard<std::mutex> lock(s.mutex);
                s.done.notify_all();
            }
        }
    };
    QThreadPool &workers = pool();
    const int helpers = std::min(count - 1, workers.maxThreadCount());
    for (int i = 0; i < helpers; ++i)
        workers.start([shared, drain] { drain(*shared); });
    drain(*shared);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->left.load() == 0; });
}

// Faults in the pages of [begin, end), a buffer about to be written, on the calling thread and the
// pool's workers together: fresh pages cost most of what writing a long list into them costs, and
// one thread alone would take them one at a time.
void populateForWriting(void *begin, void *end);

// Appends `parts` to `into` in order, each emptied: one allocation of the whole, its pages faulted
// in side by side, then one copy of each part.
template <typename T> void appendParts(QList<T> &into, std::vector<QList<T>> &parts)
{
    qsizetype total = into.size();
    for (const QList<T> &part : parts)
        total += part.size();
    if (total > into.capacity())
        into.reserve(total);
    populateForWriting(into.data() + into.size(), into.data() + total);
    for (QList<T> &part : parts)
        into.append(std::exchange(part, QList<T>()));
    parts.clear();
}

} // namespace PropertyListChunks
