#pragma once
#include "PhotoTextContainer.h"

class DrawingModel;

// The ink layer's stroke groups as seen by the text layout: reads the layer's own group list on
// every call, so groups added, removed or sorted between passes are seen at once. Does not own
// the layer, which must outlive it. Main thread.
class InkAnchoredGroups : public AnchoredGroupList
{
public:
    explicit InkAnchoredGroups(DrawingModel *ink) : m_ink(ink) {}

    int count() const override;
    int charIndex(int i) const override;
    float oldY(int i) const override;
    bool hasValidStoredLocation(int i) const override;
    void moveToNewAnchorCharacterLocation(int i, float newY) override;

private:
    DrawingModel *m_ink;
};
