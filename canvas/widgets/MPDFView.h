#pragma once
#include <QList>
#include <QWidget>

class QPainter;
class QPdfDocument;

// The PDF paper: every page of a PDF drawn one under the other, scaled to the paper's width, on
// white. Takes no input of its own: clicks and keys do nothing and the mouse wheel goes on to
// the page that holds it. Owned by its Background; main thread.
class MPDFView : public QWidget
{
    Q_OBJECT
public:
    explicit MPDFView(QWidget *parent = nullptr);
    ~MPDFView() override;

    // Loads the PDF; false (and no pages) when it cannot be read.
    bool setDocumentFile(const QString &path);
    QPdfDocument *document() const { return m_document; }
    // Scale from PDF points to view units.
    double scaleFactor() const { return m_scale; }
    void setScaleFactor(double scale);
    // Page sizes in PDF points.
    QList<QSizeF> pageSizes() const;
    // Vertical space between pages in PDF points (before scaling).
    static constexpr double PageGap = 14.0;

    // Draws the part of the pages inside `rect` (view units) on white, each page rendered at
    // `pixelsPerUnit` image pixels per view unit (1 on screen, more for a printer).
    void drawPagesInRect(QPainter &painter, const QRectF &rect, double pixelsPerUnit) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPdfDocument *m_document;
    double m_scale = 1.0;
};
