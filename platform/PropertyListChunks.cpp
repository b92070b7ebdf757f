/*
 * Sets up a shared thread pool and has runChunks() fault in the pages of a large buffer ahead of
 * the writes to it.
 */
#include "PropertyListChunks.h"

#include <QThread>

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace PropertyListChunks {

QThreadPool &pool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        // Between 1 and 15 threads: 8 ideal threads give 7, and a single one still gives 1.
        pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), 16) - 1));
        pool.setExpiryTimeout(10000);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

void populateForWriting(void *begin, void *end)
{
    static const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    constexpr qsizetype kPiece = 1024 * 1024;
    // Rounded inward to whole pages, so no page shared with a neighbouring buffer is touched; with
    // 4096-byte pages a begin of 5000 becomes 8192.
    const auto first = (quintptr(begin) + quintptr(page) - 1) / quintptr(page) * quintptr(page);
    const auto last = quintptr(end) / quintptr(page) * quintptr(page);
    if (last <= first || qsizetype(last - first) < 2 * kPiece)
        return;
    const int pieces = int((qsizetype(last - first) + kPiece - 1) / kPiece);
    runChunks(pieces, [&](int k) {
        const quintptr from = first + quintptr(k) * quintptr(kPiece);
        const quintptr to = std::min(last, from + quintptr(kPiece));
        // Only a hint: without it (an older kernel) the writes fault the pages in as usual.
        ::madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_POPULATE_WRITE);
    });
}

} // namespace PropertyListChunks
