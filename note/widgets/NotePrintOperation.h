#pragma once
#include <QList>
#include <QPrinter>
#include <QRectF>
#include <QString>

class NotePage;
class PaperPrintPages;
class QPagedPaintDevice;
class QPainter;

// One print run made ready: the parts of a note page that become sheets, and the printer they go
// to. Each sheet is drawn layer by layer straight on the printer's painter, the page scaled by
// ContentScale, ContentMargin points in from the sheet's top-left corner. Used on the main thread
// for one run; the page is not owned and must outlive the operation.
class NotePrintOperation
{
public:
    // Distance in points of the content from the sheet's left and top edges.
    static constexpr double ContentMargin = 55.0;
    // Paper units to points: the print view's own 0.83, then 0.79 for the page.
    static constexpr double ContentScale = 0.83 * 0.79;
    // The heading's size and its distance from the content, points.
    static constexpr double HeadingSize = 12.0;
    static constexpr double HeadingGap = 10.0;
    // Resolution at which PDF paper (which has no vector form here) is put on the sheet.
    static constexpr double PaperImageDpi = 300.0;

    // `sheets`: the parts of the page in paper coordinates (y down), one per sheet, in order.
    NotePrintOperation(NotePage *page, QList<QRectF> sheets);

    QPrinter &printer() { return m_printer; }
    // A line printed above the content of the note's first sheet (a paper book's title); none
    // when empty.
    void setHeading(const QString &heading) { m_heading = heading; }
    int pageCount() const { return int(m_sheets.size()); }
    // Where the PDF paper's pages come from (not owned; it outlives the run); without it they are
    // rendered for the run with no progress shown.
    void setPaperPages(PaperPrintPages *pages) { m_paperPages = pages; }
    const QList<QRectF> &sheets() const { return m_sheets; }

    // Draws the sheets the printer's range asks for: into the PDF file the printer names (the
    // file is replaced only once every sheet is written) or on the printer. False with the reason
    // when the file or the printer could not take them; false with no reason when the run was
    // cancelled while PDF paper was rendered (nothing is written then).
    bool runOperation(QString *errorText);
    // Draws sheets `fromPage` to `toPage` (1-based; 0 = to the last) each on its own page of
    // `device`, which `painter` is active on. False when the device refused a new page or the run
    // was cancelled.
    bool render(QPagedPaintDevice *device, QPainter *painter, int fromPage = 1, int toPage = 0);

private:
    void drawHeading(QPainter &painter, double dx, double dy, double pointToDevice, double width) const;
    bool printToPdfFile(int from, int to, QString *errorText);
    bool printToPrinter(int from, int to, QString *errorText);

    NotePage *m_page;
    QList<QRectF> m_sheets;
    QPrinter m_printer{QPrinter::HighResolution};
    QString m_heading;
    PaperPrintPages *m_paperPages = nullptr;
};
