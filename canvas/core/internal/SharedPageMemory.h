#pragma once
#include <QImage>
#include <QSize>

#include <map>
#include <memory>
#include <mutex>

// The memory the application shares with one PDF helper for its pages' pixels: a memory file
// sealed at its size (the helper cannot cut it short under this mapping), mapped read-only here
// and handed to the helper as its descriptor 3. Each page asked of the helper gets a part of its
// own (reserve()), which the helper fills; the page's image is then made over that part without a
// copy (imageAt()) and holds it until its last copy goes, so a page stays as it was while later
// pages are rendered, and the memory outlives its helper while an image of it is kept. Shared by
// the helper's PdfHelperProcess and the images made over it; reserved on the main thread, let go
// of on whichever thread drops an image's last copy.
class SharedPageMemory : public std::enable_shared_from_this<SharedPageMemory>
{
public:
    // Room for the pages a cache holds and the largest page a helper renders; only the parts
    // written take memory.
    static constexpr qint64 kSize = 1024ll * 1024 * 1024;
    // Parts let go of within this much of the start stay in memory for the next pages; beyond it,
    // their memory goes back to the system.
    static constexpr qint64 kKeptBytes = 64ll * 1024 * 1024;

    // Null (and one log line) when the system refuses a sealed memory file or its mapping.
    static std::shared_ptr<SharedPageMemory> create(qint64 size = kSize);
    ~SharedPageMemory();
    SharedPageMemory(const SharedPageMemory &) = delete;
    SharedPageMemory &operator=(const SharedPageMemory &) = delete;

    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    const uchar *data() const { return m_data; }

    // Reserves a part of `bytes` bytes (rounded up to whole memory pages) for one page: its offset,
    // the lowest free one, or -1 when no part that large is free.
    qint64 reserve(qint64 bytes);
    // Lets go of a part no image was made over (its page failed, or its helper ended).
    void release(qint64 offset);
    // The page the helper left in the part reserved at `offset`, as an image over it that holds
    // the part until its last copy goes (read-only: drawing on it draws on a copy). Null (and the
    // part let go of) when the rows would not fit in the part.
    QImage imageAt(qint64 offset, const QSize &size, qsizetype bytesPerLine, QImage::Format format);

    // Bytes reserved now (for tests).
    qint64 bytesReserved() const;

private:
    SharedPageMemory(int fd, const uchar *data, qint64 size) : m_fd(fd), m_data(data), m_size(size) {}

    int m_fd;
    const uchar *m_data;
    qint64 m_size;
    mutable std::mutex m_lock;
    std::map<qint64, qint64> m_parts; // reserved parts: offset -> bytes (whole memory pages)
};
