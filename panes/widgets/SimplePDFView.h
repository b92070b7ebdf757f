#pragma once
#include <QImage>
#include <QPdfDocument>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "ColorPanel.h"
#include "DrawingOwner.h"
#include "MSearchField.h"
#include "NoteBookPane.h"
#include "NotePane.h"
#include "PDFPaneView.h"

class KVQNote;
class MPDFDocument;
class MovableView;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class UISegmentedControl;

// The side pane of a book note: the tool strip (page buttons, page field and "/ n", highlight
// tools and colours, layout buttons), the search row and the PDF view. Its position is the index
// of the page shown, so what the user writes is stamped with the page being read and a seek turns
// to that page. The strip, search row, timer, note modes and guest tools are the base the browser
// panes build on; what is PDF-only is in openFile and the PDF view. Owned by its widget parent
// (the note window); keeps the note without owning it; main thread.
class SimplePDFView : public QWidget,
                      public NotePane,
                      public NoteBookPane,
                      public DrawingOwner,
                      public PDFPaneViewOwner,
                      public ColorPanelOwner,
                      public MSearchFieldOwner
{
    Q_OBJECT
public:
    static constexpr int kToolSectionHeight = 42;
    static constexpr int kSearchRowHeight = 24;

    explicit SimplePDFView(KVQNote *owner, QWidget *parent = nullptr);
    ~SimplePDFView() override;

    KVQNote *owner() const;
    PDFPaneView *pdfview() const { return m_pdfview.get(); }
    MSearchField *search() const { return m_search; }
    QLineEdit *currentPageField() const { return m_currentPage; }
    QLabel *pageTotal() const { return m_pageTotal; }
    UISegmentedControl *highlightModes() const { return m_highlightModes; }
    QToolButton *highlightColor() const { return m_highlightColor; }
    ColorPanel *colorPanel() const { return m_colorPanel; }
    UISegmentedControl *directions() const { return m_directions; }
    UISegmentedControl *displayModes() const { return m_displayModes; }
    // Why the book is not shown (missing, damaged, protected by a password); empty when it is.
    QString problem() const { return m_problem; }
    // The button under the problem that asks again for a protected book's password.
    QPushButton *passwordButton() const { return m_passwordButton; }
    bool timerRunning() const { return m_sliderTimer.isActive(); }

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
    void setNoteMode(int mode) override;
    int noteMode() const { return m_noteMode; }
    void horizontal() override;
    void vertical() override;
    void stop() override { endTimer(); }

    // --- NoteBookPane ---
    // Opens the PDF at path. False, with the reason shown in the pane and logged, when the file is
    // missing, damaged or protected by a password; the note keeps its keys as stored then. A
    // protected book asks for its password once the pane is on screen (and again from the
    // pane's button): opened with the right one, it shows the page, highlights and ink the note
    // gave the pane meanwhile.
    bool openFile(const QString &path) override;
    // Asks for the password of the protected book that is waiting; true when it opened.
    bool askPassword();
    QString filePath() const override;
    int pageCount() const override; // of the book shown; 0 without one
    QVariantList highlights() const override;
    void setHighlights(const QVariantList &records) override;
    QVariantList drawingsRepresentation() const override;
    void loadDrawingsRepresentation(const QVariantList &records) override;
    void focusSearchField() override;
    void findInPDF() override { focusSearchField(); }
    void printDocument() override;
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

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOut();
    void layOutStripTools();
    void showProblem(const QString &problem, bool offerPassword = false);
    void closeDocument();
    // Opens the book; the load's error (None when opened).
    QPdfDocument::Error openDocument(const QString &path, const QString &password);
    void startTimer();

    QPointer<KVQNote> m_owner;
    QString m_filePath; // the open book; empty until one opened
    std::unique_ptr<MPDFDocument> m_document;
    std::unique_ptr<PDFPaneView> m_pdfview;
    // Books shown before the pane was opened again: views after their documents.
    std::vector<std::unique_ptr<MPDFDocument>> m_retiredDocuments;
    std::vector<std::unique_ptr<PDFPaneView>> m_retiredViews;
    QString m_problem;
    QLabel *m_problemLabel = nullptr;
    QPushButton *m_passwordButton = nullptr;
    // A protected book waiting for its password, and whether to ask when the pane is shown.
    QString m_lockedPath;
    bool m_askWhenShown = false;
    // What the note gave the pane before its book could be shown, applied when it opens.
    std::optional<double> m_waitingTime;
    std::optional<QVariantList> m_waitingHighlights;
    std::optional<QVariantList> m_waitingDrawings;

    MovableView *m_background = nullptr;
    UISegmentedControl *m_directions = nullptr;
    QLineEdit *m_currentPage = nullptr;
    QLabel *m_pageTotal = nullptr;
    UISegmentedControl *m_highlightModes = nullptr;
    QToolButton *m_highlightColor = nullptr;
    ColorPanel *m_colorPanel = nullptr;
    QToolButton *m_horizontal = nullptr;
    QToolButton *m_vertical = nullptr;
    MSearchField *m_search = nullptr;
    QPushButton *m_findNext = nullptr;
    UISegmentedControl *m_displayModes = nullptr;
    QPointer<QWidget> m_guestTools;
    QTimer m_sliderTimer;
    QString m_lastSearchValue;
    int m_noteMode = 0;
};
