#pragma once
#include <QImage>
#include <QList>
#include <QPdfDocument>
#include <QPointer>
#include <QProgressDialog>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "ColorPanel.h"
#include "DrawingOwner.h"
#include "MSearchField.h"
#include "NoteBookPane.h"
#include "NotePane.h"
#include "NotePrintPane.h"
#include "PDFPaneView.h"
#include "PDFPrinter.h"
#include "PaneFrame.h"
#include "PdfHelperProtocol.h"

class KVQNote;
class PdfHelperProcess;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class UISegmentedControl;

// The side pane of a book note, also shown inside the PDF tabs of the browser panes: in its frame
// (PaneFrame: the strip with page buttons and layout buttons, the search row, the display timer)
// the page field and "/ n", highlight tools and colours, the display modes, and the PDF view. Its
// position is the index of the page shown, so what the user writes is stamped with the page being
// read and a seek turns to that page. Owned by its widget parent (the note window, or a tab's
// view); keeps the note without owning it; main thread.
class SimplePDFView : public QWidget,
                      public NotePane,
                      public NoteBookPane,
                      public NotePrintPane,
                      public DrawingOwner,
                      public PDFPaneViewOwner,
                      public ColorPanelOwner,
                      public MSearchFieldOwner
{
    Q_OBJECT
public:
    explicit SimplePDFView(KVQNote *owner, QWidget *parent = nullptr);
    ~SimplePDFView() override;

    KVQNote *owner() const;
    PDFPaneView *pdfview() const { return m_pdfview.get(); }
    PaneFrame *frame() const { return m_frame; }
    MSearchField *search() const { return m_frame->search(); }
    UISegmentedControl *directions() const { return m_frame->directions(); }
    QLineEdit *currentPageField() const { return m_currentPage; }
    QLabel *pageTotal() const { return m_pageTotal; }
    UISegmentedControl *highlightModes() const { return m_highlightModes; }
    QToolButton *highlightColor() const { return m_highlightColor; }
    ColorPanel *colorPanel() const { return m_colorPanel; }
    UISegmentedControl *displayModes() const { return m_displayModes; }
    // Why the book is not shown (missing, damaged, protected by a password); empty when it is.
    QString problem() const { return m_problem; }
    // Why the last search found nothing because the book could not be searched; empty otherwise.
    QString searchProblem() const { return m_searchProblem; }
    // The same for the last drag over the book's text.
    QString selectionProblem() const { return m_selectionProblem; }
    // The same for the stored highlights the book's text helper could not place.
    QString highlightsProblem() const { return m_highlightsProblem; }
    // The button under the problem that asks again for a protected book's password.
    QPushButton *passwordButton() const { return m_passwordButton; }
    bool timerRunning() const { return m_frame->ticking(); }
    // The tool strip across the top. A pane resident in a tab lends it to the tab's pane, which
    // places it among its own tools; the pane deletes it with itself wherever it is.
    QWidget *background() const;
    QToolButton *horizontalButton() const { return m_frame->horizontalButton(); }
    QToolButton *verticalButton() const { return m_frame->verticalButton(); }

    // The pane lives inside a tab of a browser pane, which has layout buttons of its own: this one
    // shows none, and its search row moves to the top edge (its strip is lent, see background()).
    bool isResidentInTab() const { return m_isResidentInTab; }
    void setIsResidentInTab(bool resident);

    // --- time: the page index ---
    double currentTime() const override;
    // Below 0 the first page, beyond the last the last; a fraction is cut off.
    void setCurrentTime(double time) override;
    double duration() const; // the page count
    void forward();
    void back();
    // The page typed into the page field (1-based).
    void updatePage();
    // The display timer's tick: the page field and the total follow the view.
    void updateTime();
    void endTimer();

    // --- NotePane ---
    NoteBookPane *bookRole() override { return this; }
    NotePrintPane *printRole() override { return this; }
    void setNoteMode(NoteMode mode) override;
    NoteMode noteMode() const { return m_noteMode; }
    void horizontal() override;
    void vertical() override;
    void stop() override { endTimer(); }

    // --- NoteBookPane ---
    // Opens the PDF at path: first in a helper process with a time limit, so that a book that
    // makes the PDF engine spin holds up nothing here; only once the helper opened it is it read
    // here too. False at once when the file is missing; otherwise `bookOpened` tells the end.
    // A book that is damaged, protected by a password or does not answer in time is reported in
    // the pane and logged; the note keeps its keys as stored then. A protected book asks for its
    // password once the pane is on screen (and again from the pane's button): opened with the
    // right one, it shows the page, highlights and ink the note gave the pane meanwhile.
    bool openFile(const QString &path) override;
    // Asks for the password of the protected book that is waiting; true when one was given (it is
    // tried in the helper; `bookOpened` answers).
    bool askPassword();
    // A book is being opened (the helper has not answered yet).
    bool isOpening() const { return m_opening != nullptr; }
    QString filePath() const override;
    int pageCount() const override; // of the book shown; 0 without one
    QVariantList highlights() const override;
    void setHighlights(const QVariantList &records) override;
    QVariantList drawingsRepresentation() const override;
    void loadDrawingsRepresentation(const QVariantList &records) override;
    void focusSearchField() override;
    void findInPDF() override { focusSearchField(); }

    // --- NotePrintPane ---
    // Asks for a printer or a file in the print panel, then prints the book with its highlights
    // and ink in the background, its progress (with Cancel) in a window that leaves the keys to
    // the note; a failure is told in a window of its own.
    void printDocument() override;
    // The print run going or last run, and its progress window (null before the first).
    PDFPrinter *printJob() const { return m_printJob; }
    QProgressDialog *printProgress() const { return m_printProgress; }
    void setDrawingColor(const QColor &color) override;
    void setLineWidth(double width) override;
    void setInkTool(int tool) override;

    // --- tools ---
    void changeMode(int segment);
    void showColors();
    void setColorImage(const QColor &color, const QIcon &image) override;
    // Guest tools: the note's tool control, lent while its page is collapsed; null takes it back.
    void setGuestTools(QWidget *tools) override;
    QWidget *guestTools() const override { return m_guestTools; }

    // --- search ---
    void searchTextDidChange();
    void findNext(QObject *sender = nullptr) override;
    void findPrev(QObject *sender = nullptr) override;

    // The camera rectangle of the PDF view as an image; null (logged) when there is none.
    QImage imageWithSubviews() override;

    // --- DrawingOwner: the ink on the pages answers to the note ---
    double timecode() const override;
    UniversalTimecode currentUniversalTime() const override;
    void addUndo(UndoItem *item) override;
    void setHasEdited(bool edited) override;
    void setHasContent(bool) override {}
    void processMarginTouch(const QPointF &) override {}
    void drawingFontChange() override {}
    void changeColor() override {}
    void setDrawingFontColor(const QFont &, const QColor &) override {}
    bool onPDF() const override { return false; }
    bool onYellow() const override { return false; }
    bool printing() const override { return false; }
    bool darkAppearance() const override { return false; }
    void scrollRectToVisible(const QRectF &) override {}
    void setTimecode(double seconds) override;
    void setUniversalTimecode(const UniversalTimecode &universalTimecode) override;

    // --- PDFPaneViewOwner ---
    void insertHighlightedText(const QString &text) override;
    void importPhotoFromVideo() override;
    void pageChanged() override { updateTime(); }

signals:
    // The book asked for opened and is shown (true), or it could not be (the reason is shown).
    void bookOpened(bool ok);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOut();
    void layOutStripTools();
    void showProblem(const QString &problem, bool offerPassword = false);
    void closeDocument();
    // Starts the helper that opens the book; its answer goes to openingAnswered.
    void startOpening(const QString &path, const QString &password);
    void openingAnswered(PdfHelperProcess *helper, const PdfHelperProtocol::OpenAnswer &answer);
    void cancelOpening();
    // Shows the book a helper opened, of `bookPages` pages with the sizes it answered for the first of
    // them (the helpers render its pages and read the other sizes; nothing of it is read here);
    // InvalidFileFormat for a book without pages, else None.
    QPdfDocument::Error openDocument(const QString &path, const QString &password,
                                     const QList<QSizeF> &pageSizes, int bookPages, PdfHelperProcess *helper);
    void startTimer();

    QPointer<KVQNote> m_owner;
    QString m_filePath; // the open book; empty until one opened
    // The book a helper is opening (child of this, null when none), and with which password.
    PdfHelperProcess *m_opening = nullptr;
    QString m_openingPath;
    QString m_openingPassword;
    std::unique_ptr<PDFPaneView> m_pdfview;
    // Books shown before the pane was opened again.
    std::vector<std::unique_ptr<PDFPaneView>> m_retiredViews;
    QString m_problem;
    QString m_searchProblem;
    QString m_selectionProblem;
    QString m_highlightsProblem;
    QLabel *m_problemLabel = nullptr;
    QPushButton *m_passwordButton = nullptr;
    // A protected book waiting for its password, and whether to ask when the pane is shown.
    QString m_lockedPath;
    bool m_askWhenShown = false;
    // What the note gave the pane before its book could be shown, applied when it opens.
    std::optional<double> m_waitingTime;
    std::optional<QVariantList> m_waitingHighlights;
    std::optional<QVariantList> m_waitingDrawings;
    // The note's pen, for a book shown after it was chosen.
    std::optional<QColor> m_penColor;
    std::optional<double> m_penWidth;
    std::optional<int> m_penTool;

    PaneFrame *m_frame = nullptr; // child of this
    QLineEdit *m_currentPage = nullptr;
    QLabel *m_pageTotal = nullptr;
    UISegmentedControl *m_highlightModes = nullptr;
    QToolButton *m_highlightColor = nullptr;
    ColorPanel *m_colorPanel = nullptr;
    UISegmentedControl *m_displayModes = nullptr;
    QPointer<QWidget> m_guestTools;
    QString m_lastSearchValue;
    NoteMode m_noteMode = NoteMode::Selection;
    // Book printing: the run (child of this) and its progress window.
    QPointer<PDFPrinter> m_printJob;
    QPointer<QProgressDialog> m_printProgress;
    bool m_isResidentInTab = false;
};
