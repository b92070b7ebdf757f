/*
 * Tests and cleans item names by the same control-character rule, so a name from CleanedItemName
 * passes IsSafeItemName unless it is empty.
 */
#include "ItemNames.h"

namespace {

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || c.category() == QChar::Other_Control;
}

} // namespace

bool IsSafeItemName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : name)
        if (isControl(c))
            return false;
    return true;
}

QString CleanedItemName(const QString &typed)
{
    QString name;
    name.reserve(typed.size());
    for (const QChar c : typed) {
        if (isControl(c))
            continue;
        name.append(c == QLatin1Char('/') ? QLatin1Char('-') : c);
    }
    // Stripped last, when removals and replacements have settled what comes first: "../a" becomes
    // "..-a" and then "-a".
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    return name.mid(start);
}
