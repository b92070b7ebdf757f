#pragma once
#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>

#include "PreviewText.h"

class QAbstractScrollArea;
class QLabel;
class PdfHelperProcess;
class PDFPaneView;
class QPushButton;

// A preview of a file the application has no pane for: pictures, plain text, RTF and HTML shown as
// text, and PDFs (opened first in a helper process with a time limit, so a hostile one holds up
// nothing; shown once it opened there, its pages rendered by helpers as a book's are), each in a scroll area
// whose position is the tab's; any other file shows its icon, its name and an "Open With" button that hands
// it to the desktop. Owned by its tab (Qt parent); main thread.
class QLPreviewView : public QWidget
{
    Q_OBJECT
public:
    enum class Shown
    {
        Nothing,
        Image,
        Text,
        PDF,
        Icon, // no preview: icon, name and "Open With"
    };
    // Text files larger than this are not read for a preview.
    static constexpr qint64 kMaxTextBytes = PreviewText::kMaxTextBytes;

    explicit QLPreviewView(QWidget *parent = nullptr);
    ~QLPreviewView() override;

    // Shows the file at path; the kind follows its extension and what it holds. A PDF shows once
    // its helper opened it; until then nothing is shown, and a PDF that cannot be opened shows
    // as any other file.
    void setPreviewItem(const QString &path);
    QString previewItemPath() const { return m_path; }
    Shown shown() const { return m_shown; }
    // The scroll area of the preview; null when only the icon is shown.
    QAbstractScrollArea *scrollArea() const { return m_scroll; }
    QPushButton *openWithButton() const { return m_openWith; }
    QString shownText() const { return m_text; }

    // Top of the visible part over the document height; 0 without a scroll area.
    double scrollFraction() const;
    // Scrolls to the fraction; a fraction given before the preview is laid out waits for it.
    void scrollToFraction(double fraction);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showIcon();
    // Shows the PDF a helper opened (the pages' renderer takes the helper); false for one without
    // pages.
    bool showPDF(const QString &path, const QList<QSizeF> &pageSizes, PdfHelperProcess *helper);
    // Shows any file but a PDF a helper opened.
    void showFile(const QString &path);
    void applyPendingFraction();

    QString m_path;
    Shown m_shown = Shown::Nothing;
    QAbstractScrollArea *m_scroll = nullptr;
    std::unique_ptr<PDFPaneView> m_pdfPages; // its pages show in this
    PdfHelperProcess *m_check = nullptr;     // child of this while a PDF is opened in its helper
    QPushButton *m_openWith = nullptr;
    QString m_text;
    double m_pendingFraction = -1.0;
};
