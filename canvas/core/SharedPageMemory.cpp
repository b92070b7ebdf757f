#include "SharedPageMemory.h"

#include "CanvasLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

qint64 memoryPage()
{
    static const qint64 bytes = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? qint64(page) : qint64(4096);
    }();
    return bytes;
}

// What an image over a part holds: the memory, and which part to let go of when it goes.
struct Holder
{
    std::shared_ptr<SharedPageMemory> memory;
    qint64 offset;
};

void letGo(void *info)
{
    auto *holder = static_cast<Holder *>(info);
    holder->memory->release(holder->offset);
    delete holder;
}

} // namespace

std::shared_ptr<SharedPageMemory> SharedPageMemory::create(qint64 size)
{
    const int fd = ::memfd_create("tonequill-pages", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        qCDebug(lcCanvas) << "no shared memory for PDF pages:" << std::strerror(errno);
        return {};
    }
    void *data = MAP_FAILED;
    if (::ftruncate(fd, size) == 0 &&
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        data = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        qCDebug(lcCanvas) << "no shared memory for PDF pages:" << std::strerror(errno);
        ::close(fd);
        return {};
    }
    return std::shared_ptr<SharedPageMemory>(
        new SharedPageMemory(fd, static_cast<const uchar *>(data), size));
}

SharedPageMemory::~SharedPageMemory()
{
    ::munmap(const_cast<uchar *>(m_data), size_t(m_size));
    ::close(m_fd);
}

qint64 SharedPageMemory::reserve(qint64 bytes)
{
    const qint64 page = memoryPage();
    if (bytes <= 0 || bytes > m_size)
        return -1;
    bytes = (bytes + page - 1) / page * page;
    const std::lock_guard lock(m_lock);
    // The lowest gap that is large enough: pages read one after another reuse the same few parts,
    // which stay in memory.
    qint64 free = 0;
    for (const auto &[offset, length] : m_parts) {
        if (offset - free >= bytes)
            break;
        free = offset + length;
    }
    if (m_size - free < bytes)
        return -1;
    m_parts.emplace(free, bytes);
    return free;
}

void SharedPageMemory::release(qint64 offset)
{
    qint64 end = 0;
    {
        const std::lock_guard lock(m_lock);
        const auto it = m_parts.find(offset);
        if (it == m_parts.end())
            return;
        end = offset + it->second;
        m_parts.erase(it);
    }
    // A large cache's pages, beyond the parts that the pages being read keep reusing: their memory
    // goes back (read as zeros if written again).
    const qint64 from = std::max(offset, kKeptBytes);
    if (end > from)
        ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, end - from);
}

QImage SharedPageMemory::imageAt(qint64 offset, const QSize &size, qsizetype bytesPerLine,
                                 QImage::Format format)
{
    bool fits = false;
    {
        const std::lock_guard lock(m_lock);
        const auto it = m_parts.find(offset);
        fits = it != m_parts.end() && size.width() > 0 && size.height() > 0 &&
               bytesPerLine >= qsizetype(size.width()) * 4 &&
               qint64(bytesPerLine) * size.height() <= it->second;
    }
    if (!fits) {
        release(offset);
        return {};
    }
    auto *holder = new Holder{shared_from_this(), offset};
    QImage image(m_data + offset, size.width(), size.height(), bytesPerLine, format, letGo, holder);
    if (image.isNull())
        letGo(holder); // not taken by the image
    return image;
}

qint64 SharedPageMemory::bytesReserved() const
{
    const std::lock_guard lock(m_lock);
    qint64 bytes = 0;
    for (const auto &part : m_parts)
        bytes += part.second;
    return bytes;
}
