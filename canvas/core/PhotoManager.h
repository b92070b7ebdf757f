#pragma once
#include "Photo.h"
#include "PhotoRecord.h"
#include "UndoItem.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariantList>
#include <memory>
#include <vector>

class AnchorTextView;
class PhotoOwner;

// The state of one photo before a change: its frame and its position in the list (-1 = it was
// not in the list). Held on the photo list's own undo and redo stacks.
struct photoUndo
{
    QRectF frame;
    qsizetype index = -1;
    Photo *target = nullptr; // kept alive by the manager's store
};

// The photos of one note page: their list (index 0 at the bottom of the stack), loading and
// saving, undo, hit tests and seeks, text anchors, audio time shifts and the crop round trip.
// Owned by the note; registers itself as one step on the note's undo list per change. The photo
// layer's view listens to its signals. Main thread.
class PhotoManager : public QObject, public UndoItem
{
    Q_OBJECT
public:
    explicit PhotoManager(QObject *parent = nullptr);
    ~PhotoManager() override;

    void setOwner(PhotoOwner *owner) { m_owner = owner; }
    PhotoOwner *owner() const { return m_owner; }
    // Height of the photo layer, for its bottom-up orientation.
    void setLayerHeight(double h) { m_layerHeight = h; }
    double layerHeight() const { return m_layerHeight; }

    QVariantList representation() const;
    // Records that do not read are skipped with a log line; the others load, and the layer is told
    // of the new list once.
    void load(const QVariantList &records);
    Photo *addPhotoForInitialLoading(const PhotoRecord &record);
    Photo *addPhoto(const PhotoRecord &record);
    // The confirmed delete: undo step, out of the list and the layer, owner photoMoved.
    void deletePhoto(Photo *photo);
    // Every photo leaves the layer and the list; the undo stacks stay.
    void cleanForReuse();

    void updateTime(double t);
    void setEditing(bool on);
    bool editing() const { return m_editing; }
    // Tells the layer to restack its views in list order.
    void applyOrder();

    void moveForward(Photo *photo);
    void moveBackward(Photo *photo);
    void moveToFront(Photo *photo);
    void moveToBack(Photo *photo);

    // Points in page coordinates. Every photo under the point seeks, the topmost last.
    void processTouch(const QPointF &point);
    void middleProcessTouch(const QPointF &point);
    bool isOverPhoto(const QPointF &point) const;

    // Pushes the photo's present state on the undo stack and registers one step with the owner.
    void addUndo(Photo *photo);
    void addRedo(Photo *photo);
    // One own step each; nothing when the stack is empty.
    void undo() override;
    void redo() override;
    qsizetype undoDepth() const { return qsizetype(m_undoStack.size()); }
    qsizetype redoDepth() const { return qsizetype(m_redoStack.size()); }

    // Re-wrap: photos follow the change of their line between two layouts. Answers xScale.
    float rescaleFromToPreviouslyScaledByXScale(const AnchorTextView &from, const AnchorTextView &to,
                                                float scale, float xScale);
    float rescaleFromToPreviouslyScaledBy(const AnchorTextView &from, const AnchorTextView &to, float scale);
    void recordCharacterIndexAndOffsetsIn(const AnchorTextView &view);
    void rescaleUsingRecordedOffsetsTo(const AnchorTextView &view);
    bool storeLocationUntilRestored() const { return m_storeLocationUntilRestored; }
    void setStoreLocationUntilRestored(bool on) { m_storeLocationUntilRestored = on; }
    // A text replacement of `length` units at `location` by `replacementLength` units: anchors
    // after it shift, anchors inside it become invalid.
    void textReplacedInRange(int location, int length, int replacementLength);

    void adjustTimecodeForDeletedAudio(float seconds);
    void truncateTimecodesAfter(float seconds);

    // Crop round trip; a request while one is pending is ignored.
    void editPhotoWithCrop(Photo *photo, const QRectF &crop);
    void returnCrop(const QRectF &crop);
    void doneCropping() { m_cropping = nullptr; }
    Photo *cropping() const { return m_cropping; }

    const QList<Photo *> &photos() const { return m_photos; }
    // Union of every frame and the origin point (page coordinates).
    QRectF extremes() const;

signals:
    // The layer must show exactly photos() in this order (later on top).
    void stackingChanged();
    // One photo's frame, image, lighting, lock or handles changed.
    void photoChanged(Photo *photo);

private:
    Photo *makePhoto(const PhotoRecord &record);
    // Appends a photo read from the note without telling the layer.
    Photo *appendLoaded(const PhotoRecord &record);
    void seekFor(const QPointF &point);
    void replay(std::vector<photoUndo> &from, std::vector<photoUndo> &to);
    photoUndo stateOf(Photo *photo) const;

    PhotoOwner *m_owner = nullptr;
    double m_layerHeight = 0.0;
    std::vector<std::unique_ptr<Photo>> m_store; // every photo made, alive while an undo step names it
    QList<Photo *> m_photos;
    bool m_editing = false;
    std::vector<photoUndo> m_undoStack; // newest last
    std::vector<photoUndo> m_redoStack;
    bool m_storeLocationUntilRestored = false;
    Photo *m_cropping = nullptr;
};
