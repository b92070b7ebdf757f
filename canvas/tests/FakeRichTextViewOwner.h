/*
 * Answers the note interface from plain public members, so a test can call into the text view and
 * then read back what arrived, in order of arrival for the lists.
 */
#pragma once
#include <QList>
#include <utility>

#include "RichTextViewOwner.h"
#include "TextChange.h"

// Records what the page text view asks of its note.
class FakeRichTextViewOwner : public RichTextViewOwner
{
public:
    QList<std::pair<int, double>> seeks;
    QList<QPointF> touches;
    QList<TextChange> changes;
    CharacterRange selection;
    int selectAllCalls = 0;
    bool edited = false;

    void loadTimeForCharacterWithOffset(int index, double offset) override { seeks.append({index, offset}); }
    void processTouch(const QPointF &pagePoint) override { touches << pagePoint; }
    CharacterRange selectedRange() const override { return selection; }
    // Leaves an empty range at 0, which selectedRange() then hands back; selectAll() only counts
    // and leaves the selection alone.
    void clearSelection() override { selection = {0, 0}; }
    void setHasEdited(bool e) override { edited = e; }
    void setHasContent(bool) override {}
    void registerTextChange(const TextChange &change) override { changes << change; }
    void selectAll() override { ++selectAllCalls; }
};
