#pragma once
#include <QPainter>
#include <QString>

#include <memory>

#include "SheetTarget.h"

class QPdfWriter;
class QSaveFile;

// The PDF export's one tall page: the whole of a laid-out page (its paper, text, photos and ink)
// under a band with the note's title and location (PDFMaker's layout), written to a file that is
// replaced only once it is complete. Owned by the job or the call that writes it; main thread.
class PdfExportTarget : public SheetTarget
{
public:
    // `views` lie inside their paper, laid out; `path` is the file written.
    PdfExportTarget(const PageSheet::Views &views, const QString &path, const QString &title,
                    const QString &location);
    ~PdfExportTarget() override;

    PageSheet::Views views() const override { return m_views; }
    bool begin(QString *errorText) override;
    QList<QRectF> sheetsToDraw() const override;
    double paperScale() const override;
    bool beginSheet(int index, QString *errorText) override;
    void endSheet() override;
    QPainter &painter() override { return m_painter; }
    bool finish(QString *errorText) override;
    void cancel() override;

private:
    PageSheet::Views m_views;
    QString m_path;
    QString m_title;
    QString m_location;
    // Points, fixed at begin(): the text view's width, and the paper's or the ink's lowest point.
    double m_width = 0;
    double m_height = 0;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
};
