#pragma once
#include <QPointF>
#include <QRectF>

// What click-to-seek and playback follow need of the note page: the page text view's highlight
// and geometry, the ink layer and the photo layer. Page coordinates have y growing downward from
// the page view's top. Implemented by the note window's page; main thread.
class NotePageInterface
{
public:
    virtual ~NotePageInterface() = default;
    // Page text view.
    virtual void setHighlight(int location, int length) = 0;
    virtual QPointF locationForCharacter(int index) const = 0;
    virtual double frameHeight() const = 0;
    // The rectangle has y measured upward from the page view's bottom edge; the page converts it.
    virtual void scrollRectToVisible(const QRectF &rect) = 0;
    virtual void redraw() = 0;
    virtual void handleMarginTouch(const QPointF &point) = 0;
    // Ink layer: takes the click when it lands on a stroke or text box.
    virtual bool touchesADrawing(const QPointF &point) = 0;
    virtual void setPlayTime(float time) = 0;
    // Photo layer.
    virtual void processPhotoTouch(const QPointF &point) = 0;
    virtual void updateTime(double time) = 0;
    // Page background (redrawn by the follow of universal notes).
    virtual void redrawBackground() {}
};
