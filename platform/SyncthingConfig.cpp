/*
 * Finds the user's Syncthing configuration, takes its folders, device names and REST settings out
 * of the XML, and answers lookups on the result. Reading runs in two stages: read deals with the
 * file and its size, then hands the bytes to fromXml, which touches no file of its own. Either
 * stage gives nullopt and a reason on failure, so a half-read configuration does not get out. The
 * lookups work on the filled lists alone, apart from resolving links on disk.
 */
#include "SyncthingConfig.h"

#include "PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

constexpr qint64 kMaxFileSize = 16 * 1024 * 1024; // bytes

// A relative value counts as unset, as the XDG rules ask; otherwise the result would depend on the
// working directory.
QString xdgFolder(const char *variable, const char *fallbackBelowHome)
{
    const QString set = qEnvironmentVariable(variable);
    if (!set.isEmpty() && QFileInfo(set).isAbsolute())
        return set;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

// "~/Sync" becomes the home path plus "/Sync". A "~name" form comes back unchanged, and fromXml
// then drops that folder as not absolute.
QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString resolved(const QString &path)
{
    // The canonical path is empty when nothing exists at the path, hence the fallback that works
    // on the text alone.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

} // namespace

QString SyncthingConfig::userConfigPath()
{
    // Order matters: when both places hold a file, the state folder's wins.
    for (const QString &folder :
         {xdgFolder("XDG_STATE_HOME", ".local/state"), xdgFolder("XDG_CONFIG_HOME", ".config")}) {
        const QString path = folder + QStringLiteral("/syncthing/config.xml");
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

std::optional<SyncthingConfig> SyncthingConfig::read(const QString &path, QString *errorText)
{
    auto fail = [&](const QString &reason) -> std::optional<SyncthingConfig> {
        if (errorText)
            *errorText = reason;
        qCWarning(lcPlatform) << "Syncthing configuration not read" << path << reason;
        return std::nullopt;
    };
    QFile file(path);
    // A configuration is a few kilobytes; anything far larger is not one.
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxFileSize)
        return fail(QStringLiteral("file too large"));
    // One byte past the limit is requested so that a file that grew after the size check is still
    // noticed instead of being silently cut off.
    const QByteArray xml = file.read(kMaxFileSize + 1);
    if (xml.size() > kMaxFileSize)
        return fail(QStringLiteral("file too large"));
    QString why;
    std::optional<SyncthingConfig> config = fromXml(xml, QFileInfo(path).absolutePath(), &why);
    if (!config)
        return fail(why);
    return config;
}

std::optional<SyncthingConfig> SyncthingConfig::fromXml(const QByteArray &text, const QString &home,
                                                        QString *errorText)
{
    auto fail = [&](const QString &reason) -> std::optional<SyncthingConfig> {
        if (errorText)
            *errorText = reason;
        return std::nullopt;
    };
    SyncthingConfig config;
    config.home = home;
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("configuration"))
        return fail(QStringLiteral("not a Syncthing configuration"));
    while (xml.readNextStartElement()) {
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("folder")) {
            Folder folder{attributes.value(QLatin1String("id")).toString(),
                          attributes.value(QLatin1String("label")).toString(),
                          expandHome(attributes.value(QLatin1String("path")).toString())};
            // An unusable folder is left out without failing the rest.
            if (!folder.id.isEmpty() && QFileInfo(folder.path).isAbsolute())
                config.folders << folder;
            // Moves to the folder's end tag. Without it the loop would descend into the folder and
            // take its nested device elements for top-level ones.
            xml.skipCurrentElement();
        } else if (xml.name() == QLatin1String("device")) {
            const QString id = attributes.value(QLatin1String("id")).toString();
            if (!id.isEmpty())
                config.deviceNames.insert(id, attributes.value(QLatin1String("name")).toString());
            xml.skipCurrentElement();
        } else if (xml.name() == QLatin1String("gui")) {
            config.guiTls = attributes.value(QLatin1String("tls")) == QLatin1String("true");
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("address"))
                    config.guiAddress = xml.readElementText().trimmed();
                else if (xml.name() == QLatin1String("apikey"))
                    config.apiKey = xml.readElementText().trimmed().toUtf8();
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // The loop above ends the same way at the closing tag and at malformed XML; only this check
    // tells them apart.
    if (xml.hasError())
        return fail(xml.errorString());
    return config;
}

// The innermost folder wins: with roots "/data" and "/data/work", "/data/work/a" matches both, and
// length 10 beats 5. The pointer goes into folders, so it lasts only while that list is unchanged.
const SyncthingConfig::Folder *SyncthingConfig::folderHolding(const QString &path) const
{
    const QString item = resolved(path);
    const Folder *best = nullptr;
    qsizetype bestLength = -1;
    for (const Folder &folder : folders) {
        const QString root = resolved(folder.path);
        // The added slash keeps "/data/work2" out of "/data/work"; the root "/" already ends in
        // one.
        const bool holds =
            item == root || item.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
        if (holds && root.size() > bestLength) {
            best = &folder;
            bestLength = root.size();
        }
    }
    return best;
}

// Empty means no device or several begin with the short ID; a single unnamed device yields the
// short ID itself.
QString SyncthingConfig::deviceNameForShortId(const QString &shortId) const
{
    if (shortId.isEmpty())
        return {};
    QString found;
    int matches = 0;
    for (auto it = deviceNames.cbegin(); it != deviceNames.cend(); ++it) {
        if (it.key().startsWith(shortId)) {
            found = it.value().isEmpty() ? shortId : it.value();
            ++matches;
        }
    }
    return matches == 1 ? found : QString();
}
