#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

#include "PdfHelperProtocol.h"

class QProcess;
class SharedPageMemory;

// One helper process (tonequill-pdf-helper) holding one PDF open: it opens the file, then renders
// one page at a time on request. Every request has a time limit; a helper that misses it, crashes
// or answers nonsense is ended and reports `ended`. The limit counts the helper's own processor
// time, never the clock, so that a busy machine, which leaves the helper waiting for a processor,
// does not end a helper that would have answered, however long the answer takes on the clock. The
// clock ends only a helper that does not run at all: one whose processor time has not moved for
// kWaitFactor times its limit (stopped, blocked on a file that never answers its reads, or given
// no processor whatever). Asynchronous only: nothing here waits for the helper. Owned by whoever
// opens the book (the book pane while it checks a book, then the page cache that renders it); main
// thread.
class PdfHelperProcess : public QObject
{
    Q_OBJECT
public:
    static constexpr int kOpenLimitMs = 10000;
    static constexpr int kRenderLimitMs = 8000;
    // A search reads every page's text at most twice.
    static constexpr int kFindLimitMs = 15000;
    // How long after an open the next spare helper starts (ms).
    static constexpr int kSpareDelayMs = 1000;
    // How many times its limit a request may go on the clock while the helper does not run at all
    // (its processor time does not move); a helper that runs, however slowly, is held to its
    // processor time alone.
    static constexpr int kWaitFactor = 4;

    // Why a helper ended before its time.
    enum class Failure
    {
        None,
        TimedOut,    // it missed its time limit and was ended
        OutOfMemory, // it ran out of the memory it may take, or the system ended it for memory
        Crashed,     // it ended otherwise, or could not start
        Malformed,   // it answered nonsense and was ended
    };

    explicit PdfHelperProcess(QObject *parent = nullptr);
    ~PdfHelperProcess() override;

    // The helper program: next to the application, else the one of this build; empty when none.
    static QString program();
    // Starts a spare helper (if none waits) that the next open takes, so that opening a book does
    // not wait for a process to start; the helper readies its engine while it waits. Called at
    // start-up and shortly after each open.
    static void prepareSpare();
    // Ends the helpers still running as the program quits: the spare, and those let go while
    // they were ending. Each is killed and reaped, so none outlives the program or is left
    // running when the application object goes.
    static void endAll();
    // A helper opened this file without a password before, and it is unchanged since (size and
    // change time): the engine opens it here as it did there, so it may be read here at once.
    static bool openedBefore(const QString &path);
    // The page sizes (points) the helper answered for such a file; nullopt unless openedBefore().
    static std::optional<QList<QSizeF>> pagesOpenedBefore(const QString &path);

    // Starts the helper and opens the file; `opened` answers, with TimedOut when the limit passed.
    // It takes the spare helper when one waits, unless told to leave it for the next book (a helper
    // that only reads ahead is not urgent). `sizes`: which pages' sizes the answer has besides
    // their number. The limit grows with the file (openLimitFor()).
    void open(const QString &path, const QString &password, int limitMs = kOpenLimitMs, bool takeSpare = true,
              PdfHelperProtocol::PageSizes sizes = PdfHelperProtocol::PageSizes::All);
    // The time limit (ms of the helper's processor time) for opening a file of `fileBytes` bytes
    // with a limit of `limitMs` for a small one: reading a book's pages takes time in proportion
    // to its size (a book of 100,000 pages in 10 MB takes about 10 s on a loaded machine), so a book
    // that opened once is not ended the next time for being large.
    static int openLimitFor(int limitMs, qint64 fileBytes);
    // Renders one page at this pixel size; `rendered` answers (a null image when the page could not
    // be rendered). Only while isReady().
    void render(int page, const QSize &size, int limitMs = kRenderLimitMs);

    // Searches the book's text (FindAsk; its id is set here); `found` answers. Only while
    // isReady().
    void find(const PdfHelperProtocol::FindAsk &ask, int limitMs = kFindLimitMs);
    // Selects the text between two points (SelectAsk; its id is set here); `selected` answers.
    // Only while isReady().
    void select(const PdfHelperProtocol::SelectAsk &ask, int limitMs = kRenderLimitMs);

    // Reads the sizes of the book's pages from `first` to its last; `pageSizesRead` answers. The
    // limit grows with the file as the open's does. Only while isReady().
    void readPageSizes(int first, int limitMs = kOpenLimitMs);

