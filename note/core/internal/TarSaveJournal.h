#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <utility>

#include <unistd.h>

class QFile;

// --- Saves that survive a kill ------------------------------------------------------------------
//
// A note archive is never written in place: every new version is a whole file beside the note,
// synced and renamed over it, so that any reader of the note (another instance of the program, a
// sync tool shipping it to another machine, a backup, tar) finds the previous or the new version
// at every moment, also after a kill. When nothing is kept, the whole archive is written beside the
// note and renamed over it. When leading members are kept (a note's recordings), the new tail goes
// into a journal beside the note first, under a header (written last) that holds a checksum of the
// tail, and one sync makes the journal durable; then the new version is made from the note's kept
// part (a clone sharing its blocks where the file system can, else a copy) and the journal's tail,
// synced, renamed over the note, the folder synced, and the journal removed. A journal whose
// checksum does not match its tail (a kill or power cut before its sync ended) is discarded; a
// complete one is finished by the next reader of the note, or by the next launch. The journal's
// header names the very note file it was written for and a hash of the kept part's last block, so a
// journal is never finished over a note that another program has put in place since, nor over the
// note it already finished (the rename made a new file): its removal needs no sync of its own. The
// journal is a new file synced before anything else; on the local file systems that honour fsync
// (ext4, XFS, Btrfs, F2FS) that sync also makes its name durable. Side files have hidden names, so
// listings never show them, and each is locked (flock) by the save that writes it, in whichever
// instance of the program: readers leave a locked one alone and read the note as it is.
//
// A note's own Save may leave putting the journal's version in place to a worker
// (DeferredFileWrites): the save returns once the journal is synced, which is when it is durable,
// and every reader or writer of the note in this process waits for that step first. Only a kill,
// a crash or a power cut leaves a journal for the next reader: a save that fails while this process
// runs (in that step or before it returned: no room on the disk for the new version, say) is told
// to the user as failed, so its journal is discarded there and the note keeps its previous version,
// as the user was told. The working folder still holds what the save was to write.
namespace TarSaveJournal {

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    // Hands the descriptor over to the caller.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A journal's header, decoded (its layout: TarSaveJournal.cpp).
struct JournalHeader
{
    qint64 offset = 0;
    qint64 length = 0;
    QByteArray guard;
    QByteArray tailHash; // empty for the first form
    // The note file the journal was written for (device and inode; 0 for the first form). A sync
    // tool or another program that replaces the note makes a new file, and a journal that outlived
    // a power cut must not write its tail over that one even where the kept part looks the same.
    quint64 device = 0;
    quint64 inode = 0;
};

// A journal that is complete and synced but not yet copied into its note. It keeps the journal open,
// and so keeps its lock, until finishJournal has run.
struct DeferredJournal
{
    QString archive;
    QString journal;
    JournalHeader header;
    std::shared_ptr<Fd> journalFd;

    bool pending() const { return journalFd && journalFd->get() >= 0; }
};

// The archive's writes, each a point where the kill-point test may end the process.
void killPoint();
bool writeBlock(QFile &file, const char *data, qint64 length);
bool writeZeros(QFile &file, qint64 length);
// Writes all of it, at `offset` or, when it is negative, at the file's position.
bool writeAllFd(int fd, const char *data, qint64 length, qint64 offset = -1);
bool syncFd(int fd);
bool syncFolder(const QString &folder);

// The note file itself: a link to a note is followed, so the side files sit beside the real file.
QString resolvedArchive(const QString &archive);
// The side files of a save: the journal, and the whole new version written beside the note.
QString journalPath(const QString &archive);
QString replacementPath(const QString &archive);

QByteArray guardOf(int noteFd, qint64 offset);
QByteArray tailHashOf(int fd, qint64 offset, qint64 length);
QByteArray encodeJournalHeader(const JournalHeader &h);
int openSideFileForWriting(const QString &path, const QString &archive);
bool replaceNoteFromJournal(const QString &archive, int journalFd, Fd &note, const JournalHeader &h);
bool finishJournal(const DeferredJournal &d);
// Removes a journal that will not be finished, durably.
void discardJournal(const QString &journal);
bool settleSideFiles(const QString &archive);
bool settleInterruptedSave(const QString &archive);

} // namespace TarSaveJournal
