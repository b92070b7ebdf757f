#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// What the note asks of its page, for save and load and for seeks: the page text view, the ink
// layer, the photo layer and the paper. What the note only tells, the page observes itself: the
// playback follow (NoteSeeking's followedCharacter and followTimeChanged), a load
// (MyDocument::loaded), a trim (recordingsTrimmed), the version browser (viewingModeChanged) and a
// save's text and moved paper (textWillBeSaved, paperMoved).
// A click on the page that hits no word, or lands in its margin, the page takes itself. The note
// window's page implements it and the note's wiring hands it to the note once; a note without a
// page (tests, a printing copy before its window exists) has none. Page coordinates have y
// growing downward from the page view's top unless a method says otherwise. Main thread.
class NotePageInterface
{
public:
    virtual ~NotePageInterface() = default;

    // Page text view; it draws the note's own stamp arrays, never a copy.
    virtual QPointF locationForCharacter(int index) const = 0;
    virtual double frameHeight() const = 0;
    // The rectangle has y measured upward from the page view's bottom edge; the page converts it.
    virtual void scrollTextRectToVisible(const QRectF &rect) = 0;
    // Width of the page view in points ("nativeWidth"); 0 when there is no page.
    virtual double pageWidth() const = 0;
    // Lays the page out at a width before anchors are recorded (a file written at another width).
    virtual void layOutAtWidth(double width) = 0;
    virtual void initialProcessText() = 0;
    // True when the page labels paragraphs with wall-clock times instead of recording times.
    virtual bool showSystemTime() const = 0;

    // Ink layer ("drawing", a DrawingRecord).
    virtual QVariantMap drawingRepresentation() const = 0;
    virtual void loadDrawingRepresentation(const QVariantMap &drawing) = 0;
    // The ink record for a universal copy of the note: every stroke's and text box's time turned
    // into a universal record (fromWeb: the time is a web pane position; fromAudio: a recording
    // time; otherwise a position in the source at urlIndex). The layer itself is not changed. A
    // page that cannot convert its ink gives it as it is.
    virtual QVariantMap universalDrawingRepresentation(bool /*fromWeb*/, bool /*fromAudio*/,
                                                       int /*urlIndex*/) const
    {
        return drawingRepresentation();
    }
    virtual void setInkOffsetCorrection(double correction) = 0;
    virtual void recordInkAnchors() = 0;
    virtual void clearDrawing() = 0;

    // Photos ("images", PhotoRecord array; empty when there are none).
    virtual QVariantList photoRepresentation() const = 0;
    virtual void loadPhotos(const QVariantList &photos) = 0;
    virtual void recordPhotoAnchors() = 0;
    virtual void clearPhotos() = 0;

    // Paper: 0 yellow legal pad, 1 lined, 2 graph, 3 blank (also under a PDF paper).
    virtual int backgroundStyle() const = 0;
    virtual void setBackgroundStyle(int style) = 0;
    // Full path of the PDF used as paper; empty when the paper is no PDF.
    virtual QString pdfBackgroundPath() const = 0;
    virtual void setPDFBackgroundPath(const QString &path) = 0;
    virtual void setPaperOffset(double offset) = 0;
    virtual void setPDFAdjustment(double adjustment) = 0;

    // After a load that found no property list (an empty note): paper and layers sized to the
    // page, scrolled to the top; the editing mode reset to selection. After any other load the
    // page does the same when the note says it is loaded (MyDocument::loaded).
    virtual void finishLoading() = 0;
};
