#pragma once
#include "NoteMode.h"
#include "NoteWiring.h"
#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "DrawingOwner.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "PhotoEditorOwner.h"
#include "PhotoOwner.h"
#include "RichTextViewOwner.h"

class Background;
class Drawing;
class InkToolPanel;
class KVQNote;
class PhotoBackground;
class PhotoEditor;
class PhotoManager;
class PhotoTextContainer;
struct PhotoRecord;
class QAbstractScrollArea;
class QScrollArea;
class RichTextView;
class SpellCheckedTextView;
class UserDefaults;
class AnchorTextView;
class AnchoredGroupList;

// The page of a note window: paper, photo layer, page view, ink layer and editable text, the photo
// manager and the ink tool panel, wired to the note (stamps, seeking, undo, anchors). It answers
// the canvas for the note (page view, ink layer, photos, crop editor) and the note for the page
// (save, load, seeks), and shows what the note tells (loads, the follow, trims, the version
// browser). Its ink, photos and paper show the note's page model and edit it (the model asks the
// page for the edits its layers hold). The paper is the widget the window puts in its scroll area;
// the layers are its children. Owned by the note window; main thread.
//
// Layer geometry (points, y down): the paper `bg` is the page view's height + 22; the photo layer
// and the ink layer cover the paper; the page view lies 22 below the paper's top (the page origin
// of photos and ink); the editable text lies at the page view's (margin + indent, margin).
class NotePage : public QObject,
                 public NotePageInterface,
                 public NotePageModel::Editor,
                 public RichTextViewOwner,
                 public DrawingOwner,
                 public PhotoOwner,
                 public PhotoEditorOwner
{
    Q_OBJECT
public:
    // Paper's top edge to the page origin; the paper is this much taller than the page view.
    static constexpr double PageTop = 22.0;
    // Right margin of the page view beyond the editable text.
    static constexpr double RightMargin = 3.0;
    // Lines of a new note.
    static constexpr int InitialLineFeeds = 28;
    // Nested runs of the layout-completion handler allowed (a third only logs).
    static constexpr int MaxLayoutNesting = 2;

    // `defaults`: the user defaults read and written by the page (tools, paper, hints);
    // UserDefaults::standard() when null. Not owned.
    explicit NotePage(KVQNote *note, QObject *parent = nullptr, UserDefaults *defaults = nullptr);
    ~NotePage() override;

    KVQNote *note() const { return m_note; }
    // The paper (`bg`); the window's scroll area takes it as its document view. The page deletes
    // it (and every layer) when it goes, wherever it was placed.
    Background *bg() const { return m_bg; }
    PhotoBackground *photoBackground() const { return m_photoBackground; }
    RichTextView *playText() const { return m_playText; }
    Drawing *drawing() const { return m_drawing; }
    SpellCheckedTextView *text() const { return m_text; }
    PhotoManager *pm() const { return m_pm; }
    // The ink tool panel's content (`drawBackground`): tools, colour well, width slider. Shown by
    // the window in drawing mode; owned by the page.
    InkToolPanel *drawBackground() const { return m_drawBackgroundAlive ? m_drawBackground : nullptr; }
    PhotoTextContainer *textContainer() const { return m_container.get(); }
    // The page's face that the note's wiring hands to the note.
    void addToWiring(NoteWiring::Views &views);

    // --- modes ---
    // Restacks the layers for a tool mode (text on top in text mode, ink on top in drawing mode,
    // photos on top in camera mode, the page view otherwise) and gives the keyboard to the top
    // layer when the page is in a window.
    void applyMode(NoteMode mode);
    // The page view highlights the note's stamps again (after a load, a trim, or when the window
    // takes a note read before it).
    void applyHighlighting();
    // A hidden copy laid out for the printer: its ink keeps its light-appearance colours.
    void setPrinting(bool printing) { m_printing = printing; }
    NoteMode mode() const { return m_mode; }
    // The note's mode switch: through the note (and its window) when it has one, else here.
    void setNoteMode(NoteMode mode);
    // Mode kept while a dropped photo is placed (none otherwise); optionalRevert, or a click on
    // the page beside the photo, returns to it.
    std::optional<NoteMode> revertToModeAfterPhotoMove() const { return m_revertToModeAfterPhotoMove; }

    // --- ink tools ---
    // InkTool segment 0..7 (anything else counts as the plain pen).
    void changeDrawingMode(int tool);
    // Stroke width, 1..30 points.
    void brushChange(double width);
    // The colour panel's colour: taken as the ink colour only in drawing mode.
    void changeColor(const QColor &color) override;

    // --- font of the note text ---
    // The note's size ("individual_font_size"), else the user's ("custom_font_size"), on the
    // user's default font ("defaultFontName", "defaultFontSize") when installed, else the base
    // font of 14 points; the whole text takes family and size, keeping its other attributes.
    void updateFont();
    // A size menu item's title ("18"): stored for this note and as the user's choice.
    void setFontSize(const QString &title);
    // The font at the selection's start becomes the font of new notes; without a selection the
    // user is told how to choose one.
    void useSelectedFontForNewNotes();

    // --- paper ---
    // The paper control's action: 0 blank, 1 lined, 2 legal, 3 graph, 4 PDF (asks for a file).
    void paperSelectionChanged(int segment);
    // A plain style (0..3): becomes the default of new notes, drops a PDF paper.
    void setPlainBackgroundStyle(int style);
    // PDF paper: asks for a file; cancelled restores the segment of the current style.
    void setBackgroundFile();
    // PDF paper from a file: copied into the working folder and opened (in the paper's helper
    // process, so a hostile file holds nothing up); once it opened, a window narrower than 768 is
    // widened to 794 and blank lines are appended down to the end of the PDF. False (nothing
    // changed) when the file cannot be copied; `backgroundFileUsed` tells the end: false (the
    // paper as it was, the copy gone) when the file is no PDF or has no pages.
    bool setBackgroundFileFromPath(const QString &path);
    // Selected segment of the paper control (-1 none).
    int paperSegment() const { return m_paperSegment; }

    // --- photos ---
    // Click in camera mode (top-down photo-layer coordinates): asks for an image file.
    void addPhotoAt(const QPointF &point) override;
    // The picked file's part of addPhotoAt; false (user told, no photo) when it is no image.
    bool addPhotoFromFileAt(const QString &path, const QPointF &point);
    // Image data dropped on the page text, the photo's top 40 above the page point; false (no
    // photo, no file) when it does not decode.
    bool importPhotoFromData(const QByteArray &data, const QPointF &point);
    // A drop of the editable text: the point as the text view hands it (mirrored about the
    // middle of the page's visible part).
    bool importDroppedPhoto(const QByteArray &data, const QPointF &mirrored);
    // A snapshot of the note's side pane, placed at x = 50 at the bottom of the visible part of
    // the page, at most half the paper wide; no blank lines are added. False for a null image.
    bool importPhotoFromVideo(const QImage &snapshot);
    void photoMoved() override;
    void photoMovedTo(const QRectF &rect) override;
    void setupPhotoExclusionPaths() override;
    void optionalRevert() override;
    void editImageWithCrop(const QImage &image, const QRectF &crop) override;
    void doneEditingPhoto() override;
    void cancelEditingPhoto() override;
    PhotoEditor *photoEditor() const { return m_photoEditor; }

    // --- heights ---
    // Lays the page out at a page width (points): text width, layers, heights.
    void setPageWidth(double width);
    // Editable text sized to its text, then page view, paper and layers follow; the window lays
    // itself out again. The page view's line caches start again.
    void processText();
    void fixViewHeights();
    // The text layout finished: at most MaxLayoutNesting nested runs.
    void layoutDidComplete();
    bool settingBackgroundPDF() const { return m_settingBackgroundPDF; }
    // Live-resize bookkeeping of the window. A resize (live, full screen, split view) starting
    // records the anchors of ink and photos first.
    void setLiveResizeStarted(bool on);
    void setLiveResizeEnded(bool on) { m_liveResizeEnded = on; }
    void setInInitialWindowLoad(bool on) { m_inInitialWindowLoad = on; }

    // Replaces the modal alert and the open panel (tests). The chooser gets the panel's title and
    // name filter and answers a path, empty when cancelled.
    void setAlertHandler(std::function<void(const QString &)> handler) { m_alert = std::move(handler); }
    void setFileChooser(std::function<QString(const QString &, const QString &)> chooser)
    {
        m_chooser = std::move(chooser);
    }

    // --- NotePageInterface ---
    QPointF locationForCharacter(int index) const override;
    double frameHeight() const override;
    void scrollTextRectToVisible(const QRectF &rect) override;
    double pageWidth() const override;
    void layOutAtWidth(double width) override;
    void initialProcessText() override;
    bool showSystemTime() const override;
    void recordInkAnchors() override;
    void recordPhotoAnchors() override;
    void finishLoading() override;

    // --- NotePageModel::Editor: what the layers and the paper hold now ---
    QVariantMap drawingRepresentation() const override;
    QVariantMap universalDrawingRepresentation(bool fromWeb, bool fromAudio, int urlIndex) const override;
    QVariantList photoRepresentation() const override;
    int backgroundStyle() const override;
    QString pdfBackgroundPath() const override;
    // The note's page model as a load left it, for a page made after the note was read (its
    // window came later): the layers and the paper take it. Layers that hold something already
    // keep it.
    void showPageModel();

    // --- RichTextViewOwner ---
    void loadTimeForCharacterWithOffset(int index, double offset) override;
    // A press that hit no word: the ink layer takes it when it lands on a stroke or text box
    // (which seeks to its time), else a photo under it seeks to the photo's.
    void processTouch(const QPointF &pagePoint) override;
    CharacterRange selectedRange() const override;
    void clearSelection() override;
    void setHasEdited(bool edited) override;
    void setHasContent(bool hasContent) override;
    void registerTextChange(const TextChange &change) override;
    void selectAll() override;
    QAbstractScrollArea *sv() const override;
    QUndoStack *noteUndoManager() const override;

    // --- DrawingOwner ---
    double timecode() const override;
    UniversalTimecode currentUniversalTime() const override;
    void addUndo(UndoItem *item) override;
    // A click in the margin beside the ink: the page view seeks to its line's time when the
    // note's seeks allow it (NoteSeeking::marginTouchSeeks).
    void processMarginTouch(const QPointF &pagePoint) override;
    void drawingFontChange() override;
    void changeColor() override;
    void setDrawingFontColor(const QFont &font, const QColor &color) override;
    bool onPDF() const override;
    bool onYellow() const override;
    bool printing() const override { return m_printing; }
    bool darkAppearance() const override;
    void scrollRectToVisible(const QRectF &inkRect) override;
    void setTimecode(double seconds) override;
    void setUniversalTimecode(const UniversalTimecode &universalTimecode) override;

    // --- PhotoOwner ---
    QString autoSavePath() const override;

signals:
    // The paper control must show this segment (-1: none).
    void paperSegmentChanged(int segment);
    // The note's version browser hides the page tools while false.
    void pageToolsVisibleChanged(bool visible);
    // A mode switch asked for the ink tool panel to be shown (drawing mode) or hidden.
    void toolPanelWanted(bool shown);
    // A text box was placed: it takes the font of the tool panel's pop-ups.
    void drawingFontWanted();
    // A text box's selection changed: the pop-ups show its stored font name and size.
    void drawingFontShown(const QFont &font, const QColor &color);
    // A PDF chosen as paper opened and became the paper (true), or was refused.
    void backgroundFileUsed(bool ok);

private:
    // processText(); after an edit or a layout pass (`edited`), the page view keeps the line
    // caches the edit left.
    void fitText(bool edited);
    void endCropActivity();
    struct AnchorView;
    void buildLayers();
    // The note's playback follow: the highlighted character, and the time the layers show.
    void showFollowedCharacter(int index);
    void showFollowTime(double seconds, bool universal);
    // The note was loaded: its stamps highlighted, laid out from the top (finishLoading).
    void showLoadedNote();
    // A trim of the note's recordings: the stamps' highlight again, and the ink strokes' and
    // photos' recording times retimed as the note says (MyDocument::recordingsTrimmed).
    void showTrim(float deletedSeconds, float lengthSeconds);
    // Only the note's own page shows what the note tells (load, follow, trim, version browser), and
    // only while its layers are there.
    bool showsNote() const;
    // The note's page model replaced or emptied the content, or set the paper.
    void watchPageModel();
    void loadDrawingRepresentation(const QVariantMap &drawing);
    void clearDrawing();
    void loadPhotos(const QVariantList &photos);
    void clearPhotos();
    void setBackgroundStyle(int style);
    void setPDFBackgroundPath(const QString &path);
    // An edit of the note text is about to replace `length` units at `location` by `newLength`.
    void textWillBeReplaced(int location, int length, int newLength);
    // Strokes, text boxes and photos without an anchor take one.
    void anchorNewItems();
    void recordInkAnchors(bool onlyUnanchored);
    void relayoutWindow();
    void showAlert(const QString &message);
    QString chooseFile(const QString &title, const QString &filter);
    QScrollArea *scrollArea() const;
    void setPaperSegment(int segment);
    // Blank lines until the page view reaches `bottom` (page y); bounded.
    void growTextTo(double bottom);
    // The TIFF copy of an image in the working folder, named after the note's time; empty when
    // it could not be written (the user is told).
    QString writeCapture(const QImage &image);
    // Switches to camera mode for placing an imported photo, keeping the mode to return to.
    void enterCameraModeForImport();
    PhotoRecord photoRecord(const QString &fileName, const QRectF &rect) const;
    // A photo at `rect` (page coordinates, y down) stamped with the note's time; the text grows
    // below it when extendText.
    bool addPhotoRecord(const QString &fileName, const QRectF &rect, bool extendText);

    KVQNote *m_note;
    UserDefaults *m_defaults;
    Background *m_bg = nullptr;  // deleted by the page, wherever it was placed
    QPointer<QObject> m_bgAlive; // null once something else deleted the paper
    PhotoBackground *m_photoBackground = nullptr;
    RichTextView *m_playText = nullptr;
    Drawing *m_drawing = nullptr;
    SpellCheckedTextView *m_text = nullptr;
    PhotoManager *m_pm = nullptr;
    InkToolPanel *m_drawBackground = nullptr; // deleted by the page unless its holder deleted it
    QPointer<QObject> m_drawBackgroundAlive;
    PhotoEditor *m_photoEditor = nullptr; // the editor of the current crop; its window owns it
    // Ends the note's activity of the open crop sheet (saves wait for it); null when none is open.
    std::function<void()> m_cropActivityDone;
    std::unique_ptr<PhotoTextContainer> m_container;
    std::unique_ptr<AnchoredGroupList> m_inkGroups;
    std::unique_ptr<AnchorView> m_anchorView;
    std::function<void(const QString &)> m_alert;
    std::function<QString(const QString &, const QString &)> m_chooser;

    NoteMode m_mode = NoteMode::Initial;
    std::optional<NoteMode> m_revertToModeAfterPhotoMove;
    int m_paperSegment = -1;
    int m_managingLayoutCompletion = 0;
    bool m_settingBackgroundPDF = false;
    // A PDF chosen as paper while it opens: its copy, and the paper to go back to without it.
    struct PaperChoice
    {
        QString source;
        QString copy;
        int previousStyle = 0;
        QString previousPDF;
    };
    std::optional<PaperChoice> m_paperChoice;
    void backgroundFileOpened(bool ok);
    bool m_liveResizeStarted = false;
    bool m_liveResizeEnded = false;
    bool m_liveResizeIsActuallyLive = false;
    bool m_inInitialWindowLoad = false;
    bool m_fixingHeights = false;
    bool m_printing = false;
};
