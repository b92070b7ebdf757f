#pragma once
#include <QPointF>
#include <QRectF>

// What the note asks of its page's view, for save and load and for seeks: layout, scrolling and
// anchors. The ink, photos and paper are the note's (NotePageModel), which the page shows and
// edits. What the note only tells, the page observes itself: the playback follow (NoteSeeking's
// followedCharacter and followTimeChanged), a load (MyDocument::loaded), a trim
// (recordingsTrimmed), the version browser (viewingModeChanged) and a save's text
// (textWillBeSaved).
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

    // The ink's and the photos' anchors: each stroke group and photo takes the character of the
    // text it lies beside at the present layout (a save stores them; a file from before anchors
    // were stored takes them after its first layout).
    virtual void recordInkAnchors() = 0;
    virtual void recordPhotoAnchors() = 0;

    // After a load that found no property list (an empty note): paper and layers sized to the
    // page, scrolled to the top; the editing mode reset to selection. After any other load the
    // page does the same when the note says it is loaded (MyDocument::loaded).
    virtual void finishLoading() = 0;
};
