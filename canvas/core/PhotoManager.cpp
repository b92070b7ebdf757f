/*
 * Keeps a page's photos in two containers: m_store owns the Photo objects, and m_photos lists
 * those now on the page. The list and the undo records hold plain pointers into the store, so
 * taking a photo off the page never destroys it. Adding, deleting and menu restacking first save
 * the photo's frame and list position with addUndo(), which also registers a step with the owner.
 * undo() and redo() then exchange such a record for the present state in replay(). Hit tests,
 * seeks, text anchors and timecode shifts walk the list.
 */
#include "PhotoManager.h"

#include "AnchorTextView.h"
#include "CanvasLog.h"
#include "PhotoOwner.h"

#include <algorithm>

PhotoManager::PhotoManager(QObject *parent) : QObject(parent) {}

PhotoManager::~PhotoManager() = default;

QVariantList PhotoManager::representation() const
{
    QVariantList list;
    for (Photo *p : m_photos)
        list.append(p->representation().representation());
    return list;
}

Photo *PhotoManager::makePhoto(const PhotoRecord &record)
{
    // The folder is read once, here, so the owner must be set before photos are made. Each photo
    // has its own allocation, so pointers to it survive growth of the store.
    m_store.push_back(std::make_unique<Photo>(this, m_owner ? m_owner->autoSavePath() : QString()));
    Photo *p = m_store.back().get();
    // Emits photoChanged while the photo is not in m_photos yet; listeners must cope with a photo
    // they do not know.
    p->initWithRepresentation(record);
    return p;
}

void PhotoManager::load(const QVariantList &records)
{
    // Loading adds to the photos already listed; it does not clear them.
    m_store.reserve(m_store.size() + size_t(records.size()));
    m_photos.reserve(m_photos.size() + records.size());
    qsizetype skipped = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        PhotoRecord r;
        QString why;
        if (records[i].typeId() != QMetaType::QVariantMap ||
            !r.initWithRepresentation(records[i].toMap(), &why)) {
            // One line for the first few: a note may hold many thousands.
            if (++skipped <= 10)
                qCWarning(lcCanvas) << "photo record skipped" << i << why;
            continue;
        }
        appendLoaded(r);
    }
    if (skipped > 10)
        qCWarning(lcCanvas) << "photo records skipped in all:" << skipped;
    // The layer restacks its views once for the whole list.
    emit stackingChanged();
    if (m_owner)
        m_owner->setupPhotoExclusionPaths();
}

Photo *PhotoManager::appendLoaded(const PhotoRecord &record)
{
    Photo *p = makePhoto(record);
    m_photos.append(p);
    // A new photo starts with editing off, so it takes over the page's current mode.
    p->setEditing(m_editing);
    return p;
}

Photo *PhotoManager::addPhotoForInitialLoading(const PhotoRecord &record)
{
    Photo *p = appendLoaded(record);
    emit stackingChanged();
    return p;
}

Photo *PhotoManager::addPhoto(const PhotoRecord &record)
{
    Photo *p = makePhoto(record);
    addUndo(p); // not in the list yet: undoing removes it
    m_photos.append(p);
    p->setEditing(m_editing);
    emit stackingChanged();
    if (m_owner)
        m_owner->photoMoved();
    return p;
}

void PhotoManager::deletePhoto(Photo *photo)
{
    // A photo that is already off the list is ignored, so a second delete leaves no extra undo
    // step.
    if (!m_photos.contains(photo))
        return;
    addUndo(photo);
    m_photos.removeAll(photo);
    emit stackingChanged();
    if (m_owner)
        m_owner->photoMoved();
}

void PhotoManager::cleanForReuse()
{
    // m_store is kept, because the undo records that stay still point into it.
    m_photos.clear();
    m_cropping = nullptr;
    emit stackingChanged();
}

void PhotoManager::updateTime(double t)
{
    for (Photo *p : m_photos)
        p->updateTime(t);
}

void PhotoManager::setEditing(bool on)
{
    m_editing = on;
    for (Photo *p : m_photos)
        p->setEditing(on);
    emit stackingChanged();
}

void PhotoManager::applyOrder()
{
    emit stackingChanged();
}

void PhotoManager::moveForward(Photo *photo)
{
    // Index 0 is the bottom: moving B forward in [A, B, C] gives [A, C, B]. The top photo, or one
    // not listed (index -1), leaves the order as it is.
    const qsizetype i = m_photos.indexOf(photo);
    if (m_photos.size() > 1 && i >= 0 && i <= m_photos.size() - 2)
        m_photos.swapItemsAt(i, i + 1);
    applyOrder();
}

