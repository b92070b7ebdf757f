#pragma once
#include <QStringList>

// The font and size choices of an ink text box in a note's drawing tools, and how a selected text
// box's font is found among them. The window shows the pop-ups; the choosing is here. Pure; any
// thread.
struct NoteKindDrawingFonts
{
    // Font names in pop-up order; "Arial" (index 1) is chosen at start.
    static const QStringList &fontNames();
    // Point sizes as the pop-up titles them; "18" (index 6) is chosen at start.
    static const QStringList &sizeTitles();
    static constexpr int kInitialFontIndex = 1;
    static constexpr int kInitialSizeIndex = 6;

    // The item for a font name: the name itself, else the name with every "MT" removed (a
    // PostScript name the list knows without it); -1 when neither is in the list.
    static int fontIndexForName(const QString &name);
    // The first size item less than 1 point from pointSize; -1 when none (the choice stays).
    static int sizeIndexForPointSize(double pointSize);
};
