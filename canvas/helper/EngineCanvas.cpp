// The engine's render makes a page image of its own for every page and clears it to transparent
// before it draws (renderOnto() has it draw on white memory of the caller's instead, the page's
// place in the memory shared with the application): a pass over the whole page (megabytes, through memory, as
// a page is larger than the caches) that cost the helper a tenth of a page's time. While
// EngineCanvas::render() renders, the engine library's calls that make and clear that image are taken here in
// place of the image library's: the image is made over the canvas, which is clear already, and clearing it is
// left out; the helper, which reads every pixel anyway to lay the page on white, clears again only what the
// engine drew. Defined in the helper program, these two functions take the engine library's calls in place of
// the image library's; a call from anywhere else, or for another image, goes on to the image library as it
// came. An engine that makes or clears its image some other way draws on an image of its own, as before.
#include "EngineCanvas.h"

#include "EngineCalls.h"

#include <QPdfDocument>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The canvas of the render under way: the image the engine makes next goes there.
struct Target
{
    uchar *pixels = nullptr;
    QSize size;
    bool made = false;
};
Target target;

template <typename Function> Function imageLibrary(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// QImage::QImage(const QSize &, QImage::Format) and QImage::fill(Qt::GlobalColor), by their
// linkage names.
extern "C" void tonequillEngineMakesImage(QImage *image, const QSize &size,
                                          QImage::Format format) __asm__("_ZN6QImageC1ERK5QSizeNS_6FormatE");
extern "C" void
tonequillEngineClearsImage(QImage *image,
                           Qt::GlobalColor color) __asm__("_ZN6QImage4fillEN2Qt11GlobalColorE");

extern "C" void tonequillEngineMakesImage(QImage *image, const QSize &size, QImage::Format format)
{
    if (target.pixels && !target.made && size == target.size && format == QImage::Format_ARGB32 &&
        calledFromEngine(__builtin_return_address(0))) {
        target.made = true;
        new (image) QImage(target.pixels, size.width(), size.height(), qsizetype(size.width()) * 4, format);
        return;
    }
    static const auto make =
        imageLibrary<void (*)(QImage *, const QSize &, QImage::Format)>("_ZN6QImageC1ERK5QSizeNS_6FormatE");
    make(image, size, format);
}

extern "C" void tonequillEngineClearsImage(QImage *image, Qt::GlobalColor color)
{
    if (target.made && color == Qt::transparent && image->constBits() == target.pixels &&
        calledFromEngine(__builtin_return_address(0)))
        return; // clear already
    static const auto fill =
        imageLibrary<void (*)(QImage *, Qt::GlobalColor)>("_ZN6QImage4fillEN2Qt11GlobalColorE");
    fill(image, color);
}

void EngineCanvas::Unmap::operator()(quint32 *p) const
{
    if (p)
        ::munmap(p, bytes);
}

std::unique_ptr<quint32, EngineCanvas::Unmap> EngineCanvas::allocate(const QSize &size)
{
    constexpr size_t kHugePage = 2u * 1024 * 1024;
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    if (bytes == 0)
        return {};
    // A huge page's alignment: one more huge page mapped, and what lies before the aligned start
    // and after the end given back.
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *mapped =
        ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at)
        ::munmap(mapped, aligned - at);
    if (const size_t after = at + length + kHugePage - (aligned + length))
        ::munmap(reinterpret_cast<void *>(aligned + length), after);
    ::madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
    return std::unique_ptr<quint32, Unmap>(reinterpret_cast<quint32 *>(aligned), Unmap{length});
}

QImage EngineCanvas::render(QPdfDocument &document, int page, const QSize &size)
{
    if (size != m_size || !m_pixels) {
        m_pixels.reset();
        m_pixels = allocate(size);
        m_size = m_pixels ? size : QSize();
    }
    if (!m_pixels)
        return document.render(page, size);
    target = {reinterpret_cast<uchar *>(m_pixels.get()), size, false};
    const QImage rendered = document.render(page, size);
    const bool made = target.made;
    target = {};
    // Drawn on the canvas but not handed back (the page failed): cleared for the next one.
    if (made && !holds(rendered))
        clearAll();
    return rendered;
}

bool EngineCanvas::renderOnto(QPdfDocument &document, int page, const QSize &size, uchar *pixels,
                              QImage *elsewhere)
{
    target = {pixels, size, false};
    const QImage rendered = document.render(page, size);
    const bool made = target.made;
    target = {};
    if (made && !rendered.isNull() && rendered.constBits() == pixels)
        return true;
    *elsewhere = rendered;
    return false;
}

void EngineCanvas::clearAll()
{
    if (m_pixels)
        std::memset(m_pixels.get(), 0, size_t(m_size.width()) * size_t(m_size.height()) * 4);
}

void EngineCanvas::pageDone()
{
    constexpr qint64 kKeptBytes = 64ll * 1024 * 1024;
    if (qint64(m_size.width()) * m_size.height() * 4 > kKeptBytes) {
        m_pixels.reset();
        m_size = QSize();
    }
}
