/*
 * Fills two combo boxes from fixed title lists, turns their current texts into a font, and turns a
 * given font back into a selection. The texts are the only state, read anew each time
 * drawingFont() is called. A choice by the user sends drawingFontChange without values, so a
 * receiver asks for the font afterwards. setDrawingFont() goes the other way and sends nothing,
 * because QComboBox emits activated for user choices and not for setCurrentIndex().
 */
#include "InkFontControls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLocale>
#include <cmath>

#include "CanvasLog.h"
#include "InkFonts.h"

const QStringList &InkFontControls::fontNameTitles()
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

const QStringList &InkFontControls::sizeTitles()
{
    static const QStringList sizes{"9",  "10", "11", "12", "13", "14",  "18", "24",
                                   "36", "48", "64", "72", "96", "144", "288"};
    return sizes;
}

InkFontControls::InkFontControls(QWidget *parent) : QWidget(parent)
{
    m_fontNames = new QComboBox(this);
    m_fontNames->addItems(fontNameTitles());
    // The start indexes are positions in the title lists, so a title inserted before "Arial" or
    // "18" shifts what is chosen at start.
    m_fontNames->setCurrentIndex(InitialFontIndex);
    m_fontSizes = new QComboBox(this);
    m_fontSizes->addItems(sizeTitles());
    m_fontSizes->setCurrentIndex(InitialSizeIndex);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_fontNames, 1);
    layout->addWidget(m_fontSizes);
    connect(m_fontNames, &QComboBox::activated, this, &InkFontControls::drawingFontChange);
    connect(m_fontSizes, &QComboBox::activated, this, &InkFontControls::drawingFontChange);
}

QString InkFontControls::selectedFontName() const
{
    return m_fontNames->currentText();
}

double InkFontControls::selectedFontSize() const
{
    // Parsed in the C locale, so the result does not depend on the user's number format.
    return QLocale::c().toDouble(m_fontSizes->currentText());
}

QFont InkFontControls::drawingFont() const
{
    return InkFonts::fontNamed(selectedFontName(), selectedFontSize());
}

void InkFontControls::setDrawingFont(const QString &fontName, double pointSize)
{
    qCDebug(lcCanvas) << "Trying to select" << fontName << pointSize;
    for (int i = 0; i < m_fontSizes->count(); ++i) {
        // With 13.5 the loop stops at 13, although 14 is just as near; 20 is too far from both 18
        // and 24, so the old size stays.
        if (std::fabs(QLocale::c().toDouble(m_fontSizes->itemText(i)) - pointSize) < 1.0) {
            m_fontSizes->setCurrentIndex(i);
            break;
        }
    }
    int nameIndex = m_fontNames->findText(fontName);
    if (nameIndex < 0) {
        qCInfo(lcCanvas) << "Invalid font name!" << fontName;
        QString stripped = fontName;
        // "ArialMT" becomes "Arial" and is found at index 1, whereas "Arial-BoldMT" is in the list
        // as it stands and never gets here.
        stripped.remove(QStringLiteral("MT"));
        nameIndex = m_fontNames->findText(stripped);
        if (nameIndex < 0 && !stripped.isEmpty()) {
            // selectedFontName() then returns this title without "MT", and a second call with the
            // same name finds the item instead of adding another.
            m_fontNames->addItem(stripped);
            nameIndex = m_fontNames->count() - 1;
        }
    }
    // Still negative when the name is empty or nothing but "MT"; passing -1 on would clear the
    // selection.
    if (nameIndex >= 0)
        m_fontNames->setCurrentIndex(nameIndex);
}