void PhotoManager::moveBackward(Photo *photo)
{
    const qsizetype i = m_photos.indexOf(photo);
    if (m_photos.size() >= 2 && i >= 1)
        m_photos.swapItemsAt(i, i - 1);
    applyOrder();
}

void PhotoManager::moveToFront(Photo *photo)
{
    // The count guards against putting back a photo that has been taken off the page.
    if (m_photos.removeAll(photo) > 0)
        m_photos.append(photo);
    applyOrder();
}

void PhotoManager::moveToBack(Photo *photo)
{
    if (m_photos.removeAll(photo) > 0)
        m_photos.prepend(photo);
    applyOrder();
}

void PhotoManager::seekFor(const QPointF &point)
{
    for (Photo *p : m_photos) {
        if (!p->frame().contains(point) || !m_owner)
            continue;
        // A stored universal timecode goes before plain seconds, which are rounded to float
        // precision.
        if (p->utc())
            m_owner->setUniversalTimecode(*p->utc());
        else
            m_owner->setTimecode(double(float(p->timecode())));
    }
}

void PhotoManager::processTouch(const QPointF &point)
{
    qCDebug(lcCanvas) << "Processtouch" << point;
    seekFor(point);
}

void PhotoManager::middleProcessTouch(const QPointF &point)
{
    seekFor(point);
}

bool PhotoManager::isOverPhoto(const QPointF &point) const
{
    return std::any_of(m_photos.begin(), m_photos.end(),
                       [&](Photo *p) { return p->frame().contains(point); });
}

photoUndo PhotoManager::stateOf(Photo *photo) const
{
    return photoUndo{photo->frame(), m_photos.indexOf(photo), photo};
}

void PhotoManager::addUndo(Photo *photo)
{
    // Must run before the change it covers, since it records the photo as it is now.
    m_undoStack.push_back(stateOf(photo));
    if (m_owner)
        m_owner->addUndo(this);
}

void PhotoManager::addRedo(Photo *photo)
{
    m_redoStack.push_back(stateOf(photo));
    if (m_owner)
        m_owner->addUndo(this);
}

// Exchanges the newest saved state for the present one. If C was sent to the back of [A, B, C],
// the list is [C, A, B] and the record says index 2: undo pushes index 0 for redo, removes C and
// inserts it at 2. The owner gets no new step here, as that would clear the note's redo list.
void PhotoManager::replay(std::vector<photoUndo> &from, std::vector<photoUndo> &to)
{
    if (from.empty())
        return;
    // A copy, because pop_back() destroys the element.
    const photoUndo r = from.back();
    from.pop_back();
    Photo *target = r.target;
    to.push_back(stateOf(target));
    m_photos.removeAll(target);
    // While off the list the photo missed the page's setEditing() calls.
    target->setEditing(m_editing);
    // An index of -1 means the photo was not on the page, so it stays off. Otherwise the index is
    // capped at the list's length, which may have shrunk since.
    if (r.index >= 0)
        m_photos.insert(std::min(r.index, m_photos.size()), target);
    target->setFrame(r.frame);
    emit stackingChanged();
}

void PhotoManager::undo()
{
    replay(m_undoStack, m_redoStack);
}

void PhotoManager::redo()
{
    replay(m_redoStack, m_undoStack);
}

float PhotoManager::rescaleFromToPreviouslyScaledByXScale(const AnchorTextView &from,
                                                          const AnchorTextView &to, float, float xScale)
{
    for (Photo *p : m_photos) {
        const QRectF f = p->frame();
        const int c = from.closestEOLCharacter(QPointF(f.x(), f.y() + 60));
        // The photo follows the bottom of the character found 60 below its top: if that goes from
        // 300 to 340, a photo at y 280 goes to 320.
        const float dy =
            float(to.locationForBottomOfCharacter(c).y()) - float(from.locationForBottomOfCharacter(c).y());
        qCDebug(lcCanvas) << "old y =" << f.y() << "Y change =" << dy;
        // Scales sideways about x = 50: with xScale 0.5, x 150 becomes 100 and width 200 becomes
        // 100. The height is kept, and setFrame() still applies the minimum side.
        p->setFrame(QRectF((f.x() - 50) * xScale + 50, f.y() + dy, f.width() * xScale, f.height()));
    }
    return xScale;
}

