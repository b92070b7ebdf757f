#include "ClassArchiveNames.h"

#include "OrganizerLog.h"

#include <QFileInfo>

bool IsClassArchive(const QString &path)
{
    // A folder path may end in a slash; the extension belongs to the last named component.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return QFileInfo(trimmed).suffix() == QLatin1String("classarchive");
}

QString LongestCommonPrefix(const QString &a, const QString &b)
{
    if (a.isNull() || b.isNull()) {
        qCDebug(lcOrganizer) << "longest common prefix of" << a << b << "->" << b;
        return b;
    }
    qsizetype n = 0;
    const qsizetype limit = qMin(a.size(), b.size());
    while (n < limit && a.at(n) == b.at(n))
        ++n;
    // Never split a surrogate pair: a prefix ending in a high surrogate is not a whole character.
    if (n > 0 && a.at(n - 1).isHighSurrogate())
        --n;
    const QString prefix = a.left(n);
    qCDebug(lcOrganizer) << "longest common prefix of" << a << b << "->" << prefix;
    return prefix;
}
