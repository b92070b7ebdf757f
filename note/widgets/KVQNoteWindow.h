#pragma once
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "CharacterPicker.h"

#include "KVQNoteWindowInterface.h"
#include "NoteCommandValidation.h"
#include "NotePrintJob.h"
#include "NotePrinting.h"

class AudioBarsController;
class BarNotice;
class BarNoticeArea;
class NoteWiring;
class ColoredView;
class KVQNote;
class NoteArrangement;
class NoteFind;
class NotePage;
class NoteToolPopover;
class NoteTopBar;
class QScrollArea;
class QTextEdit;
class UISegmentedControl;
class WordCompletion;

// The window half of a note: lays out the page container (the top bar, the page scroll view with
// the page, the playback and recording bars, the find row) and takes the window's events (resize,
// live resize and full screen, page keys, activation, close). Its top bar (NoteTopBar), the
// arrangement of a side pane (NoteArrangement) and the drawing-tools popover (NoteToolPopover) are
// parts of their own; the shell's menu commands reach them, the page and the note through
// NoteWindowCommands. Made by the shell for each open note; deletes itself when closed; main thread.
//
// Geometry follows NoteWindowLayout (points, lower-left origin inside the page container `tmpv`,
// converted once where a widget is placed).
class KVQNoteWindow : public QMainWindow, public KVQNoteWindowInterface, private CharacterPickerOwner
{
    Q_OBJECT
public:
    explicit KVQNoteWindow(KVQNote *note, QWidget *parent = nullptr);
    ~KVQNoteWindow() override;

    // The window of a note; null when it has none (or another kind of window).
    static KVQNoteWindow *windowForNote(const KVQNote *note);

    KVQNote *note() const;
    NotePage *page() const { return m_page; }

    // Parts of the window, for the shell and the page (not owned by the caller).
    ColoredView *tmpv() const { return m_tmpv; }
    QScrollArea *sv() const { return m_sv; }
    AudioBarsController *bars() const { return m_bars; }
    NoteTopBar *topBar() const { return m_topBar; }
    // The top bar's paper control (the one of its controls that the shell's tests click).
    UISegmentedControl *paperType() const;
    NoteFind *find() const { return m_find; }
    NoteToolPopover *toolPopover() const { return m_toolPopover; }
    // Height of the band at the top of the page container (points).
    int headerSize() const { return m_headerSize; }

    // KVQNoteWindowInterface
    void resizetmpv() override;
    void applyMode(NoteMode mode) override;

    // --- KVQNoteWindowInterface: frame, arrangement, divider ---
    QRectF windowFrame() const override;
    void setWindowFrame(const QRectF &frame) override;
    QSizeF screenSize() const override;
    PaneArrangement paneArrangement() const override;
    void horizontal() override;
    void vertical() override;
    // Only a video pane goes into a window of its own; with any other pane (or none) nothing moves.
    void windowed() override;
    double dividerFraction() const override;
    void setDividerFraction(double fraction) override;
    void setStackedDividerPosition(double points) override;
    void paneChanged() override;
    void layOutAfterRestore() override;
    void setBookMode(bool on) override;
    void setWebMode(bool on) override;
    void setUniversalMode(bool on) override;
    void setShowSystemTime(bool on) override;
    void pageCounterTitleChanged() override;
    void performFindPanelAction(int action) override;
    void showAlert(const QString &message) override;
    // The symbol picker's palette, made on first use; a chosen symbol is typed into the text.
    void showCharacterPanel() override;
    // The side pane's snapshot becomes a photo of the page.
    void importPhotoFromVideo() override;
    int textSelectionEnd() const override;
    QTextCharFormat typingFormat() const override;
    void placeCaretAt(int position) override;
    QWidget *characterPalette() const { return m_characterPalette; }
    // The notice at the foot of the page that a note too long to be saved is open to read only;
    // null while none shows. It never takes the keyboard.
    QLabel *tooLongNotice() const { return m_tooLongNotice; }
    // A message to the user in the notice band under the bars, with an OK that puts it away; it
    // takes nothing from the page. One per name: the same name shows the new text in its place.
    void showNotice(const QString &name, const QString &text);
    // The notice of that name while it is shown; null otherwise.
    QWidget *notice(const QString &name) const;
    void bringToFront() override;
    // The text tools and the text-mode segment in the images of the light or dark appearance.
    void themeChanged(bool dark) override;

    NoteArrangement *arrangement() const { return m_arrangement; }
    // Set while a stored arrangement is put back: horizontal() then keeps the width.
    bool restoring() const;
    void setRestoring(bool on) { m_restoring = on; }
    // The size the window takes for a proposed size; lays the container out again.
    QSize windowWillResizeToSize(QSize proposed);
    // The page's height fitting followed by the container layout, guarded against re-entry.
    void fixViewHeights();
    // Modal alerts go through this; replaceable for tests.
    void setAlertHandler(std::function<void(const QString &)> handler) { m_alert = std::move(handler); }
    // Replace the print dialog and the save panel of the PDF export (tests); empty: the real ones.
    void setPrintPanel(PrintPanel panel) { m_printPanel = std::move(panel); }
    void setPdfSavePanel(PdfSavePanel panel) { m_pdfSavePanel = std::move(panel); }

    // --- what the shell's menu commands reach (see NoteWindowCommands) ---
    // The note's menu state completed by what only the window knows (paper, text font and
    // selection, smoothing, volume meter).
    NoteMenuState menuState() const;
    // The text the clipboard commands and Select All work on: a focused text box of the ink
    // layer, else the note text; null without either.
    QTextEdit *editedText() const;
    // Complete Word in the note text; repeated use cycles through the candidates.
    void completeWord();
    // Smooth Drawings: flips the preference and redraws the ink.
    void smoothDrawings();
    // Saves the note and starts printing it through the print panel; the sheets are written in
    // the background and a failure is told in an alert.
    void printDocument();
    // Saves the note and starts writing it as a PDF of one tall page to the file the save panel
    // picks, in the background.
    void exportAsPDF();
    // The print or export under way, else null.
    NotePrintJob *printJob() const { return m_printJob; }

