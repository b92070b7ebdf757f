#pragma once
#include <QList>
#include <QPainter>
#include <QPrinter>
#include <QRectF>
#include <QString>

#include <memory>

#include "SheetTarget.h"

class NotePage;
class QPagedPaintDevice;
class QPdfWriter;
class QSaveFile;

// One print run made ready: the parts of a note page that become sheets, and the printer they go
// to. Each sheet is drawn layer by layer straight on the printer's painter, the page scaled by
// ContentScale, ContentMargin points in from the sheet's top-left corner. Owned by the print job
// of one run; main thread; the page is not owned and must outlive the operation.
class NotePrintOperation : public SheetTarget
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
    ~NotePrintOperation() override;

    QPrinter &printer() { return m_printer; }
    // A line printed above the content of the note's first sheet (a paper book's title); none
    // when empty.
    void setHeading(const QString &heading) { m_heading = heading; }
    int pageCount() const { return int(m_sheets.size()); }
    const QList<QRectF> &sheets() const { return m_sheets; }

    // Into the PDF file the printer names (the file is replaced only once every sheet is written)
    // or on the printer, the sheets of the printer's range.
    PageSheet::Views views() const override;
    void pageLaidOut() override;
    bool begin(QString *errorText) override;
    QList<QRectF> sheetsToDraw() const override;
    double paperScale() const override;
    bool beginSheet(int index, QString *errorText) override;
    void endSheet() override;
    QPainter &painter() override { return m_painter; }
    bool finish(QString *errorText) override;
    void cancel() override;

private:
    void drawHeading(double dx, double dy, double pointToDevice, double width);
    bool toFile() const;

    NotePage *m_page;
    QList<QRectF> m_sheets;
    QPrinter m_printer{QPrinter::HighResolution};
    QString m_heading;
    // While a run is under way: the sheets of the range (1-based), the file and its writer when
    // the output is a PDF file, and the device the painter is active on.
    int m_first = 1;
    int m_last = 0;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    QPagedPaintDevice *m_device = nullptr;
    QPainter m_painter;
    bool m_sheetBegun = false;
};
