/*
 * Keeps strokes that belong together, the rectangle around them and the text anchor they follow.
 * The group holds plain pointers to its strokes; when it is read from a record, the packet pool
 * owns them and must outlive it. Adding, removing or moving strokes marks the stored anchor
 * location invalid, except through addStrokeWithoutInvalidating. In stored form the anchor travels
 * inside the first stroke's map.
 */
#include "StrokeGroup.h"

#include "CanvasLog.h"
#include "DrawingPacket.h"

StrokeGroup::StrokeGroup(DrawingPacket *first)
{
    m_strokes.append(first);
    m_bounds = first->extremes();
}

QRectF StrokeGroup::unionOf(const QRectF &a, const QRectF &b)
{
    // A side with zero width or height adds nothing and the other is returned unchanged. Negative
    // sizes do not count as empty, hence the normalizing before uniting.
    const bool aEmpty = a.width() == 0 || a.height() == 0;
    const bool bEmpty = b.width() == 0 || b.height() == 0;
    if (aEmpty)
        return b;
    if (bEmpty)
        return a;
    return a.normalized().united(b.normalized());
}

bool StrokeGroup::shouldBeIn(const DrawingPacket *stroke) const
{
    // Strokes within 10 of the bounds join: bounds from x = 100 to 150 reach from 90 to 160, so a
    // stroke starting at 155 can join and one at 165 cannot.
    const QRectF grown(m_bounds.x() - 10, m_bounds.y() - 10, m_bounds.width() + 20, m_bounds.height() + 20);
    return grown.intersects(stroke->extremes());
}

void StrokeGroup::addStroke(DrawingPacket *stroke)
{
    m_hasValidStoredLocation = false;
    addStrokeWithoutInvalidating(stroke);
}

void StrokeGroup::addStrokeWithoutInvalidating(DrawingPacket *stroke)
{
    m_bounds = unionOf(m_bounds, stroke->extremes());
    m_strokes.append(stroke);
}

bool StrokeGroup::removeStroke(DrawingPacket *stroke)
{
    const qsizetype at = m_strokes.indexOf(stroke);
    if (at < 0)
        return false;
    m_hasValidStoredLocation = false;
    m_strokes.removeAt(at);
    // A union cannot shrink, so the bounds are rebuilt from the strokes left. When the last one
    // goes, the old bounds remain.
    if (!m_strokes.isEmpty()) {
        m_bounds = m_strokes.first()->extremes();
        for (qsizetype i = 1; i < m_strokes.size(); ++i)
            m_bounds = unionOf(m_bounds, m_strokes.at(i)->extremes());
    }
    return true;
}

void StrokeGroup::moveBy(float dy)
{
    m_hasValidStoredLocation = false;
    m_bounds.moveTop(m_bounds.y() + dy);
    for (DrawingPacket *stroke : std::as_const(m_strokes))
        stroke->moveBy(dy);
}

QVariantList StrokeGroup::storedForm(bool brief) const
{
    QVariantList list;
    list.reserve(m_strokes.size());
    for (const DrawingPacket *stroke : m_strokes)
        list.append(brief ? stroke->briefRepresentation() : stroke->representation());
    if (!list.isEmpty()) {
        // toMap() returns a copy, so the map must be put back into the list after the anchor is
        // added.
        QVariantMap first = list.first().toMap();
        first.insert(QStringLiteral("anchorChar"), qint64(m_charIndex));
        first.insert(QStringLiteral("anchorYLoc"), double(m_oldY));
        list.first() = first;
    }
    return list;
}

QVariantList StrokeGroup::representation() const
{
    return storedForm(false);
}

QVariantList StrokeGroup::briefRepresentation() const
{
    return storedForm(true);
}

std::unique_ptr<StrokeGroup> StrokeGroup::initWithRepresentation(const QVariantList &record, PacketPool &pool)
{
    if (record.isEmpty()) {
        qCWarning(lcCanvas) << "stroke group record is empty; skipped";
        return nullptr;
    }
    // The elements are all checked before the first packet is made, so a rejected record adds
    // nothing to the pool.
    for (const QVariant &element : record) {
        if (element.typeId() != QMetaType::QVariantMap) {
            qCWarning(lcCanvas) << "stroke group record holds a" << element.typeName() << "; group skipped";
            return nullptr;
        }
    }
    std::unique_ptr<StrokeGroup> group(new StrokeGroup);
    const QVariantMap first = record.first().toMap();
    for (qsizetype i = 0; i < record.size(); ++i) {
        pool.push_back(DrawingPacket::initWithRepresentation(record.at(i).toMap()));
        DrawingPacket *stroke = pool.back().get();
        if (i == 0)
            group->m_bounds = stroke->extremes();
        else
            group->m_bounds = unionOf(group->m_bounds, stroke->extremes());
        group->m_strokes.append(stroke);
    }
    // Only a record with anchorChar makes the location valid; a missing anchorYLoc then reads as
    // 0.
    if (first.contains(QStringLiteral("anchorChar"))) {
        group->m_charIndex = first.value(QStringLiteral("anchorChar")).toInt();
        group->m_oldY = first.value(QStringLiteral("anchorYLoc")).toFloat();
        group->m_hasValidStoredLocation = true;
    }
    return group;
}