    // --- after loading ---
    // Whether the session file should bring the window back: the note has a saved path, was
    // edited or has content.
    bool isRestorable() const;

    // Live-resize state, as the page's height fitting reads and sets it.
    bool liveResizeStarted() const { return m_liveResizeStarted; }
    bool liveResizeEnded() const { return m_liveResizeEnded; }
    bool liveResizeIsActuallyLive() const { return m_liveResizeIsActuallyLive; }
    void setLiveResizeIsActuallyLive(bool on) { m_liveResizeIsActuallyLive = on; }
    bool inInitialWindowLoad() const { return m_inInitialWindowLoad; }

signals:
    // The window became the active window (the shell swaps the kind's menus).
    void becameMain();
    // A print or export this window started has ended (its file written, failed or cancelled),
    // and the alert about it, if any, has been shown.
    void printJobFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Closing the window closes the note, after the note's close question; a refusal (Cancel)
    // keeps both.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Brings forward the progress of the print or export under way; false when none runs.
    bool showRunningPrintJob();
    // Follows a started job to its end and tells the user what went wrong (`failed`) or what
    // paper was left out (`incomplete`).
    void watchPrintJob(NotePrintJob *job, const QString &failed, const QString &incomplete);
    // Lowers the top of the page below the drawing tools where they lie over it.
    void keepPageClearOfTools();
    // The title is the note's display name ("Untitled", "Untitled 2", or its file name).
    void updateWindowTitle();
    // Keeps the editable text's caret visible in the page's scroll view.
    void scrollCaretIntoView();
    // The caret of the page's text shows in the page while the text has the keys.
    bool caretInView() const;
    // A notice of the bars came, went or changed: the page makes room for them, the caret kept in
    // view.
    void noticesChanged();
    // The keyboard stays with the page: a control of this window that is clicked rather than
    // typed into (the bars, the top bar, a pane's tool strip, a notice) hands the keys back to
    // where they were, and keys left nowhere in the front window (their holder hid) go to the page.
    void keepKeysWithPage(QWidget *old, QWidget *now);
    // What has the keys in the page in the note's tool mode: the text, else the page view.
    QWidget *pageKeyView() const;
    // The page scrolled: the note hears of it with the distance left to the page's bottom.
    void boundsDidChange();
    void finishLoading();
    void applyLoadedNoteToPage();
    // A note too long to be saved: its text takes no edits, its bars no takes, and the notice says so.
    void showReadOnlyIfTooLong();
    // A note without stored anchors takes them on the first show (the text lays out then).
    void anchorOlderNote();
    void updatePageCounter();
    // Page keys (space, arrows, page up/down) while the page view has the keyboard; true when used.
    bool keyDown(QKeyEvent *event);

    // Live resize and full screen: Qt reports neither start nor end, so a burst of resize events
    // stands for one live resize, ended 0.3 s after the last event.
    void windowWillStartLiveResize();
    void windowDidEndLiveResize();
    void delayedResizeAdjustment();
    void windowDidChangeFullScreen(bool entered);
    void recordAnchors();
    void rescaleToAnchors();
    void rescaleInkToAnchors();
    void insertCharacter(const QString &symbol) override;
    void splitViewDidResizeSubviews();

    QPointer<KVQNote> m_note;
    NotePage *m_page = nullptr;
    ColoredView *m_tmpv = nullptr;
    QScrollArea *m_sv = nullptr;
    QWidget *m_barArea = nullptr;
    AudioBarsController *m_bars = nullptr;
    BarNoticeArea *m_notices = nullptr;                  // child of the page container, under the bars
    QHash<QString, QPointer<BarNotice>> m_windowNotices; // the window's own, in the band
    std::unique_ptr<NoteWiring> m_wiring;     // made after the page and the bars, undone before them
    NoteTopBar *m_topBar = nullptr;           // child
    NoteToolPopover *m_toolPopover = nullptr; // child
    NoteArrangement *m_arrangement = nullptr; // child
    QPointer<QWidget> m_pageCounter;
    NoteFind *m_find = nullptr;
    std::unique_ptr<CharacterPicker> m_picker;
    QWidget *m_characterPalette = nullptr; // tool window, child of this
    QLabel *m_tooLongNotice = nullptr;     // child of the page container, made when needed
    std::function<void(const QString &)> m_alert;
    PrintPanel m_printPanel;
    PdfSavePanel m_pdfSavePanel;
    QPointer<NotePrintJob> m_printJob;      // child, while a print or export runs
    WordCompletion *m_completion = nullptr; // child, made on first Complete Word

    int m_headerSize = 42;
    int m_fvhLevel = 0;
    bool m_restoring = false;
    bool m_inInitialWindowLoad = false;
    bool m_anchorsPending = false;
    bool m_initialWindowLoadCompleted = false;
    bool m_layingOut = false;
    bool m_layoutAgain = false;

    bool m_liveResizeStarted = false;
    bool m_liveResizeEnded = false;
    bool m_liveResizeIsActuallyLive = false;
    QTimer m_liveResizeEnd;      // 0.3 s after the last resize event of a burst
    QTimer m_delayedResizeTimer; // the adjustment when the text did not re-lay out live
    enum class FullScreenChange
    {
        None,
        Entering,
        Leaving,
    };
    FullScreenChange m_fullScreenChange = FullScreenChange::None;
};
