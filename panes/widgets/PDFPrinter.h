#pragma once
#include <QRectF>
#include <QString>

class PDFPaneView;
class QPagedPaintDevice;
class QPainter;

// Prints a book pane's PDF one printed page per PDF page, each the size of its page, with the
// page's highlights and ink over it. The page itself is drawn at 300 dots per inch or more, and
// its text is laid over it invisibly where it stands, so the printed file can still be searched
// and copied from. Made for one print run by the pane; main thread.
class PDFPrinter
{
public:
    static constexpr int kDotsPerInch = 300;

    explicit PDFPrinter(PDFPaneView *target) : m_target(target) {}

    // The number of pages to print (every page of the book).
    int knowsPageRange() const;
    // The page size in points of page n (from 1); the zero rectangle for a page the book lacks.
    QRectF rectForPage(int n) const;
    // Draws page n (from 1) into target, in the painter's units.
    void drawRect(QPainter &painter, int n, const QRectF &target);

    // Prints every page into a PDF file (written whole or not at all); false with the reason.
    bool printToPdfFile(const QString &path, QString *errorText = nullptr);
    // Prints every page on a printer or another paged device whose pages were set up by the caller.
    bool printOn(QPagedPaintDevice &device, QString *errorText = nullptr);

private:
    void drawInvisibleText(QPainter &painter, int page, double scale, const QRectF &target);

    PDFPaneView *m_target;
};
