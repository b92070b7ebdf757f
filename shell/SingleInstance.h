#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running application per user: the first launch listens on a local socket named after the
// user id; a later launch hands its files (absolute paths) and links to it and exits. What comes
// in is checked before anyone sees it: only existing regular files and http/https links, each
// and the whole message length-capped. Main thread.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaximumItems = 64;
    static constexpr int MaximumItemLength = 4096;
    static constexpr qint64 MaximumMessageBytes = 512 * 1024;

    explicit SingleInstance(const QString &serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;
    static QString defaultServerName();

    // A later launch: sends the items to the running instance; true when it took them (this
    // process should then exit).
    bool sendToRunningInstance(const QStringList &items, int timeoutMs = 3000) const;
    // The first launch: listens for later ones; false when the name could not be taken.
    bool listen();
    bool isListening() const;

    // The accepted items of a message: absolute paths of existing regular files (made
    // canonical) and http/https links; everything else is dropped.
    static QStringList validatedItems(const QStringList &items);
    // The wire format: a UTF-8 line per item. Decoding refuses oversized messages.
    static QByteArray encode(const QStringList &items);
    static QStringList decode(const QByteArray &message);

signals:
    // Items a later launch handed over, already validated (possibly empty: just come forward).
    void itemsReceived(const QStringList &items);

private:
    void readClient(QLocalSocket *socket);

    QString m_name;
    QLocalServer *m_server = nullptr; // child
};
