#include "NoteFileStamp.h"

#include "NoteLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

NoteFileStamp NoteFileStamp::of(const QString &path)
{
    NoteFileStamp stamp;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return stamp;
    stamp.m_path = info.absoluteFilePath();
    stamp.m_modified = info.lastModified();
    stamp.m_size = info.size();
    return stamp;
}

bool NoteFileStamp::changedOnDisk() const
{
    if (isEmpty())
        return false;
    const QFileInfo info(m_path);
    return !info.isFile() || info.lastModified() != m_modified || info.size() != m_size;
}

QString NoteFileStamp::keepOtherVersion(const QString &target, bool *copyFailed) const
{
    if (copyFailed)
        *copyFailed = false;
    if (isEmpty() || QFileInfo(target).absoluteFilePath() != m_path || !QFileInfo(m_path).isFile() ||
        !changedOnDisk())
        return {};
    const QFileInfo item(m_path);
    const QString suffix = item.suffix().isEmpty() ? QString() : QLatin1Char('.') + item.suffix();
    const QString base = item.completeBaseName() + QStringLiteral(" (") +
                         QCoreApplication::translate("NoteFileStamp", "another version") +
                         QStringLiteral(", ") +
                         item.lastModified().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    QString copy = item.absolutePath() + QLatin1Char('/') + base + QLatin1Char(')') + suffix;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = item.absolutePath() + QLatin1Char('/') + base + QLatin1Char(' ') + QString::number(n) +
               QLatin1Char(')') + suffix;
    if (!QFile::copy(m_path, copy)) {
        qCWarning(lcNote) << "could not keep the version written elsewhere" << m_path << "as" << copy;
        if (copyFailed)
            *copyFailed = true;
        return {};
    }
    qCInfo(lcNote) << "kept the version written elsewhere as" << copy;
    return copy;
}
