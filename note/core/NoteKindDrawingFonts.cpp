/*
 * Holds the ordered font and size lists and finds the list index for a given font name or point
 * size. The lists are built on first use and then shared by reference. Indexes are positions in
 * them, so reordering or inserting entries also shifts what kInitialFontIndex and
 * kInitialSizeIndex select.
 */
#include "NoteKindDrawingFonts.h"

#include <QLocale>
#include <cmath>

#include "NoteLog.h"

const QStringList &NoteKindDrawingFonts::fontNames()
{
    static const QStringList names{"AndaleMono",
                                   "Arial",
                                   "Arial-Black",
                                   "Arial-BoldItalicMT",
                                   "Arial-BoldMT",
                                   "Arial-ItalicMT",
                                   "BrushScriptMT",
                                   "ComicSansMS",
                                   "ComicSansMS-Bold",
                                   "Georgia",
                                   "Georgia-Bold",
                                   "Georgia-BoldItalic",
                                   "Georgia-Italic",
                                   "Impact",
                                   "TimesNewRomanPSMT",
                                   "TimesNewRomanPS-ItalicMT",
                                   "TimesNewRomanPS-BoldMT",
                                   "TimesNewRomanPS-BoldItalicMT",
                                   "TrebuchetMS",
                                   "TrebuchetMS-Bold",
                                   "TrebuchetMS-Italic",
                                   "Verdana",
                                   "Verdana-Bold",
                                   "Verdana-BoldItalic",
                                   "Verdana-Italic",
                                   "Webdings"};
    return names;
}

const QStringList &NoteKindDrawingFonts::sizeTitles()
{
    static const QStringList sizes{"9",  "10", "11", "12", "13", "14",  "18", "24",
                                   "36", "48", "64", "72", "96", "144", "288"};
    return sizes;
}

int NoteKindDrawingFonts::fontIndexForName(const QString &name)
{
    // The full name is tried first because some entries contain "MT" themselves; stripping
    // "Arial-BoldMT" straight away would miss its entry.
    const int direct = int(fontNames().indexOf(name));
    if (direct >= 0)
        return direct;
    qCInfo(lcNote) << "Invalid font name!" << name;
    QString stripped = name;
    stripped.remove(QStringLiteral("MT"));
    // "ArialMT" becomes "Arial" and gives index 1; a name still not found gives -1 from indexOf.
    return int(fontNames().indexOf(stripped));
}

int NoteKindDrawingFonts::sizeIndexForPointSize(double pointSize)
{
    const QStringList &sizes = sizeTitles();
    for (int i = 0; i < sizes.size(); ++i) {
        // The first match wins, not the nearest: 13.9 is 0.9 from "13", so it gives index 4
        // although "14" is closer. 16 is 2 away from both "14" and "18" and gives -1. The C locale
        // keeps the parsing independent of the user's settings.
        if (std::fabs(QLocale::c().toDouble(sizes[i]) - pointSize) < 1.0)
            return i;
    }
    return -1;
}
