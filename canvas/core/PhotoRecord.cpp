/*
 * Converts one photo entry between a property list map and a PhotoRecord value. Reading fills a
 * local record and replaces the object only once the keys have passed their type checks, so a
 * failed read leaves the object as it was. Missing keys are not errors. Writing puts
 * single-precision and boolean fields into wider number types, and universalTimecode goes out only
 * when it is set.
 */
#include "PhotoRecord.h"

#include "PropertyListNumber.h"
#include "RectText.h"

namespace {

bool fail(QString *errorText, const QString &why)
{
    if (errorText)
        *errorText = why;
    return false;
}

} // namespace

bool PhotoRecord::initWithRepresentation(const QVariantMap &map, QString *errorText)
{
    PhotoRecord r;
    // A missing key succeeds and leaves *out untouched, so the default stands; only a present
    // value that is not a string fails.
    const auto textKey = [&](const char *key, QString *out) {
        const QVariant v = map.value(QLatin1String(key));
        if (!v.isValid())
            return true;
        if (v.typeId() != QMetaType::QString)
            return false;
        *out = v.toString();
        return true;
    };
    QString rectText, cropText;
    if (!textKey("filename", &r.filename) || !textKey("rect", &rectText) || !textKey("crop", &cropText))
        return fail(errorText, QStringLiteral("photo record: a text key holds another type"));
    r.rect = PhotoRectFromText(rectText);
    if (!cropText.isEmpty())
        r.crop = RectFromText(cropText);

    for (const char *key : {"absolutePosition", "timecode", "anchorChar", "anchorYLoc"}) {
        const QVariant v = map.value(QLatin1String(key));
        if (v.isValid() && !PropertyListNumber::isNumber(v))
            return fail(errorText, QStringLiteral("photo record: \"%1\" is not a number").arg(key));
    }
    r.absolutePosition = map.value(QStringLiteral("absolutePosition")).toLongLong() != 0;
    // Read only when present: converting a missing value would give 0, the start of a recording,
    // instead of -1 for none.
    if (map.contains(QStringLiteral("timecode")))
        r.timecode = map.value(QStringLiteral("timecode")).toDouble();
    if (map.contains(QStringLiteral("anchorChar"))) {
        r.hasAnchor = true;
        r.anchorChar = qint32(map.value(QStringLiteral("anchorChar")).toLongLong());
        r.anchorYLoc = map.value(QStringLiteral("anchorYLoc")).toFloat();
    }
    const QVariant utc = map.value(QStringLiteral("universalTimecode"));
    if (utc.isValid()) {
        UniversalTimecode u;
        if (utc.typeId() != QMetaType::QVariantMap || !u.initWithRepresentation(utc.toMap()))
            return fail(errorText, QStringLiteral("photo record: bad \"universalTimecode\""));
        r.universalTimecode = u;
    }
    *this = r;
    return true;
}

QVariantMap PhotoRecord::representation() const
{
    QVariantMap m;
    m.insert(QStringLiteral("filename"), filename);
    m.insert(QStringLiteral("rect"), TextFromRect(rect));
    m.insert(QStringLiteral("absolutePosition"), qint64(absolutePosition ? 1 : 0));
    m.insert(QStringLiteral("timecode"), timecode);
    m.insert(QStringLiteral("anchorChar"), qint64(anchorChar));
    // Stored as a real number holding a single-precision value.
    m.insert(QStringLiteral("anchorYLoc"), double(anchorYLoc));
    m.insert(QStringLiteral("crop"), TextFromRect(crop));
    if (universalTimecode)
        m.insert(QStringLiteral("universalTimecode"), universalTimecode->representation());
    return m;
}

bool PhotoRecord::isPlainFileName(const QString &name)
{
    // Only the exact names "." and ".." are refused, so "..a.png" passes while "a/b.png" does not.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}
