#include "SharedPageMemory.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kPage = 4096;

// The memory as the helper maps it, to write pages into.
struct HelperSide
{
    explicit HelperSide(const SharedPageMemory &memory) : size(memory.size())
    {
        data = static_cast<uchar *>(
            ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd(), 0));
    }
    ~HelperSide() { ::munmap(data, size_t(size)); }
    // A page of `size` pixels all of `colour` at `at`.
    void fill(qint64 at, QSize pixels, QRgb colour)
    {
        auto *p = reinterpret_cast<quint32 *>(data + at);
        for (qint64 i = 0; i < qint64(pixels.width()) * pixels.height(); ++i)
            p[i] = colour;
    }
    uchar *data;
    qint64 size;
};

// Bytes of the memory file that hold memory.
qint64 bytesHeld(const SharedPageMemory &memory)
{
    struct stat info
    {
    };
    ::fstat(memory.fd(), &info);
    return qint64(info.st_blocks) * 512;
}

} // namespace

TEST(SharedPageMemoryTest, EachPageHasAPartOfItsOwnThatItsImageHoldsUntilItsLastCopyGoes)
{
    std::shared_ptr<SharedPageMemory> memory = SharedPageMemory::create(8 * kPage);
    ASSERT_TRUE(memory);
    HelperSide helper(*memory);
    const QSize size(32, 40); // 5,120 bytes: two memory pages

    const qint64 first = memory->reserve(size.width() * 4 * size.height());
    const qint64 second = memory->reserve(size.width() * 4 * size.height());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2 * kPage);
    helper.fill(first, size, qRgb(200, 0, 0));
    QImage page = memory->imageAt(first, size, size.width() * 4, QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    helper.fill(second, size, qRgb(0, 0, 200)); // the next page, rendered while the first is shown
    EXPECT_EQ(page.pixel(31, 39), qRgb(200, 0, 0));

    // A page that failed lets go of its part, which the next page takes.
    memory->release(second);
    EXPECT_EQ(memory->reserve(kPage), second);
    EXPECT_EQ(memory->reserve(6 * kPage), -1) << "no free part that large";
    EXPECT_EQ(memory->reserve(9 * kPage), -1) << "larger than the memory";
    EXPECT_EQ(memory->reserve(kPage), 3 * kPage);
    memory->release(second);
    memory->release(3 * kPage);

    // Drawing on a page draws on a copy.
    QImage drawn = page;
    drawn.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(page.pixel(0, 0), qRgb(200, 0, 0));

    // The part is held while any copy of the image is, and the memory while any image over it is.
    QImage copy = page;
    page = QImage();
    EXPECT_EQ(memory->bytesReserved(), 2 * kPage);
    const std::weak_ptr<SharedPageMemory> gone = memory;
    memory.reset();
    EXPECT_FALSE(gone.expired());
    EXPECT_EQ(copy.pixel(5, 5), qRgb(200, 0, 0));
    copy = QImage();
    EXPECT_TRUE(gone.expired());
}

TEST(SharedPageMemoryTest, APageWhoseRowsWouldLeaveItsPartIsRefusedAndItsPartLetGo)
{
    std::shared_ptr<SharedPageMemory> memory = SharedPageMemory::create(4 * kPage);
    ASSERT_TRUE(memory);
    const qint64 at = memory->reserve(kPage);
    ASSERT_EQ(at, 0);
    struct Case
    {
        const char *name;
        QSize size;
        qsizetype bytesPerLine;
    };
    const Case refused[] = {
        {"more rows than the part holds", QSize(16, 65), 64},
        {"rows narrower than their pixels", QSize(16, 8), 60},
        {"no pixels", QSize(0, 8), 64},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(memory->imageAt(at, c.size, c.bytesPerLine, QImage::Format_RGB32).isNull());
        EXPECT_EQ(memory->bytesReserved(), 0);
        ASSERT_EQ(memory->reserve(kPage), at);
    }
    EXPECT_TRUE(memory->imageAt(2 * kPage, QSize(16, 8), 64, QImage::Format_RGB32).isNull())
        << "not reserved";
    EXPECT_FALSE(memory->imageAt(at, QSize(16, 64), 64, QImage::Format_RGB32).isNull());
}

TEST(SharedPageMemoryTest, PartsBeyondTheKeptStartGiveTheirMemoryBackWhenLetGo)
{
    const qint64 beyond = 4 * 1024 * 1024;
    std::shared_ptr<SharedPageMemory> memory =
        SharedPageMemory::create(SharedPageMemory::kKeptBytes + beyond);
    ASSERT_TRUE(memory);
    HelperSide helper(*memory);
    ASSERT_EQ(memory->reserve(SharedPageMemory::kKeptBytes), 0);
    const qint64 far = memory->reserve(beyond);
    ASSERT_EQ(far, SharedPageMemory::kKeptBytes);
    std::memset(helper.data, 1, 64 * kPage);
    std::memset(helper.data + far, 1, size_t(beyond));
    const qint64 written = bytesHeld(*memory);
    EXPECT_GE(written, beyond + 64 * kPage);

    memory->release(far);
    EXPECT_LE(bytesHeld(*memory), written - beyond);
    memory->release(0);
    EXPECT_GE(bytesHeld(*memory), 64 * kPage) << "the start stays for the next pages";
}