    // Reads the bounds of stored ranges of text (BoundsAsk; its id is set here); `boundsRead`
    // answers. Only while isReady().
    void readBounds(const PdfHelperProtocol::BoundsAsk &ask, int limitMs = kFindLimitMs);

    // Ends the helper now, without answering anything more.
    void stop();

    // Opened, alive and not rendering, searching, selecting or reading bounds.
    bool isReady() const { return m_state == State::Ready; }
    bool isOpened() const
    {
        return m_state == State::Ready || m_state == State::Rendering || m_state == State::Finding ||
               m_state == State::Selecting || m_state == State::ReadingBounds ||
               m_state == State::ReadingSizes;
    }
    bool hasEnded() const { return m_state == State::Ended; }
    // Why it ended; None while it lives and when it was stopped or ended after refusing to open.
    Failure failure() const { return m_failure; }
    const PdfHelperProtocol::OpenAnswer &answer() const { return m_answer; }
    // The file's size and change time are what they were when the helper was asked to open it:
    // reading it here then reads the bytes the helper checked.
    bool fileUnchanged() const;
    // The process id while the helper runs, else 0 (for tests).
    qint64 processId() const;

signals:
    void opened(const PdfHelperProtocol::OpenAnswer &answer);
    void rendered(int page, QSize size, QImage image);
    // The search's answer; answered false when the helper failed or missed its time limit (it is
    // ended then).
    void found(const PdfHelperProtocol::FindAnswer &answer, bool answered);
    // The selection's answer, answered false as `found`.
    void selected(const PdfHelperProtocol::SelectAnswer &answer, bool answered);
    // The bounds' answer (one entry per range asked), answered false as `found`.
    void boundsRead(const PdfHelperProtocol::BoundsAnswer &answer, bool answered);
    // The sizes (points) of pages [first, first + sizes.size()), through the book's last page. A
    // helper that fails to read them ends (`ended`) without this.
    void pageSizesRead(int first, const QList<QSizeF> &sizes);
    // The helper is gone; a request in flight is answered first (opened or rendered).
    void ended();

private:
    enum class State
    {
        Idle,
        Opening,
        Ready,
        Rendering,
        Finding,
        Selecting,
        ReadingBounds,
        ReadingSizes,
        Ended,
    };
    void readAnswers();
    // Lets go of the part of the shared memory reserved for the page asked, unless an image took it.
    void releaseAskedPart();
    // Keeps the book's pages' sizes for openedBefore() once the helper has told all of them.
    void rememberPageSizes();
    // Starts the limit of the request just sent.
    void startLimit(int limitMs);
    // The limit's timer ran out: the helper is ended if it used its processor time, or has not
    // run at all for kWaitFactor times its limit; otherwise the limit runs on.
    void limitPassed();
    // The processor time (ms) the helper has used, or -1 when the system does not tell.
    qint64 helperProcessorMs() const;
    void timedOut();
    void fail(const char *why, Failure failure = Failure::Malformed);
    // The helper process ended on its own (crashed, was killed or exited).
    void processEnded();
    // Ends the process (if it runs) and lets go of it.
    void releaseProcess();

    QProcess *m_process = nullptr; // child of this until it is ended
    // The memory m_process leaves its pages' pixels in, or null; let go of with the process.
    std::shared_ptr<SharedPageMemory> m_sharedPixels;
    qint64 m_askedAt = -1; // the part of it reserved for the page being rendered, or -1
    QTimer m_limit;
    int m_limitMs = 0;            // the request's limit
    qint64 m_processorAtAsk = -1; // helperProcessorMs() when it was sent
    qint64 m_processorSeen = -1;  // helperProcessorMs() when it was last seen to move
    QElapsedTimer m_sinceRun;     // since the helper was last seen to run (or the ask)
    State m_state = State::Idle;
    Failure m_failure = Failure::None;
    QByteArray m_buffer;
    QString m_path;
    bool m_withoutPassword = true;
    PdfHelperProtocol::PageSizes m_sizesAsked = PdfHelperProtocol::PageSizes::All; // with the open
    qint64 m_fileSize = -1;
    qint64 m_fileChanged = -1; // ms since the epoch
    PdfHelperProtocol::OpenAnswer m_answer;
    quint32 m_nextId = 1;
    quint32 m_askedId = 0;
    int m_askedPage = -1;
    int m_askedRanges = 0;
    int m_askedFirst = 0; // the first page whose size was asked
    QSize m_askedSize;
};
