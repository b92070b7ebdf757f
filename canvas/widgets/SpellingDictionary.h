#pragma once
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <memory>

class Hunspell;
class QThread;

// The English spelling dictionary (libhunspell), read on a worker thread so that nobody waits for
// it: a read takes a tenth of a second or more. The process has one, shared(), which the first
// spelling checker starts reading and which stays until the application object goes; every text
// view of every note checks with it. dictionary() is null until the read has ended and when no
// dictionary is installed or it cannot be read; finished() tells the main thread that the read
// has ended either way. Lives on the main thread; only the read runs on its worker.
class SpellingDictionary : public QObject
{
    Q_OBJECT
public:
    // Where dictionaries are looked for: "<folder>/en_US.aff" and ".dic"; the first folder that
    // holds both is read.
    explicit SpellingDictionary(QStringList folders = defaultFolders(), QObject *parent = nullptr);
    // Waits for a read under way: it cannot be interrupted.
    ~SpellingDictionary() override;

    // The process's dictionary, a child of the application object.
    static SpellingDictionary &shared();
    static QStringList defaultFolders();

    // Starts the read unless it has started before; returns at once.
    void load();
    // true once the read has ended (found or not) and the main thread has heard of it.
    bool isFinished() const { return m_finished; }
    std::shared_ptr<Hunspell> dictionary() const { return m_dictionary; }
    // How many reads every dictionary of the process has started so far.
    static int readsStarted();

signals:
    void finished();

private:
    void adoptRead();

    QStringList m_folders;
    std::unique_ptr<QThread> m_reader;
    // Handed from the worker to the main thread under the lock.
    QMutex m_lock;
    std::shared_ptr<Hunspell> m_read;
    // Main thread only.
    std::shared_ptr<Hunspell> m_dictionary;
    bool m_finished = false;
};
