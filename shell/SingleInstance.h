#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLockFile;
class QThread;

// One running application per user. A folder of the user's own (mode 0700, in $XDG_RUNTIME_DIR or
// else the temporary folder) holds a lock file and a local socket: the process that holds the lock
// serves on the socket; a later launch hands its files (absolute paths) and links to it and exits.
// A lock left by a process that died is taken over. The socket is served on a thread of its own
// from the moment the lock is held, so a later launch is answered at once even while this one is
// still starting or its main thread is busy; the items reach the main thread by queued signal.
// What comes in is checked before anyone sees it: only existing regular files and http/https
// links, each and the whole message length-capped; a connection that has not sent a whole message
// within a few seconds is closed, and only a few may be open at once. Made and used on the main
// thread (the thread that delivers itemsReceived).
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaximumItems = 64;
    static constexpr int MaximumItemLength = 4096; // UTF-16 units
    // Room for MaximumItems of MaximumItemLength in UTF-8 (at most 3 bytes a unit), and no more.
    static constexpr qint64 MaximumMessageBytes = MaximumItems * (MaximumItemLength * 3 + 1) + 1;
    // Connections served at once; more are closed as they come.
    static constexpr int MaximumConnections = 8;
    // Connections the system queues before they are served.
    static constexpr int MaximumPendingConnections = 8;
    // Time a connection has to send its whole message, milliseconds.
    static constexpr int ConnectionTimeoutMs = 3000;
    // Windows one message opens before the user is asked about the rest.
    static constexpr int MaximumOpenedWithoutAsking = 10;

    // What start() made of this process.
    enum class Role
    {
        Serving,    // the first launch: it holds the lock and listens
        HandedOver, // a later launch: the running instance took the items; this process ends
        Unanswered, // another process holds the lock but never took the items; this process ends
        Alone,      // the folder or the lock cannot be used: run without the others knowing
    };

    // folder: where the lock and the socket live (made, mode 0700, when missing).
    explicit SingleInstance(const QString &folder = defaultFolder(), QObject *parent = nullptr);
    ~SingleInstance() override;
    // "tonequill-<user id>" in $XDG_RUNTIME_DIR, or in the temporary folder when that is unset.
    static QString defaultFolder();
    QString socketPath() const;
    QString lockPath() const;

    // The launch: takes the server when no live process holds the lock, else hands the items to
    // the one that does. The holder serves within moments of taking the lock; until then (or
    // while it is going away) this retries, for up to timeoutMs.
    Role start(const QStringList &items, int timeoutMs = 30000);
    // One attempt to take the server; false when another live process holds the lock or the
    // socket cannot be made.
    bool listen();
    bool isListening() const;
    // One attempt to hand the items over; true once the running instance answered that it has
    // them.
    bool sendToRunningInstance(const QStringList &items, int timeoutMs = 3000) const;

    // The accepted items of a message: absolute paths of existing regular files (made
    // canonical) and http/https links; everything else is dropped.
    static QStringList validatedItems(const QStringList &items);
    // The wire format: a UTF-8 line per item, ended by an empty line. Decoding refuses oversized
    // messages.
    static QByteArray encode(const QStringList &items);
    static QStringList decode(const QByteArray &message);

    // Opens the items in order with `open`. Past the first MaximumOpenedWithoutAsking it asks
    // with `ask` (message, buttons; answers the index of the pressed button, as
    // ShellServices::runAlert) whether to open the rest, and opens them only on the first button.
    using Asker = std::function<int(const QString &message, const QStringList &buttons)>;
    static void openItems(const QStringList &items, const std::function<void(const QString &)> &open,
                          const Asker &ask);

signals:
    // Items a later launch handed over, already validated (possibly empty: just come forward).
    // Queued to this object's thread after the connection is answered.
    void itemsReceived(const QStringList &items);

private:
    bool prepareFolder() const;
    void stopServing();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;       // held while serving
    std::unique_ptr<QThread> m_serverThread; // runs the server while serving
    bool m_lockHeldElsewhere = false;        // the last listen() failed because a live process holds it
};
