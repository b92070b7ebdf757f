#pragma once
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "InkColor.h"
#include "UniversalTimecode.h"

// The stored form of a text box on an ink layer: its unscaled rectangle (x from the left, y from
// the layer's top down to the box's bottom edge), plain text, font as stored (name kept even when
// this machine lacks it), colour, time and anchor. Plain value; main thread.
struct TextBoxRecord
{
    QRectF nativeRect;                 // floats as stored
    std::optional<QString> textString; // absent: the box keeps its empty text and system font
    QString fontName;
    float fontSize = 0;
    InkColor color;
    double timecode = 0; // seconds; 0 when missing
    int charIndex = 0;   // anchor character
    float oldY = 0;      // page y of the anchor character's bottom when recorded
    std::optional<UniversalTimecode> universalTC;

    QVariantMap representation() const;
    // Missing numbers read as 0. False (reason in errorText) when a key holds a value of the wrong
    // kind; the record is then not used.
    bool initWithRepresentation(const QVariantMap &map, QString *errorText = nullptr);
};
