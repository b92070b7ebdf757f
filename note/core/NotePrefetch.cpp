#include "NotePrefetch.h"

#include "LaunchTrace.h"
#include "NoteKind.h"
#include "NoteLog.h"
#include "NoteRecord.h"
#include "TarReader.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// What tells one state of a file from another: a file replaced, rewritten or touched since
// differs in one of these.
struct FileState
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    friend bool operator==(const FileState &a, const FileState &b)
    {
        return a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
               a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

std::optional<FileState> stateOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct Reading
{
    QString archive;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool letGo = false;
    // Set when the worker read one property list from a file that did not change meanwhile.
    QString member;
    std::optional<FileState> state;
    std::optional<PropertyListDictionary> dictionary;
};

std::mutex g_mutex;
std::shared_ptr<Reading> g_reading;

// The one member of the archive whose name holds ".xml", as the load looks for its property list
// among the files unpacked, with where its bytes lie; nullopt unless there is exactly one and it
// is a plain file in the archive's top level.
struct Extent
{
    QString name;
    qint64 offset = 0;
    qint64 size = 0;
};

std::optional<Extent> propertyListMember(const QString &archive)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    TarReader reader(file);
    TarReader::Member member;
    std::optional<Extent> found;
    for (;;) {
        const TarReader::Step step = reader.next(&member);
        if (step == TarReader::Step::Failed)
            return std::nullopt;
        if (step == TarReader::Step::End)
            return found;
        if (!member.name.contains(QLatin1String(".xml")))
            continue;
        if (found || !member.isPlainFile() || member.name.contains(QLatin1Char('/')))
            return std::nullopt;
        found = Extent{member.name, reader.dataOffset(), member.size};
    }
}

void read(const std::shared_ptr<Reading> &reading)
{
    const std::optional<FileState> before = stateOf(reading->archive);
    std::optional<Extent> extent;
    std::optional<PropertyListDictionary> dictionary;
    if (before)
        extent = propertyListMember(reading->archive);
    if (extent)
        dictionary = PropertyList::readDictionaryWithNumberLists(reading->archive, extent->offset, extent->size,
                                                                 nullptr, NoteRecord::limits());
    LaunchTrace::mark("property list read ahead");
    const bool unchanged = dictionary && stateOf(reading->archive) == before;
    const std::lock_guard<std::mutex> lock(reading->mutex);
    if (unchanged && !reading->letGo) {
        reading->member = extent->name;
        reading->state = before;
        reading->dictionary = std::move(dictionary);
    }
    reading->finished = true;
    reading->done.notify_all();
}

} // namespace

namespace NotePrefetch {

void start(const QString &archive)
{
    // Called before the application object exists. Qt counts the first thread that asks for its
    // thread data as its main thread, and the worker's file objects would now and then ask first:
    // the application object would then be made in a thread Qt takes for another one.
    QThread::currentThread();
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_reading || NoteKind::kindForExtension(QFileInfo(archive).suffix()).isEmpty() || !stateOf(archive))
        return;
    auto reading = std::make_shared<Reading>();
    reading->archive = archive;
    g_reading = reading;
    // Detached: a process that ends first (a launch handed over to the running application) does
    // not wait for it.
    std::thread([reading] { read(reading); }).detach();
}

std::optional<PropertyListDictionary> take(const QString &archive, const QString &memberName)
{
    std::shared_ptr<Reading> reading;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        reading = std::exchange(g_reading, nullptr);
    }
    if (!reading || reading->archive != archive)
        return std::nullopt;
    std::unique_lock<std::mutex> lock(reading->mutex);
    reading->done.wait(lock, [&] { return reading->finished; });
    std::optional<PropertyListDictionary> dictionary = std::exchange(reading->dictionary, std::nullopt);
    if (!dictionary || reading->member != memberName || stateOf(archive) != reading->state)
        return std::nullopt;
    qCInfo(lcNote) << "property list read ahead of the load" << archive;
    return dictionary;
}

void discard()
{
    std::shared_ptr<Reading> reading;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        reading = std::exchange(g_reading, nullptr);
    }
    if (!reading)
        return;
    const std::lock_guard<std::mutex> lock(reading->mutex);
    reading->letGo = true;
    reading->dictionary.reset();
}

} // namespace NotePrefetch
