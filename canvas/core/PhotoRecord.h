#pragma once
#include "UniversalTimecode.h"
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <optional>

// The stored form of one photo of a note page (an entry of the note's "images" array). A plain
// value; any thread.
//
// rect is in page coordinates: y grows downward from the page origin, 22 points below the photo
// layer's top edge. crop is in fractions of the uncropped image with y measured up from the
// image's bottom edge; a zero width or height means uncropped.
struct PhotoRecord
{
    QString filename;
    QRectF rect;
    bool absolutePosition = false;
    double timecode = -1.0; // seconds; -1 = none
    bool hasAnchor = false; // "anchorChar" was present
    qint32 anchorChar = 0;
    float anchorYLoc = 0.0f;
    QRectF crop;
    std::optional<UniversalTimecode> universalTimecode;

    // False (with a reason) when a key holds a value of the wrong type; missing keys take their
    // defaults. "rect" sides are raised to at least 10.
    bool initWithRepresentation(const QVariantMap &map, QString *errorText = nullptr);
    QVariantMap representation() const;

    // True for a plain file name inside the working folder; false for a name that could leave it
    // (a separator, "." or "..", a NUL) or an empty one.
    static bool isPlainFileName(const QString &name);
};
