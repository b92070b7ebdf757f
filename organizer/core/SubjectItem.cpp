#include "SubjectItem.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include "OrganizerLog.h"
#include "iCloudManager.h"

namespace {

bool fail(QString *errorText, const QString &why)
{
    if (errorText)
        *errorText = why;
    return false;
}

bool makeFolder(const QString &folder, QString *errorText)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (QDir().mkpath(folder))
        return true;
    qCWarning(lcOrganizer) << "cannot create item folder" << folder;
    return fail(errorText, QObject::tr("The folder %1 could not be created.").arg(folder));
}

bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink() || info.fileName() == QLatin1String("metadata.xml");
}

} // namespace

QString SubjectItem::newItemName(const QString &extension)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

QString SubjectItem::cleanFileName(const QString &name)
{
    QString clean = QUrl::fromPercentEncoding(name.toUtf8());
    for (QChar &c : clean) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // A leading dot would hide the file (and ".." would name the parent folder).
    while (!clean.isEmpty() && (clean.front() == QLatin1Char('.') || clean.front().isSpace()))
        clean.remove(0, 1);
    clean = clean.trimmed();
    while (clean.toUtf8().size() > 200)
        clean.chop(1);
    return clean;
}

QString SubjectItem::uniqueAttachmentPath(const QString &folder, const QString &name)
{
    QString path = folder + QLatin1Char('/') + name;
    if (!taken(path))
        return path;
    const QFileInfo info(name);
    const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    const QString extension = info.completeBaseName().isEmpty() ? QString() : info.suffix();
    for (int k = 1;; ++k) {
        path = folder + QLatin1Char('/') + QStringLiteral("%1-%2.%3").arg(base).arg(k).arg(extension);
        if (!taken(path))
            return path;
    }
}

QString SubjectItem::shortcutBaseName(const QUrl &url)
{
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    const QString last = encodedPath.section(QLatin1Char('/'), -1);
    // The extension goes before cleaning, so an escaped slash cannot smuggle one in.
    const QString decoded = QUrl::fromPercentEncoding(last.toUtf8());
    const int dot = decoded.lastIndexOf(QLatin1Char('.'));
    const QString base = cleanFileName(dot > 0 ? decoded.left(dot) : decoded);
    return base.isEmpty() ? QStringLiteral("link") : base;
}

QByteArray SubjectItem::shortcutContent(const QUrl &url)
{
    return "[InternetShortcut]\nURL=" + url.toEncoded() + "\n";
}

QString SubjectItem::joinNames(const QStringList &names)
{
    if (names.size() <= 1)
        return names.value(0);
    if (names.size() == 2)
        return QObject::tr("%1 and %2").arg(names[0], names[1]);
    QString joined;
    for (qsizetype i = 0; i + 1 < names.size(); ++i)
        joined += names[i] + QStringLiteral(", ");
    return joined + QObject::tr("and %1").arg(names.last());
}

QStringList SubjectItem::attachments(const QString &folder)
{
    QStringList names;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : entries) {
        if (name == QLatin1String("metadata.xml") || name.startsWith(QLatin1Char('.')))
            continue;
        names.append(name);
    }
    return names;
}

QString SubjectItem::copyAttachment(const QString &folder, const QString &source, QString *errorText)
{
    const QFileInfo from(source);
    if (!from.exists()) {
        fail(errorText, QObject::tr("%1 does not exist.").arg(source));
        return {};
    }
    if (!makeFolder(folder, errorText))
        return {};
    QString name = cleanFileName(from.fileName());
    if (name.isEmpty())
        name = QStringLiteral("file");
    const QString destination = uniqueAttachmentPath(folder, name);
    QString why;
    bool copied = false;
    if (iCloudManager::isICloudPath(source) || iCloudManager::isICloudPath(destination))
        copied = iCloudManager::theManager().coordinateCopyOfSourceDestination(source, destination);
    else
        copied = iCloudManager::copyItem(source, destination, &why);
    if (!copied) {
        qCWarning(lcOrganizer) << "attachment not copied" << source << destination << why;
        fail(errorText, why.isEmpty() ? QObject::tr("%1 could not be copied.").arg(from.fileName()) : why);
        return {};
    }
    return destination;
}

QString SubjectItem::writeInternetShortcut(const QString &folder, const QUrl &url, QString *errorText)
{
    static const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("ftp"), QStringLiteral("mailto")};
    if (!url.isValid() || !schemes.contains(url.scheme().toLower())) {
        qCWarning(lcOrganizer) << "not a web address" << url;
        fail(errorText, QObject::tr("%1 is not a web address.").arg(url.toString()));
        return {};
    }
    if (!makeFolder(folder, errorText))
        return {};
    const QString path = uniqueAttachmentPath(folder, shortcutBaseName(url) + QStringLiteral(".url"));
    const QByteArray content = shortcutContent(url);
    QString why;
    const bool written = iCloudManager::theManager().coordinateWriteBlockOfURL(
        [&](const QString &p) {
            QSaveFile file(p);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
                why = file.errorString();
                return false;
            }
            return true;
        },
        path);
    if (!written) {
        qCWarning(lcOrganizer) << "shortcut not written" << path << why;
        fail(errorText, why.isEmpty() ? QObject::tr("%1 could not be written.").arg(path) : why);
        return {};
    }
    return path;
}
