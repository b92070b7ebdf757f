#include "NoteInfoRewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <filesystem>

#include "FileClaim.h"
#include "OrganizerLog.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "iCloudManager.h"

namespace {

// Free names tried when other files keep taking the chosen one.
constexpr int kMaxPlacings = 100;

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
    QString title; // as the edit left it, for the next free name when another file takes target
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
        title = dict->value(QStringLiteral("title")).toString();
        if (!PropertyList::writeFile(entry.filePath(), *dict, &why, {}, nullptr, true,
                                     PropertyList::KeyOrder::SmallValuesFirst))
            return fail(errorText, why);
        ++lists;
    }
    if (lists == 0)
        return fail(errorText, QObject::tr("%1 holds no note properties.").arg(path));

    // Packed under a name no scan admits, then put in place in one step: over the note itself, or
    // linked under a new name, which fails rather than replace a file that took that name since
    // it was chosen (the next free name is taken then).
    const QFileInfo targetInfo(target);
    const QString packed = targetInfo.absolutePath() + QStringLiteral("/.noteinfo-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    const auto discard = qScopeGuard([&] { QFile::remove(packed); });
    if (!TarLibrary::tarFolderTo(scratch.path(), packed))
        return fail(errorText, QObject::tr("%1 could not be packed.").arg(target));
    QString placed = target;
    if (target == path) {
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(QFile::encodeName(packed).toStdString()),
                                std::filesystem::path(QFile::encodeName(target).toStdString()), ec);
        if (ec)
            return fail(errorText, QString::fromStdString(ec.message()));
    } else {
        FileClaim::Result linked = FileClaim::Result::Taken;
        for (int attempt = 0; attempt < kMaxPlacings && linked == FileClaim::Result::Taken; ++attempt) {
            if (attempt > 0)
                placed = title.isEmpty() ? QString() : targetPath(path, title);
            if (placed.isEmpty() || placed == path)
                break;
            QString why;
            linked = FileClaim::linkNoReplace(packed, placed, &why);
            if (linked == FileClaim::Result::Failed)
                return fail(errorText, why);
        }
        if (linked != FileClaim::Result::Done)
            return fail(errorText, QObject::tr("No free name was found for %1.").arg(target));
    }
    if (placed != path && QFileInfo::exists(placed) && !iCloudManager::theManager().removeItemAtPath(path))
        qCWarning(lcOrganizer) << "old note file not removed" << path;
    return true;
}
