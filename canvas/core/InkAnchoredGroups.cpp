/*
 * Presents the ink layer's stroke groups to the text layout by index, forwarding each call to the
 * DrawingModel.
 */
#include "InkAnchoredGroups.h"

#include "DrawingModel.h"

int InkAnchoredGroups::count() const
{
    return int(m_ink->strokeGroups().size());
}

// The index must be below count() as the list stands now; std::vector-style at() rejects others.
int InkAnchoredGroups::charIndex(int i) const
{
    return m_ink->strokeGroups().at(std::size_t(i))->charIndex();
}

float InkAnchoredGroups::oldY(int i) const
{
    return m_ink->strokeGroups().at(std::size_t(i))->oldY();
}

bool InkAnchoredGroups::hasValidStoredLocation(int i) const
{
    return m_ink->strokeGroups().at(std::size_t(i))->hasValidStoredLocation();
}

void InkAnchoredGroups::moveToNewAnchorCharacterLocation(int i, float newY)
{
    m_ink->rescaleStrokeGroupToNewAnchorCharacterLocation(i, newY);
}
