/*
 * Turns a text box record into a key-value map for storage and fills a record from such a map.
 * Reading first checks the number keys, then resets the record and copies values over, so a
 * refused map leaves the record as it was. Text brings its font, colour and times with it; the
 * anchor is read separately.
 */
#include "TextBoxRecord.h"

#include "CanvasLog.h"
#include "DrawingPacket.h"

QVariantMap TextBoxRecord::representation() const
{
    QVariantMap map;
    // Narrowed to float first, so the map holds what reading gives back: 0.1 is stored as about
    // 0.1000000015.
    map.insert(QStringLiteral("x"), double(float(nativeRect.x())));
    map.insert(QStringLiteral("y"), double(float(nativeRect.y())));
    map.insert(QStringLiteral("width"), double(float(nativeRect.width())));
    map.insert(QStringLiteral("height"), double(float(nativeRect.height())));
    map.insert(QStringLiteral("textString"), textString.value_or(QString()));
    map.insert(QStringLiteral("fontName"), fontName);
    map.insert(QStringLiteral("fontSize"), double(fontSize));
    map.insert(QStringLiteral("red"), double(color.red));
    map.insert(QStringLiteral("green"), double(color.green));
    map.insert(QStringLiteral("blue"), double(color.blue));
    map.insert(QStringLiteral("alpha"), double(color.alpha));
    map.insert(QStringLiteral("timecode"), timecode);
    map.insert(QStringLiteral("anchorChar"), qint64(charIndex));
    map.insert(QStringLiteral("anchorYLoc"), double(oldY));
    if (universalTC)
        map.insert(QStringLiteral("utc"), universalTC->representation());
    return map;
}

bool TextBoxRecord::initWithRepresentation(const QVariantMap &map, QString *errorText)
{
    static const char *const numberKeys[] = {"x",        "y",        "width",      "height",
                                             "fontSize", "red",      "green",      "blue",
                                             "alpha",    "timecode", "anchorChar", "anchorYLoc"};
    for (const char *key : numberKeys) {
        const QVariant v = map.value(QLatin1String(key));
        bool ok = true;
        if (v.isValid())
            v.toDouble(&ok);
        if (!ok || (v.isValid() && v.typeId() == QMetaType::QString)) {
            qCWarning(lcCanvas) << "text box record:" << key << "is not a number";
            if (errorText)
                *errorText = QStringLiteral("A text box's \"%1\" is not a number.").arg(QLatin1String(key));
            return false;
        }
    }
    auto num = [&map](const char *key) { return map.value(QLatin1String(key)).toDouble(); };
    *this = TextBoxRecord();
    nativeRect = QRectF(float(num("x")), float(num("y")), float(num("width")), float(num("height")));
    // Without this key the text stays absent and font, colour and times keep their defaults; an
    // empty string still counts as text.
    if (map.contains(QStringLiteral("textString"))) {
        textString = map.value(QStringLiteral("textString")).toString();
        color = InkColor{float(num("red")), float(num("green")), float(num("blue")), float(num("alpha"))};
        fontName = map.value(QStringLiteral("fontName")).toString();
        fontSize = float(num("fontSize"));
        timecode = num("timecode");
        universalTC = readUniversalTC(map);
    }
    // anchorYLoc counts only beside anchorChar; alone it is checked but not used.
    if (map.contains(QStringLiteral("anchorChar"))) {
        // A fraction is cut off: 12.7 gives character 12.
        charIndex = int(num("anchorChar"));
        oldY = float(num("anchorYLoc"));
    }
    return true;
}
