#include "PhotoTextContainer.h"

#include "CanvasLog.h"
#include "Photo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

PhotoTextContainer::PhotoTextContainer(const QSizeF &containerSize)
    : m_size(containerSize), m_movedPhotoTop(std::numeric_limits<double>::infinity())
{
}

void PhotoTextContainer::beginLayout()
{
    m_movedPhotoTop = std::numeric_limits<double>::infinity();
    m_photoTracks.clear();
}

double PhotoTextContainer::takeMovedPhotoTop()
{
    return std::exchange(m_movedPhotoTop, std::numeric_limits<double>::infinity());
}

QRectF PhotoTextContainer::cutRect(const QRectF &pf)
{
    // 60 left, 3 up (25 up from the layer's top-down frame), 20 wider.
    return QRectF(pf.x() - 60, pf.y() + Photo::PageOffset - 25, pf.width() + 20, pf.height());
}

void PhotoTextContainer::prepareForPartialReflowingAtChar(int c)
{
    m_firstInvalidCharacter = -1;
    m_currentPhotoIndex = int(m_photos.size());
    for (int k = 0; k < m_photos.size(); ++k) {
        if (m_photos[k]->charIndex() > c) {
            m_currentPhotoIndex = k;
            break;
        }
    }
    const int groups = m_drawings ? m_drawings->count() : 0;
    m_currentDrawingIndex = groups;
    for (int k = 0; k < groups; ++k) {
        if (m_drawings->charIndex(k) > c) {
            m_currentDrawingIndex = k;
            break;
        }
    }
    m_partialReflow = true;
}

void PhotoTextContainer::placePhotos(int i, float target)
{
    bool first = true;
    while (m_currentPhotoIndex < m_photos.size()) {
        Photo *p = m_photos[m_currentPhotoIndex];
        // Only the first photo is examined whatever its anchor; later ones only while below i.
        if (!first && p->charIndex() >= i)
            break;
        first = false;
        if (!p->hasValidStoredLocation()) {
            qCDebug(lcCanvas) << "Invalid for" << m_currentPhotoIndex;
            ++m_currentPhotoIndex;
            continue;
        }
        if (p->charIndex() >= i)
            break;
        if (!p->absolutePosition()) { // a locked photo keeps its place
            if (m_firstInvalidCharacter < 0)
                m_firstInvalidCharacter = p->charIndex();
            const float dy = target - p->oldY();
            if (dy != 0)
                movePhoto(p, dy, target);
        }
        ++m_currentPhotoIndex;
    }
}

void PhotoTextContainer::movePhoto(Photo *p, float dy, float target)
{
    const QRectF f = p->frame();
    // A photo cuts the rows beside it, and those above its anchor can move the anchor: a photo
    // may swing between two places from pass to pass, neither of them at its anchor once the
    // rows are cut around it. When it comes back to a place it had in this layout it settles at
    // the lower of the two, keeping its distance to its anchor as stored, so every layout of
    // the same text ends with it at the same place.
    auto it = m_photoTracks.find(p);
    if (it == m_photoTracks.end())
        it = m_photoTracks.insert(p, PhotoTrack{double(p->oldY()) - f.y(), {f.y()}, false});
    PhotoTrack &track = *it;
    if (track.settled)
        return;
    double top = f.y() + dy;
    if (std::any_of(track.tops.begin(), track.tops.end(),
                    [top](double t) { return std::abs(t - top) < 0.5; })) {
        track.settled = true;
        top = std::max(top, f.y());
        p->setOldY(float(top + track.offset));
    } else {
        track.tops << top;
        p->setOldY(target);
    }
    if (top == f.y())
        return;
    p->setFrame(f.translated(0, top - f.y()));
    m_movedPhotoTop = std::min({m_movedPhotoTop, cutRect(f).top(), cutRect(p->frame()).top()});
}

void PhotoTextContainer::placeGroups(int i, float target)
{
    if (!m_drawings)
        return;
    bool first = true;
    while (m_currentDrawingIndex < m_drawings->count()) {
        const int k = m_currentDrawingIndex;
        if (!first && m_drawings->charIndex(k) >= i)
            break;
        first = false;
        if (!m_drawings->hasValidStoredLocation(k)) {
            ++m_currentDrawingIndex;
            continue;
        }
        if (m_drawings->charIndex(k) >= i)
            break;
        if (target - m_drawings->oldY(k) != 0)
            m_drawings->moveToNewAnchorCharacterLocation(k, target);
        ++m_currentDrawingIndex;
    }
}

bool PhotoTextContainer::cutAround(const QRectF &q, QRectF *f, QRectF *remaining, double maxX) const
{
    if (q.x() <= 0 && q.right() > maxX)
        return false; // across the whole width: the text runs over it
    if (q.intersected(*f).width() <= 0.1)
        return false;
    const double left = q.x() - f->x();
    if (q.x() > f->x() && left > MinimumPiece) {
        const double rightWidth = f->right() - q.right();
        *remaining =
            rightWidth < MinimumPiece ? QRectF() : QRectF(q.right(), f->y(), rightWidth, f->height());
        f->setWidth(float(left));
        return true;
    }
    const double right = f->right() - q.right();
    if (right > MinimumPiece) {
        *f = QRectF(q.right(), f->y(), right, f->height());
        *remaining = QRectF();
        return true;
    }
    return false;
}

QRectF PhotoTextContainer::lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(
    const QRectF &proposed, int i, int, QRectF *remaining)
{
    QRectF scratch;
    QRectF &r = remaining ? *remaining : scratch;
    // The plain container's answer: the proposed line clipped to the container's width.
    QRectF f = proposed;
    if (f.right() > m_size.width())
        f.setRight(m_size.width());
    r = QRectF();

    if (m_partialReflow) {
        m_partialReflow = false;
        m_lastRect = QRectF(0, r.y(), 100, 0);
    }
    if (i == 0) {
        m_currentPhotoIndex = 0;
        m_currentDrawingIndex = 0;
        m_lastRect = QRectF(0, 0, 0, 0);
    }
    if (i == m_textLength) {
        m_currentPhotoIndex = int(m_photos.size());
        m_currentDrawingIndex = m_drawings ? m_drawings->count() : 0;
        return f;
    }
    // The page view adds the same margin of 8 to the anchor positions it reports.
    const float target = float(m_lastRect.y() + m_lastRect.height() + 8);
    placePhotos(i, target);
    placeGroups(i, target);

    const double maxX = float(m_size.width() - m_padding);
    for (int pass = 0; pass < MaximumCutPasses && f.width() > 0 && m_currentPhotoIndex >= 0; ++pass) {
        bool changed = false;
        const int last = std::min(m_currentPhotoIndex, int(m_photos.size()) - 1);
        for (int k = 0; k <= last; ++k) {
            changed = cutAround(cutRect(m_photos[k]->frame()), &f, &r, maxX) || changed;
        }
        if (!changed)
            break;
    }
    if (f.width() < 0)
        f.setWidth(0);
    if (f.right() > maxX)
        f.setWidth(maxX - f.x());
    m_lastRect = f;
    return f;
}
