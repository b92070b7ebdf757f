#pragma once
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>

class PdfPageCache;
class QPainter;

// The PDF paper: every page of a PDF drawn one under the other, scaled to the paper's width, on
// white. The file is opened by the page cache's helper process, and the paper is laid out with the
// page sizes it answered; until then the paper has no pages. The file is never read here: on
// screen and in print the pages come from the page cache's helpers, so neither a long PDF paper
// nor a hostile one holds up typing; a page not rendered yet shows white until it is there. Takes no input of
// its own: clicks and keys do nothing and the mouse wheel goes on to the page that holds it. Owned by its
// Background; main thread.
class MPDFView : public QWidget
{
    Q_OBJECT
public:
    explicit MPDFView(QWidget *parent = nullptr);
    ~MPDFView() override;

    // Opens the PDF; `opened` tells how that went. Without pages until then, and for good when it
    // cannot be read.
    void setDocumentFile(const QString &path);
    bool isOpening() const { return m_opening; }
    // Scale from PDF points to view units.
    double scaleFactor() const { return m_scale; }
    void setScaleFactor(double scale);
    // Page sizes in PDF points.
    const QList<QSizeF> &pageSizes() const { return m_pageSizes; }
    // Vertical space between pages in PDF points (before scaling).
    static constexpr double PageGap = 14.0;

    // The image of page `page` rendered at `pixels`, from whoever prints the paper; a null image
    // leaves the page white.
    using PageImages = std::function<QImage(int page, const QSize &pixels)>;
    // A page that a print of some part of the paper draws, at the pixel size it is drawn at.
    struct PrintedPage
    {
        int page;
        QSize pixels;
    };
    // The pages that meet `rect` (view units), at `pixelsPerUnit` image pixels per view unit.
    QList<PrintedPage> pagesInRect(const QRectF &rect, double pixelsPerUnit) const;
    // Draws the part of the pages inside `rect` (view units) on white, each page from `images` at
    // the size pagesInRect() gives it (for a printer).
    void drawPagesInRect(QPainter &painter, const QRectF &rect, double pixelsPerUnit,
                         const PageImages &images) const;
    // Draws the part of page `page` inside `rect` (view units) from `image`, without the white
    // below it; a null image draws nothing.
    void drawPageInRect(QPainter &painter, const QRectF &rect, int page, const QImage &image) const;
    // The area of page i in view units.
    QRectF pageRect(int page) const;
    // Where the screen's pages come from.
    PdfPageCache *pageCache() const { return m_cache; }

signals:
    // The file opened (its pages are laid out) or could not be opened (no pages).
    void opened(bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void layOutPages();
    // Draws the part of the pages inside `rect` from the page cache (screen painting).
    void paintCachedPages(QPainter &painter, const QRectF &rect);

    void cacheOpened(bool ok, const QList<QSizeF> &pageSizes);

    QList<QSizeF> m_pageSizes; // points, as the helper answered them
    QString m_path;
    bool m_opening = false;
    PdfPageCache *m_cache;     // child of this
    QList<QRectF> m_pageRects; // view units, y down
    double m_scale = 1.0;
};
