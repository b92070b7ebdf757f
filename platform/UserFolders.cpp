#include "UserFolders.h"

#include "PlatformLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kSupportFolderName = QStringLiteral("com.Quorvane.TonequillMac");

// Creates the folder (and missing parents) when it is not there yet. The path on success, empty
// when it cannot be made or a file stands in its place.
QString ensureFolder(const QString &path, std::optional<QFile::Permissions> permissions = std::nullopt)
{
    const QFileInfo info(path);
    if (info.isDir())
        return path;
    if (info.exists()) {
        qCWarning(lcPlatform) << "per-user folder blocked by a file:" << path;
        return {};
    }
    QDir dir;
    if (!dir.mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(lcPlatform) << "per-user folder's parent not created:" << path;
        return {};
    }
    const bool made = permissions ? dir.mkdir(path, *permissions) : dir.mkdir(path);
    // Another process may have made it in the meantime.
    if (!made && !QFileInfo(path).isDir()) {
        qCWarning(lcPlatform) << "per-user folder not created:" << path;
        return {};
    }
    return path;
}

QString subFolder(const QString &name)
{
    const QString support = UserFolders::supportFolder();
    return support.isEmpty() ? QString() : ensureFolder(support + QLatin1Char('/') + name);
}

} // namespace

QString UserFolders::supportFolder()
{
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rules say.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QLatin1String("/.local/share");
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + kSupportFolderName);
    return ensureFolder(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString UserFolders::temporaryFilesFolder()
{
    return subFolder(QStringLiteral("TemporaryFiles"));
}

QString UserFolders::autosaveBackupsFolder()
{
    return subFolder(QStringLiteral("AutosaveBackups"));
}

QString UserFolders::webHistoryPath()
{
    const QString support = supportFolder();
    return support.isEmpty() ? QString() : support + QLatin1String("/WebHistory.xml");
}

QString UserFolders::documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        qCWarning(lcPlatform) << "no Documents folder is known";
        return {};
    }
    return ensureFolder(QDir::cleanPath(documents));
}
