#pragma once
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "CharacterStamps.h"
#include "PropertyList.h"
#include "RTFCodec.h"

// Puts one note's property list in place in the order its states were taken: the note's own writes
// (made on the caller's thread, which waits for them) and snapshots written on a worker while a
// take runs, so that a long note's list is rewritten without holding up the window. Every write is
// numbered when it is asked for, and replaces the file only while no later one has: an older
// snapshot never overwrites a newer save. One snapshot is written at a time; while it is, only the
// latest one asked for waits behind it (the ones it replaced are never written). Owned by the
// note's NoteRecord; asked on the note's thread (or a file presenter's queue under the note's
// lock), writes snapshots on a worker thread of its own.
class NoteRecordWriter
{
public:
    // What a snapshot write needs: the list without its stamp arrays, and the stamps, both copies
    // that share their data with the note's until the note changes them (the stamps block by
    // block: a key typed meanwhile copies the block it changes); for a rich text note, its text and
    // formats, which the worker writes as the list's RTF.
    struct Snapshot
    {
        QString path;
        QVariantMap values;
        StampSlice stamps;
        bool universalMode = false;
        PropertyListLimits limits;
        std::optional<RichTextSnapshot> richText;
    };
    // Writes a snapshot's whole list into the file at `to` (not the snapshot's path): true once it
    // is there. Runs on the worker.
    using SnapshotWrite = std::function<bool(const Snapshot &snapshot, const QString &to)>;

    explicit NoteRecordWriter(SnapshotWrite write);
    ~NoteRecordWriter();
    NoteRecordWriter(const NoteRecordWriter &) = delete;
    NoteRecordWriter &operator=(const NoteRecordWriter &) = delete;

    // Writes the snapshot on the worker, beside its path first and then renamed over it; after the
    // snapshot being written, if any. Returns at once.
    void writeInBackground(Snapshot snapshot);
    // Runs `write`, which writes the list in place, on the caller's thread, and returns what it
    // returned. It is newer than every snapshot asked for before: the one waiting is dropped and
    // the one being written is not put in place after it.
    bool writeNow(const std::function<bool()> &write);
    // Waits until the snapshots asked for are written (or dropped). Before the note's working
    // folder goes, and in the destructor.
    void finish();

    // The hidden file beside `path` that a snapshot is written into before it replaces the list.
    static QString stagingPath(const QString &path);

private:
    void work();

    const SnapshotWrite m_write;
    QMutex m_mutex; // guards the fields below; held through writeNow's write
    std::optional<Snapshot> m_waiting;
    quint64 m_waitingNumber = 0;
    quint64 m_asked = 0;    // numbers given out so far
    quint64 m_inPlace = 0;  // the number of the write the file holds
    bool m_working = false; // a task runs on the worker
    QThreadPool m_worker;
};
