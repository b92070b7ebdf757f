#pragma once
#include <QList>
#include <QRectF>
#include <QVariantList>
#include <memory>
#include <vector>

class DrawingPacket;

// The strokes of a layer are owned by one pool; groups, undo steps and the pulse list refer to them.
using PacketPool = std::vector<std::unique_ptr<DrawingPacket>>;

// Strokes drawn over or next to each other (a word, a sketch), moved together when the text
// reflows. Carries the anchor character that ties it to a line of the note text. Refers to strokes
// owned by its ink layer's pool. Main thread.
class StrokeGroup
{
public:
    explicit StrokeGroup(DrawingPacket *first);
    // Reads a stored group (each element full or brief); new strokes go into the pool. Null for an
    // empty array or one whose elements are not dictionaries.
    static std::unique_ptr<StrokeGroup> initWithRepresentation(const QVariantList &record, PacketPool &pool);

    // The stroke's bounds meet this group's bounds grown by 10 on every side.
    bool shouldBeIn(const DrawingPacket *stroke) const;
    void addStroke(DrawingPacket *stroke);
    void addStrokeWithoutInvalidating(DrawingPacket *stroke);
    bool removeStroke(DrawingPacket *stroke);
    void moveBy(float dy);

    QVariantList representation() const;
    QVariantList briefRepresentation() const;

    const QList<DrawingPacket *> &strokes() const { return m_strokes; }
    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF &bounds) { m_bounds = bounds; }
    float oldY() const { return m_oldY; }
    void setOldY(float y) { m_oldY = y; }
    int charIndex() const { return m_charIndex; }
    void setCharIndex(int index) { m_charIndex = index; }
    bool hasValidStoredLocation() const { return m_hasValidStoredLocation; }
    void setHasValidStoredLocation(bool valid) { m_hasValidStoredLocation = valid; }

    // Union that treats a rectangle of zero width or zero height as empty.
    static QRectF unionOf(const QRectF &a, const QRectF &b);

private:
    StrokeGroup() = default;
    QVariantList storedForm(bool brief) const;

    QList<DrawingPacket *> m_strokes;
    QRectF m_bounds;
    float m_oldY = 0;    // page y of the bottom of the anchor character when recorded
    int m_charIndex = 0; // anchor character, one index per UTF-16 unit
    bool m_hasValidStoredLocation = false;
};
