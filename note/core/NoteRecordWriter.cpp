/*
 * Writes property lists from snapshots on one worker thread, and orders them with writes the
 * caller makes itself. A new snapshot replaces one still waiting, so only the latest is written
 * next. Requests of both kinds take rising numbers under the mutex, and the worker uses them to
 * drop a finished staging file that a later write has overtaken.
 */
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
}

NoteRecordWriter::~NoteRecordWriter()
{
    finish();
}

QString NoteRecordWriter::stagingPath(const QString &path)
{
    const QFileInfo info(path);
    // Same folder as the target, so the rename stays on one file system: "/a/list.xml" is staged
    // as "/a/.list.xml.progress".
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".progress");
}

void NoteRecordWriter::writeInBackground(Snapshot snapshot)
{
    QMutexLocker lock(&m_mutex);
    m_waiting = std::move(snapshot);
    m_waitingNumber = ++m_asked;
    if (m_working)
        return; // it waits behind the write under way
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
    // The worker's loop ends only when nothing waits, so this covers a queued snapshot too.
    m_worker.waitForDone();
}

void NoteRecordWriter::work()
{
    for (;;) {
        Snapshot snapshot;
        quint64 number = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_waiting) {
                // Cleared under the lock that found nothing waiting, so a request arriving next
                // starts a new loop.
                m_working = false;
                return;
            }
            snapshot = std::move(*m_waiting);
            m_waiting.reset();
            number = m_waitingNumber;
        }
        // The snapshot's own lists of the stamps' blocks, made here rather than by the note's
        // next key.
        snapshot.stamps.charTimecodes.ownBlockList();
        snapshot.stamps.systemTimecodes.ownBlockList();
        snapshot.stamps.highlighting.ownBlockList();
        snapshot.stamps.universalTCs.ownBlockList();
        const QString staging = stagingPath(snapshot.path);
        const bool written = m_write(snapshot, staging);
        QMutexLocker lock(&m_mutex);
        // If snapshot 1 is being written while writeNow succeeds as 2, 2 > 1 discards snapshot 1.
        // The lock stays held through the rename.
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
