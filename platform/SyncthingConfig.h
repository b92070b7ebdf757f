#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// What the program needs of a user's Syncthing configuration file (config.xml): where its local
// REST interface listens, its API key, the folders it shares and the names of its devices. A plain
// value, read once on the main thread and then only copied. The API key is a secret: it is never
// logged, shown or written anywhere by us.
struct SyncthingConfig
{
    struct Folder
    {
        QString id;
        QString label;
        QString path; // absolute, "~" expanded
    };

    QString guiAddress; // "host:port" as configured
    bool guiTls = false;
    QByteArray apiKey;
    QString home; // the folder that holds the file (and https-cert.pem)
    QList<Folder> folders;
    QHash<QString, QString> deviceNames; // full device ID -> name

    // The user's configuration file: $XDG_STATE_HOME/syncthing/config.xml (default
    // ~/.local/state), else $XDG_CONFIG_HOME/syncthing/config.xml (default ~/.config); empty when
    // neither exists.
    static QString userConfigPath();
    // Reads a configuration file; nullopt and a reason (logged) when it is missing or not one.
    static std::optional<SyncthingConfig> read(const QString &path, QString *errorText = nullptr);
    // The configuration in `xml`, the text of a file that lies in the folder `home`; nullopt and
    // a reason when it is not one. Untrusted input: read() and the fuzz harness give it.
    static std::optional<SyncthingConfig> fromXml(const QByteArray &xml, const QString &home,
                                                  QString *errorText = nullptr);

    // The shared folder that holds `path` (the deepest one when folders nest), or null.
    const Folder *folderHolding(const QString &path) const;
    // The name of the device whose ID begins with `shortId` (the seven characters Syncthing puts
    // in the names of conflict copies); empty when none or more than one match.
    QString deviceNameForShortId(const QString &shortId) const;
};
