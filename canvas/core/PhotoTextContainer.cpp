#include "PhotoTextContainer.h"

#include "CanvasLog.h"
#include "Photo.h"

PhotoTextContainer::PhotoTextContainer(const QSizeF &containerSize) : m_size(containerSize) {}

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
            if (dy != 0) {
                const QRectF f = p->frame();
                p->setFrame(f.translated(0, dy));
                p->setOldY(target);
            }
        }
        ++m_currentPhotoIndex;
    }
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
            const QRectF pf = m_photos[k]->frame();
            // The photo's wrapping box: 60 left, 3 up (25 up from the layer's top-down frame), 20 wider.
            const QRectF q(pf.x() - 60, pf.y() + Photo::PageOffset - 25, pf.width() + 20, pf.height());
            changed = cutAround(q, &f, &r, maxX) || changed;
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
