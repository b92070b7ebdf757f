#pragma once
#include <QPointer>
#include <QString>

#include "UIView.h"

class LineHeightSource;
class MPDFView;
class QObject;

// The paper behind a note page, the bottom view of the page: a yellow legal pad, lined or graph
// paper ruled at the page text's lines, blank paper, or a PDF shown page under page. Owned by the
// note's page; main thread.
//
// Rules are placed from the page text view's line origins (page coordinates, y downward).
class Background : public UIView
{
    Q_OBJECT
public:
    enum Style
    {
        YellowPad = 0,
        Lined = 1,
        Graph = 2,
        Blank = 3,
    };
    // One printed page of the paper, in points.
    static constexpr double PrintPageHeight = 880.0;

    explicit Background(QWidget *parent = nullptr);
    ~Background() override;

    int style() const { return m_style; }
    // Drops a PDF paper, then sets the style and redraws.
    void setStyle(int style);
    double offset() const { return m_offset; }
    void setOffset(double offset) { m_offset = offset; }
    double PDFAdjustment() const { return m_PDFAdjustment; }
    void setPDFAdjustment(double adjustment);
    bool printing() const { return m_printing; }
    void setPrinting(bool printing) { m_printing = printing; }
    LineHeightSource *lineHeightDelegate() const { return m_lineHeightDelegate; }
    void setLineHeightDelegate(LineHeightSource *source) { m_lineHeightDelegate = source; }
    QObject *currentNote() const { return m_currentNote; }
    void setCurrentNote(QObject *note) { m_currentNote = note; }

    // Sets the geometry and places the PDF paper in it.
    void setFrame(const QRect &frame);

    // Makes the PDF at `path` the paper (blank style underneath). The paper takes the PDF's
    // height once its pages are known (`pdfOpened`); until then, and for a file that cannot be
    // read, the PDF view has no pages and the adjusted height is 0.
    void setBackgroundImage(const QString &path);
    void updateImageFilePath(const QString &path) { m_imageFile = path; }
    QString imageFile() const { return m_imageFile; }
    double adjustedHeight() const { return m_adjustedHeight; }
    MPDFView *pdfView() const;

    // Printing: pages 1 to n for the view's height, and page p's rectangle measured from the
    // bottom edge upward (the stored convention of printed pages).
    int knowsPageRange() const;
    QRectF rectForPage(int page) const;

    // Whether the paper draws in the dark appearance (from the palette; never for the yellow pad).
    bool isDark() const;
    // Draws rules and lines into `painter` for the rectangle `rect` (page coordinates).
    void drawRectInContext(const QRectF &rect, QPainter &painter);
    // The paper itself for `rect` (page coordinates): the pad colour and the rules, not the PDF
    // paper (its own view draws that). The screen and the printer draw through this.
    void drawPaper(QPainter &painter, const QRectF &rect);

signals:
    // The PDF paper's file opened and the paper took its height, or it could not be read.
    void pdfOpened(bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void dropPDF();
    void placePDFView();
    void sizeForPDF();

    int m_style = YellowPad;
    double m_offset = 0;
    QPointer<MPDFView> m_pdfView;
    LineHeightSource *m_lineHeightDelegate = nullptr;
    double m_adjustedHeight = 0;
    QPointer<QObject> m_currentNote;
    QString m_imageFile;
    double m_PDFAdjustment = 4.0;
    bool m_printing = false;
};
