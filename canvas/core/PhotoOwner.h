#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>

class QImage;
class UndoItem;
struct UniversalTimecode;

// What a page's photos ask of their note: the working folder that holds the image files, the
// note's undo list, seeks, and the page relayout after a photo changes. The note implements it;
// the photo list keeps a non-owning pointer. Main thread.
class PhotoOwner
{
public:
    virtual ~PhotoOwner() = default;

    // The note's working folder; photo file names are plain names inside it.
    virtual QString autoSavePath() const = 0;
    // Registers one step of the photo list on the note's undo list (clears the note's redo list).
    virtual void addUndo(UndoItem *item) = 0;
    // A photo was added, removed, moved or resized: anchors recorded again, wrapping rebuilt.
    virtual void photoMoved() = 0;
    // The text wraps around the photos again (after a load).
    virtual void setupPhotoExclusionPaths() = 0;
    // Seeks: seconds of recording time, or a pane position.
    virtual void setTimecode(double t) = 0;
    virtual void setUniversalTimecode(const UniversalTimecode &utc) = 0;
    // Opens the crop editor on the uncropped image with the crop preselected (image fractions,
    // y measured up from the bottom edge).
    virtual void editImageWithCrop(const QImage &image, const QRectF &crop) = 0;

    // The photo layer's click in photo mode, in top-down layer coordinates (the page origin is
    // 22 below): the note asks for an image file and adds it there.
    virtual void addPhotoAt(const QPointF &) {}
    // The mouse was released on a photo: back to the tool used before a dropped photo.
    virtual void optionalRevert() {}
    // A photo ended a move or resize at this page frame: the text grows below it if need be.
    virtual void photoMovedTo(const QRectF &) {}
};
