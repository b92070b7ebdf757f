#pragma once
#include <QDir>
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include "PropertyList.h"

// A note's working folder holding a recording and its property list "<name>", packed by the
// system's tar (an independent writer of the format) into `archive` when that is not empty.
inline bool makeNote(const QString &folder, const QVariantMap &properties, const QString &archive = {},
                     const QString &name = QStringLiteral("ABC.xml"))
{
    if (!QDir().mkpath(folder) || !PropertyList::writeFile(folder + "/" + name, properties))
        return false;
    QFile audio(folder + "/take.caf");
    if (!audio.open(QIODevice::WriteOnly) || audio.write(QByteArray(700, 'a')) != 700)
        return false;
    audio.close();
    if (archive.isEmpty())
        return true;
    // The recording first, so a reader must step over a member to find the property list.
    return QProcess::execute("tar", {"--format=ustar", "-cf", archive, "-C", folder, "take.caf", name}) == 0;
}
