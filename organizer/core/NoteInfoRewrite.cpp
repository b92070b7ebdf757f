#include "NoteInfoRewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <filesystem>

#include "OrganizerLog.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "iCloudManager.h"

namespace {

bool fail(QString *errorText, const QString &why)
{
    qCWarning(lcOrganizer) << "note info not saved:" << why;
    if (errorText)
        *errorText = why;
    return false;
}

} // namespace

QString NoteInfoRewrite::targetPath(const QString &path, const QString &title)
{
    if (title.isEmpty() || title.contains(QLatin1Char('/')))
        return path;
    const QFileInfo note(path);
    const QString folder = note.absolutePath();
    const QString extension = note.suffix();
    const QString proposed = folder + QLatin1Char('/') + title + QLatin1Char('.') + extension;
    if (proposed == path)
        return path;
    // A title of dots alone would name no ordinary file.
    if (QFileInfo(proposed).fileName().startsWith(QLatin1Char('.')))
        return path;
    QString target = proposed;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (target == path)
            return path;
        target = folder + QLatin1Char('/') + QStringLiteral("%1 %2.%3").arg(title).arg(n).arg(extension);
    }
    return target;
}

bool NoteInfoRewrite::rewrite(const QString &path, const QString &target, const Edit &edit,
                              QString *errorText)
{
    // QTemporaryDir makes the folder readable by this user alone and removes it on return.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/tonequill-noteinfo-XXXXXX"));
    if (!scratch.isValid())
        return fail(errorText, QObject::tr("No scratch folder could be made for %1.").arg(path));
    if (!TarLibrary::untarFileTo(path, scratch.path()))
        return fail(errorText, QObject::tr("%1 could not be unpacked.").arg(path));

    int lists = 0;
    const QFileInfoList entries = QDir(scratch.path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!entry.suffix().contains(QLatin1String("xml"), Qt::CaseInsensitive))
            continue;
        QString why;
        std::optional<QVariantMap> dict = PropertyList::readDictionary(entry.filePath(), &why);
        if (!dict) {
            qCWarning(lcOrganizer) << "note property list skipped" << entry.filePath() << why;
            continue;
        }
        edit(*dict);
        if (!PropertyList::writeFile(entry.filePath(), *dict, &why))
            return fail(errorText, why);
        ++lists;
    }
    if (lists == 0)
        return fail(errorText, QObject::tr("%1 holds no note properties.").arg(path));

    // Packed under a name no scan admits, then moved over the target in one step.
    const QFileInfo targetInfo(target);
    const QString packed = targetInfo.absolutePath() + QStringLiteral("/.noteinfo-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    if (!TarLibrary::tarFolderTo(scratch.path(), packed)) {
        QFile::remove(packed);
        return fail(errorText, QObject::tr("%1 could not be packed.").arg(target));
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(packed.toStdString()),
                            std::filesystem::path(target.toStdString()), ec);
    if (ec) {
        QFile::remove(packed);
        return fail(errorText, QString::fromStdString(ec.message()));
    }
    if (target != path && QFileInfo::exists(target) && !iCloudManager::theManager().removeItemAtPath(path))
        qCWarning(lcOrganizer) << "old note file not removed" << path;
    return true;
}
