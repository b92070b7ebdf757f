/*
 * Loads a Hunspell dictionary on a background thread and hands it to the object's own thread. load
 * starts the reader, which leaves its result in m_read under the lock and queues adoptRead; that
 * moves it to m_dictionary and emits finished, also when the result is null.
 */
#include "SpellingDictionary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <hunspell.hxx>
#include <utility>

#include "CanvasLog.h"

namespace {
std::atomic<int> reads{0};

// Reads the first en_US dictionary found in `folders`; null when there is none or it is unreadable.
std::shared_ptr<Hunspell> readDictionary(const QStringList &folders)
{
    // The first folder with both files decides: if loading throws there, later folders are not
    // tried.
    for (const QString &dir : folders) {
        const QString aff = dir + QStringLiteral("/en_US.aff");
        const QString dic = dir + QStringLiteral("/en_US.dic");
        if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic))
            continue;
        // An exception escaping the thread's function would end the program.
        try {
            return std::make_shared<Hunspell>(QFile::encodeName(aff).constData(),
                                              QFile::encodeName(dic).constData());
        } catch (...) {
            qCWarning(lcCanvas) << "spelling dictionary could not be loaded" << dic;
            return nullptr;
        }
    }
    qCWarning(lcCanvas) << "no English spelling dictionary found; spelling is not checked" << folders;
    return nullptr;
}
} // namespace

SpellingDictionary::SpellingDictionary(QStringList folders, QObject *parent)
    : QObject(parent), m_folders(std::move(folders))
{
}

SpellingDictionary::~SpellingDictionary()
{
    // The reader uses this object's folders and lock, so they must outlive it.
    if (m_reader)
        m_reader->wait();
}

QStringList SpellingDictionary::defaultFolders()
{
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts")};
}

SpellingDictionary &SpellingDictionary::shared()
{
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // The application owns the object; QPointer turns null when it is deleted, so a later call
    // makes a new one.
    static QPointer<SpellingDictionary> process;
    if (!process)
        process = new SpellingDictionary(defaultFolders(), QCoreApplication::instance());
    return *process;
}

int SpellingDictionary::readsStarted()
{
    return reads.load();
}

void SpellingDictionary::load()
{
    // Further calls do nothing, so each object reads at most once, even after a failure.
    if (m_reader || m_finished)
        return;
    reads.fetch_add(1);
    m_reader.reset(QThread::create([this] {
        std::shared_ptr<Hunspell> read = readDictionary(m_folders);
        {
            const QMutexLocker hold(&m_lock);
            m_read = std::move(read);
        }
        // Dropped unheard when this object has gone by then.
        QMetaObject::invokeMethod(this, &SpellingDictionary::adoptRead, Qt::QueuedConnection);
    }));
    m_reader->setObjectName(QStringLiteral("SpellingDictionary"));
    m_reader->start();
}

void SpellingDictionary::adoptRead()
{
    // The reader queues this call as its last step, so the wait is short.
    m_reader->wait();
    {
        const QMutexLocker hold(&m_lock);
        m_dictionary = std::move(m_read);
    }
    m_finished = true;
    emit finished();
}
