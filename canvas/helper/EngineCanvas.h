#pragma once
#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>

class QPdfDocument;

// The page the engine draws on, kept clear (every pixel 0: transparent) between pages, so that
// the engine's render need not clear a page image of its own first (EngineCanvas.cpp). Whoever
// reads a page drawn here clears what the engine drew before the next page (the helper does so as
// it lays the page on white), or all of it (clearAll()). Single-threaded: the helper's loop.
class EngineCanvas
{
public:
    // `page` of `document` at `size` as QPdfDocument::render renders it; drawn on this canvas when
    // the engine makes its image here (holds() then says so), else on the engine's own image.
    QImage render(QPdfDocument &document, int page, const QSize &size);
    // `page` drawn by the engine straight onto `pixels` (`size`, rows of size.width() pixels), over
    // what they hold: laid on white there when they are white, with no pass of its own over the
    // page. False when the engine drew it elsewhere (`elsewhere` is then its image, or null when
    // the page could not be drawn), which the caller lays on white itself.
    bool renderOnto(QPdfDocument &document, int page, const QSize &size, uchar *pixels, QImage *elsewhere);
    // The image lies on this canvas: it is to be cleared once read.
    bool holds(const QImage &image) const
    {
        return m_pixels && !image.isNull() &&
               image.constBits() == reinterpret_cast<const uchar *>(m_pixels.get());
    }
    // The canvas's pixels as the engine left them, for clearing while they are read.
    quint32 *pixels() { return m_pixels.get(); }
    void clearAll();
    // Done with the page read: a canvas larger than a few pages of a screen (a page drawn large)
    // goes back to the system rather than being kept for the next page.
    void pageDone();

private:
    // The canvas's memory: mapped for it alone, in huge pages where the system has them (a page
    // of a few megabytes is then a few faults, not a thousand), and all zeros when mapped.
    struct Unmap
    {
        size_t bytes; // of the mapping
        void operator()(quint32 *p) const;
    };
    static std::unique_ptr<quint32, Unmap> allocate(const QSize &size);
    std::unique_ptr<quint32, Unmap> m_pixels;
    QSize m_size;
};
