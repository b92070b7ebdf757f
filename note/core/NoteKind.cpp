/*
 * Maps extension text to a note kind by loose, case-insensitive matching, and a kind to its file
 * type identifier by exact comparison. Unknown input gives an empty string in both directions.
 */
#include "NoteKind.h"

QString NoteKind::kindForExtension(const QString &extension)
{
    QString kind;
    auto has = [&](const char *word) { return extension.contains(QLatin1String(word), Qt::CaseInsensitive); };
    // Later matches overwrite earlier ones, so text holding both "reelquist" and "omfld" yields
    // Omfld.
    if (has("reelquist"))
        kind = Reelquist;
    if (has("folianne"))
        kind = Folianne;
    if (has("tonequill"))
        kind = Tonequill;
    if (has("linkery") || has("wharlow"))
        kind = Linkery;
    if (has("omfld"))
        kind = Omfld;
    return kind;
}

QString NoteKind::fileTypeForKind(const QString &kind)
{
    if (kind == Tonequill)
        return QStringLiteral("com.quorvane.tonequill3");
    if (kind == Folianne)
        return QStringLiteral("com.Quorvane.Folianne");
    if (kind == Reelquist)
        return QStringLiteral("com.Quorvane.Reelquist");
    if (kind == Linkery)
        return QStringLiteral("com.Quorvane.Linkery");
    if (kind == Omfld)
        return QStringLiteral("com.Quorvane.Omnifold");
    return {};
}

bool NoteKind::isWebKind(const QString &extension)
{
    // Unlike kindForExtension, this compares whole strings and respects case.
    return extension == Linkery || extension == QLatin1String("wharlow");
}
