#pragma once
#include <QList>
#include <QRectF>
#include <QString>

#include "PageSheet.h"

class QPainter;

// Where a print job draws a printing copy's page: a printer, a PDF file of sheets or the one tall
// page of the PDF export. The job draws sheet after sheet, each in layers over several turns of the
// event loop, between begin() and finish(); cancel() instead leaves nothing behind (no file, no
// printed job). Owned by one NotePrintJob; main thread.
class SheetTarget
{
public:
    virtual ~SheetTarget() = default;

    // The page views drawn from.
    virtual PageSheet::Views views() const = 0;
    // The page was laid out again (its PDF paper opened late): the sheets are cut again.
    virtual void pageLaidOut() {}
    // Opens the output; false with the reason when it cannot be written.
    virtual bool begin(QString *errorText) = 0;
    // The parts of the page drawn, in paper coordinates (y down), in order.
    virtual QList<QRectF> sheetsToDraw() const = 0;
    // Device pixels per paper unit at which PDF paper pages are put on the sheets.
    virtual double paperScale() const = 0;
    // Starts sheet `index` of sheetsToDraw(): from then until endSheet() the painter maps the
    // page's paper coordinates onto it. False with the reason when the output refused a new sheet.
    virtual bool beginSheet(int index, QString *errorText) = 0;
    virtual void endSheet() = 0;
    virtual QPainter &painter() = 0;
    // Completes the output (the file replaced, the job sent); false with the reason.
    virtual bool finish(QString *errorText) = 0;
    // Ends the output writing nothing; safe at any time after begin().
    virtual void cancel() = 0;
};