float PhotoManager::rescaleFromToPreviouslyScaledBy(const AnchorTextView &from, const AnchorTextView &to,
                                                    float scale)
{
    return rescaleFromToPreviouslyScaledByXScale(from, to, scale, 1.0f);
}

void PhotoManager::recordCharacterIndexAndOffsetsIn(const AnchorTextView &view)
{
    if (m_storeLocationUntilRestored) {
        qCDebug(lcCanvas) << "Did not record offsets because we're waiting to restore";
        return;
    }
    if (view.disableTextSizing()) {
        qCDebug(lcCanvas) << "Did not record offsets because sizing is disabled";
        return;
    }
    const int length = view.textLength();
    // In a text of 1000 units, valid anchors below 980 are kept and the others are recorded again.
    for (Photo *p : m_photos) {
        // Anchors near the end of the text move when text is typed there: record them again.
        if (p->hasValidStoredLocation() && p->charIndex() < length - 20)
            continue;
        p->setHasValidStoredLocation(true);
        const QRectF f = p->frame();
        const int c = view.closestEOLCharacter(QPointF(f.x(), f.y() + 60));
        const float yb = float(view.locationForBottomOfCharacter(c).y());
        if (yb == 8.0f) { // no laid-out line for that character
            // Here the stored y is the photo's lower edge measured up from the layer's bottom, so
            // the layer height must be set by now.
            p->setOldY(float(p->layerFrame(m_layerHeight).y()));
            p->setCharIndex(0);
        } else {
            p->setOldY(yb);
            p->setCharIndex(c);
        }
        qCDebug(lcCanvas) << "Storing offset of" << p->charIndex() << p->oldY();
    }
    // Stable: equal anchors keep their order (the layout pass walks this order).
    std::stable_sort(m_photos.begin(), m_photos.end(),
                     [](Photo *a, Photo *b) { return a->charIndex() < b->charIndex(); });
}

void PhotoManager::rescaleUsingRecordedOffsetsTo(const AnchorTextView &)
{
    m_storeLocationUntilRestored = false;
}

void PhotoManager::textReplacedInRange(int location, int length, int replacementLength)
{
    // Replacing 5 units at 10 by 8 gives a delta of 3: an anchor at 15 moves to 18, one at 12
    // becomes invalid until it is recorded again, and one at 9 stays. A pure insertion at 10
    // shifts an anchor at 10.
    const int delta = replacementLength - length;
    for (Photo *p : m_photos) {
        const int c = p->charIndex();
        if (c >= location + length)
            p->setCharIndex(c + delta);
        else if (c >= location && length > 0)
            p->setHasValidStoredLocation(false);
    }
}

void PhotoManager::adjustTimecodeForDeletedAudio(float seconds)
{
    // With 5 seconds deleted, 12 becomes 7 and 3 becomes 0, a time that updateTime() never lights.
    for (Photo *p : m_photos)
        p->setTimecode(std::max(p->timecode() - seconds, 0.0));
}

void PhotoManager::truncateTimecodesAfter(float seconds)
{
    for (Photo *p : m_photos) {
        if (p->timecode() > seconds)
            p->setTimecode(seconds);
    }
}

void PhotoManager::editPhotoWithCrop(Photo *photo, const QRectF &crop)
{
    if (m_cropping)
        return;
    // Set before the owner is called, so that an editor answering at once through returnCrop()
    // finds its photo.
    m_cropping = photo;
    if (m_owner)
        m_owner->editImageWithCrop(photo->originalImage(), crop);
}

void PhotoManager::returnCrop(const QRectF &crop)
{
    // Makes negative sides positive: (0.8, 0.8, -0.3, -0.3) becomes (0.5, 0.5, 0.3, 0.3). The cut
    // would otherwise treat it as no crop.
    const QRectF r = crop.normalized();
    qCDebug(lcCanvas) << "Got a crop of" << r;
    if (m_cropping)
        m_cropping->setCrop(r);
    doneCropping();
}

QRectF PhotoManager::extremes() const
{
    double l = 0, t = 0, r = 0, b = 0; // the origin point is always inside
    for (Photo *p : m_photos) {
        const QRectF f = p->frame();
        l = std::min(l, f.left());
        t = std::min(t, f.top());
        r = std::max(r, f.right());
        b = std::max(b, f.bottom());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}
