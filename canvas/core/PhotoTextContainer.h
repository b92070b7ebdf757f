#pragma once
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>

class Photo;

// Ink stroke groups that follow their text lines during layout, in ascending anchor order. The
// ink layer adapts its group list to it; the container keeps a non-owning pointer. Main thread.
class AnchoredGroupList
{
public:
    virtual ~AnchoredGroupList() = default;
    virtual int count() const = 0;
    virtual int charIndex(int i) const = 0;
    virtual float oldY(int i) const = 0;
    virtual bool hasValidStoredLocation(int i) const = 0;
    // Moves group i vertically so that its anchor's bottom lies at newY (page y).
    virtual void moveToNewAnchorCharacterLocation(int i, float newY) = 0;
};

// The line rule of the editable note text: during layout it moves anchored photos and stroke
// groups to follow their lines and cuts each line fragment around the photos. Owned by the
// editable text's layout; the photo list and the ink layer outlive it. Main thread.
//
// Rectangles are container coordinates (y down), the page coordinates of the photos.
class PhotoTextContainer
{
public:
    explicit PhotoTextContainer(const QSizeF &containerSize);

    QSizeF containerSize() const { return m_size; }
    void setContainerSize(const QSizeF &size) { m_size = size; }
    double lineFragmentPadding() const { return m_padding; }
    void setLineFragmentPadding(double p) { m_padding = p; }
    void setTextLength(int length) { m_textLength = length; }

    // The photo list's photos in anchor order.
    void setPhotos(const QList<Photo *> &photos) { m_photos = photos; }
    const QList<Photo *> &photos() const { return m_photos; }
    void setDrawings(AnchoredGroupList *groups) { m_drawings = groups; }
    // The photos' text wrapping rectangles (page coordinates).
    void setExclusionPaths(const QList<QRectF> &rects) { m_exclusionPaths = rects; }
    const QList<QRectF> &exclusionPaths() const { return m_exclusionPaths; }

    // After a text replacement starting at c: the next pass continues at the first item
    // anchored after c.
    void prepareForPartialReflowingAtChar(int c);

    // One line fragment of the layout pass for character index i. `remaining` receives the part
    // of the line right of a photo (or a null rectangle).
    QRectF lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(const QRectF &proposed, int i,
                                                                               int writingDirection,
                                                                               QRectF *remaining);

    // A layout of the text starts; it may take several passes.
    void beginLayout();
    // Top of the highest row (container y) that a photo moved by the layout since the last call
    // left or came to; +infinity when none moved. The rows from there were cut around the
    // photo's former place, so they must be laid out again. Reading it starts a new record.
    double takeMovedPhotoTop();

    int firstInvalidCharacter() const { return m_firstInvalidCharacter; }
    void setFirstInvalidCharacter(int c) { m_firstInvalidCharacter = c; }
    int currentPhotoIndex() const { return m_currentPhotoIndex; }
    int currentDrawingIndex() const { return m_currentDrawingIndex; }
    QRectF lastRect() const { return m_lastRect; }

    // Narrowest piece a cut leaves; a photo that leaves none wider on either side does not cut.
    static constexpr double MinimumPiece = 25.0;
    // Upper bound on cutting passes per fragment.
    static constexpr int MaximumCutPasses = 20;

private:
    void placePhotos(int i, float target);
    void placeGroups(int i, float target);
    void movePhoto(Photo *p, float dy, float target);
    bool cutAround(const QRectF &q, QRectF *f, QRectF *remaining, double maxX) const;
    // The rectangle a photo's frame keeps the text out of (container coordinates).
    static QRectF cutRect(const QRectF &frame);

    QSizeF m_size;
    double m_padding = 5.0;
    int m_textLength = 0;
    QList<Photo *> m_photos;
    AnchoredGroupList *m_drawings = nullptr;
    QList<QRectF> m_exclusionPaths;
    int m_currentPhotoIndex = 0;
    int m_currentDrawingIndex = 0;
    QRectF m_lastRect;
    bool m_partialReflow = false;
    int m_firstInvalidCharacter = -1;
    double m_movedPhotoTop;
    // What one layout knows of a photo it moved: its distance from the top of its frame to its
    // anchor's bottom when the layout began, the tops (page y) it has had, and whether it came
    // back to one of them.
    struct PhotoTrack
    {
        double offset = 0;
        QList<double> tops;
        bool settled = false;
    };
    QHash<Photo *, PhotoTrack> m_photoTracks;
};
