#include "NoteRecordWriter.h"

#include "NoteLog.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

NoteRecordWriter::NoteRecordWriter(SnapshotWrite write) : m_write(std::move(write))
{
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("note list writer"));
    m_copier.setMaxThreadCount(1);
    m_copier.setObjectName(QStringLiteral("note list stamp copier"));
}

NoteRecordWriter::~NoteRecordWriter()
{
    finish();
}

QString NoteRecordWriter::stagingPath(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".progress");
}

void NoteRecordWriter::writeInBackground(Snapshot snapshot)
{
    QMutexLocker lock(&m_mutex);
    m_waiting = std::move(snapshot);
    m_waitingNumber = ++m_asked;
    if (m_working) {
        // It waits behind the write under way; a worker that is free copies them itself.
        const quint64 number = m_waitingNumber;
        m_copier.start([this, number] { takeOwnStamps(number); });
        return;
    }
    m_working = true;
    m_worker.start([this] { work(); });
}

bool NoteRecordWriter::writeNow(const std::function<bool()> &write)
{
    // Held through the write: a snapshot finished meanwhile is put in place before it or not at all.
    QMutexLocker lock(&m_mutex);
    const quint64 number = ++m_asked;
    m_waiting.reset();
    const bool written = write();
    if (written)
        m_inPlace = number;
    return written;
}

void NoteRecordWriter::finish()
{
    m_copier.waitForDone();
    m_worker.waitForDone();
}

namespace {
template <typename T> StampColumn<T> deepColumn(const StampColumn<T> &column)
{
    if (column.isUniform())
        return column;
    QList<T> list = column.toList();
    list.detach(); // shared with `column`: copied here
    return StampColumn<T>(list);
}
} // namespace

StampSlice NoteRecordWriter::deepCopy(const StampSlice &stamps)
{
    return StampSlice{deepColumn(stamps.charTimecodes), deepColumn(stamps.systemTimecodes),
                      deepColumn(stamps.highlighting), deepColumn(stamps.universalTCs)};
}

void NoteRecordWriter::takeOwnStamps(quint64 number)
{
    // Copied outside the lock: the note's thread takes it for every snapshot it asks for. Reading
    // arrays shared with the note is safe, since the note copies an array before changing it
    // while it is shared.
    StampSlice shared;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_waiting || m_waitingNumber != number || m_waiting->ownStamps)
            return;
        shared = m_waiting->stamps;
    }
    StampSlice own = deepCopy(shared);
    QMutexLocker lock(&m_mutex);
    if (!m_waiting || m_waitingNumber != number || m_waiting->ownStamps)
        return; // taken by the worker meanwhile, which copies them itself
    m_waiting->stamps = std::move(own);
    m_waiting->ownStamps = true;
}

void NoteRecordWriter::work()
{
    for (;;) {
        Snapshot snapshot;
        quint64 number = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_waiting) {
                m_working = false;
                return;
            }
            snapshot = std::move(*m_waiting);
            m_waiting.reset();
            number = m_waitingNumber;
        }
        if (!snapshot.ownStamps) {
            snapshot.stamps = deepCopy(snapshot.stamps);
            snapshot.ownStamps = true;
        }
        const QString staging = stagingPath(snapshot.path);
        const bool written = m_write(snapshot, staging);
        QMutexLocker lock(&m_mutex);
        if (!written || m_inPlace > number) {
            QFile::remove(staging);
            continue;
        }
        if (std::rename(QFile::encodeName(staging).constData(),
                        QFile::encodeName(snapshot.path).constData()) != 0) {
            qCWarning(lcNote) << "property list not put in place" << snapshot.path << strerror(errno);
            QFile::remove(staging);
            continue;
        }
        m_inPlace = number;
    }
}
