#include "PdfHelperProcess.h"

#include "CanvasLog.h"
#include "SharedPageMemory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <limits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr auto kProgramName = "tonequill-pdf-helper";

struct FileStamp
{
    qint64 size = -1;
    qint64 changed = -1;     // ms since the epoch
    QList<QSizeF> pageSizes; // as the helper answered them
};

// Files a helper opened without a password, by path; main thread only.
QHash<QString, FileStamp> &openedFiles()
{
    static QHash<QString, FileStamp> files;
    return files;
}

FileStamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch(), {}};
}

// The spare helper: started, waiting for its first request; a child of the application object.
QPointer<QProcess> &spareProcess()
{
    static QPointer<QProcess> spare;
    return spare;
}

// The memory the application shares with one helper for its pages' pixels (SharedPageMemory),
// handed to the helper as its descriptor 3. A child of the helper's QProcess, found there by its
// object name; the memory itself lives on while an image made over it does. Main thread.
class SharedPixels : public QObject
{
public:
    static constexpr const char *kName = "tonequill-shared-pixels";

    // Made for `process` before it starts; none when the system refuses (the pipe carries the pages).
    static void attachTo(QProcess *process)
    {
        std::shared_ptr<SharedPageMemory> memory = SharedPageMemory::create();
        if (!memory)
            return;
        const int fd = memory->fd();
        new SharedPixels(std::move(memory), process);
        // Descriptor 3 of the helper, open across its exec; the memory file itself stays closed
        // to every other program this one starts.
        process->setChildProcessModifier([fd] {
            if (fd == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(fd, 3);
        });
    }
    static std::shared_ptr<SharedPageMemory> of(const QProcess *process)
    {
        const auto *pixels =
            static_cast<const SharedPixels *>(process->findChild<QObject *>(QLatin1String(kName)));
        return pixels ? pixels->m_memory : nullptr;
    }

private:
    SharedPixels(std::shared_ptr<SharedPageMemory> memory, QObject *parent)
        : QObject(parent), m_memory(std::move(memory))
    {
        setObjectName(QLatin1String(kName));
    }
    std::shared_ptr<SharedPageMemory> m_memory;
};

bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

PdfHelperProcess::PdfHelperProcess(QObject *parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &PdfHelperProcess::limitPassed);
}

PdfHelperProcess::~PdfHelperProcess()
{
    releaseProcess();
}

void PdfHelperProcess::releaseProcess()
{
    if (!m_process)
        return;
    QProcess *process = std::exchange(m_process, nullptr);
    releaseAskedPart();
    m_sharedPixels = nullptr; // goes with the process (the images made over it keep it)
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Killed and left to be reaped: it deletes itself once it has ended, so nothing here waits. The
    // application object holds it meanwhile, so one still ending when the program quits is reaped
    // then rather than lost.
    process->setParent(QCoreApplication::instance());
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

void PdfHelperProcess::prepareSpare()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || (spareProcess() && spareProcess()->state() != QProcess::NotRunning))
        return;
    const QString helper = program();
    if (helper.isEmpty())
        return;
    auto *process = new QProcess(app);
    process->setProgram(helper);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    SharedPixels::attachTo(process);
    // A spare that ends (or never starts) goes.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start();
    spareProcess() = process;
}

void PdfHelperProcess::endAll()
{
    QCoreApplication *app = QCoreApplication::instance();
    const QString helper = program();
    if (!app || helper.isEmpty())
        return;
    for (QProcess *process : app->findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        if (process->program() != helper)
            continue;
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // A killed process ends at once; the wait is only its reaping.
            process->waitForFinished(2000);
        }
        delete process;
    }
}

void PdfHelperProcess::stop()
{
    m_state = State::Ended;
    m_limit.stop();
    releaseProcess();
}

QString PdfHelperProcess::program()
{
    const QString besideApp = QCoreApplication::applicationDirPath() + QLatin1Char('/') + kProgramName;
    if (isProgram(besideApp))
        return besideApp;
#ifdef TONEQUILL_PDF_HELPER_BUILD_PATH
    // Test programs and benchmarks of this build live in other folders than the helper.
    const QString built = QStringLiteral(TONEQUILL_PDF_HELPER_BUILD_PATH);
    if (isProgram(built))
        return built;
#endif
    return {};
}

bool PdfHelperProcess::openedBefore(const QString &path)
{
    const auto it = openedFiles().constFind(path);
    if (it == openedFiles().constEnd())
        return false;
    const FileStamp now = stampOf(path);
    return now.size == it->size && now.changed == it->changed;
}

std::optional<QList<QSizeF>> PdfHelperProcess::pagesOpenedBefore(const QString &path)
{
    if (!openedBefore(path))
        return std::nullopt;
    return openedFiles().value(path).pageSizes;
}

bool PdfHelperProcess::fileUnchanged() const
{
    const QFileInfo info(m_path);
    return info.isFile() && info.size() == m_fileSize &&
           info.lastModified().toMSecsSinceEpoch() == m_fileChanged;
}

qint64 PdfHelperProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

int PdfHelperProcess::openLimitFor(int limitMs, qint64 fileBytes)
{
    // Two seconds more for every MiB past the first.
    constexpr qint64 kMsPerMiB = 2000;
    constexpr qint64 kMiB = 1024 * 1024;
    const qint64 extra = std::max<qint64>(0, fileBytes - kMiB) * kMsPerMiB / kMiB;
    return int(std::min<qint64>(qint64(limitMs) + extra, std::numeric_limits<int>::max() / kWaitFactor));
}

void PdfHelperProcess::open(const QString &path, const QString &password, int limitMs, bool takeSpare,
                            PdfHelperProtocol::PageSizes sizes)
{
    Q_ASSERT(m_state == State::Idle);
    m_path = path;
    m_withoutPassword = password.isEmpty();
    m_sizesAsked = sizes;
    const QFileInfo info(path);
    m_fileSize = info.size();
    m_fileChanged = info.lastModified().toMSecsSinceEpoch();
    m_state = State::Opening;
    QProcess *spare = takeSpare ? spareProcess().data() : nullptr;
    if (spare && spare->state() == QProcess::Running) {
        // Already started: only the request is left to send.
        spareProcess() = nullptr;
        spare->disconnect();
        spare->setParent(this);
        m_process = spare;
    } else {
        const QString helper = program();
        if (helper.isEmpty()) {
            qCWarning(lcCanvas) << "no PDF helper program next to" << QCoreApplication::applicationDirPath();
            // Answered from the event loop, as a helper would.
            QTimer::singleShot(0, this, [this] { fail("no helper program", Failure::Crashed); });
            return;
        }
        m_process = new QProcess(this);
        m_process->setProgram(helper);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        SharedPixels::attachTo(m_process);
    }
    m_sharedPixels = SharedPixels::of(m_process);
    // The next open takes a spare started a moment later, so that its start and warm-up do not
    // share the machine with this book's first page.
    if (takeSpare)
        QTimer::singleShot(kSpareDelayMs, QCoreApplication::instance(), &PdfHelperProcess::prepareSpare);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PdfHelperProcess::readAnswers);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail("helper did not start", Failure::Crashed);
        else if (error == QProcess::Crashed)
            processEnded();
    });
    connect(m_process, &QProcess::finished, this, &PdfHelperProcess::processEnded);
    if (m_process->state() == QProcess::NotRunning)
        m_process->start();
    // A helper that could not start has been answered for already.
    if (!m_process)
        return;
    m_process->write(PdfHelperProtocol::openRequest(path, password, sizes));
    startLimit(openLimitFor(limitMs, m_fileSize));
}

void PdfHelperProcess::render(int page, const QSize &size, int limitMs)
{
    Q_ASSERT(m_state == State::Ready);
    m_state = State::Rendering;
    m_askedId = m_nextId++;
    m_askedPage = page;
    m_askedSize = size;
    // A part of the shared memory of its own, so that the pages rendered before it, which may
    // still be shown, stay as they are; down the pipe when none is free.
    m_askedAt = m_sharedPixels ? m_sharedPixels->reserve(qint64(size.width()) * 4 * size.height()) : -1;
    m_process->write(PdfHelperProtocol::renderRequest(m_askedId, page, size, m_askedAt));
    startLimit(limitMs);
}

void PdfHelperProcess::find(const PdfHelperProtocol::FindAsk &ask, int limitMs)
{
    Q_ASSERT(m_state == State::Ready);
    m_state = State::Finding;
    m_askedId = m_nextId++;
    PdfHelperProtocol::FindAsk sent = ask;
    sent.id = m_askedId;
    m_process->write(PdfHelperProtocol::findRequest(sent));
    startLimit(limitMs);
}

void PdfHelperProcess::select(const PdfHelperProtocol::SelectAsk &ask, int limitMs)
{
    Q_ASSERT(m_state == State::Ready);
    m_state = State::Selecting;
    m_askedId = m_nextId++;
    PdfHelperProtocol::SelectAsk sent = ask;
    sent.id = m_askedId;
    m_process->write(PdfHelperProtocol::selectRequest(sent));
    startLimit(limitMs);
}

void PdfHelperProcess::readPageSizes(int first, int limitMs)
{
    Q_ASSERT(m_state == State::Ready);
    m_state = State::ReadingSizes;
    m_askedId = m_nextId++;
    m_askedFirst = first;
    m_process->write(PdfHelperProtocol::sizesRequest({m_askedId, first}));
    startLimit(openLimitFor(limitMs, m_fileSize));
}

void PdfHelperProcess::readBounds(const PdfHelperProtocol::BoundsAsk &ask, int limitMs)
{
    Q_ASSERT(m_state == State::Ready);
    m_state = State::ReadingBounds;
    m_askedId = m_nextId++;
    m_askedRanges = int(ask.ranges.size());
    PdfHelperProtocol::BoundsAsk sent = ask;
    sent.id = m_askedId;
    m_process->write(PdfHelperProtocol::boundsRequest(sent));
    startLimit(limitMs);
}

void PdfHelperProcess::readAnswers()
{
    using namespace PdfHelperProtocol;
    if (m_buffer.isEmpty())
        m_buffer = m_process->readAllStandardOutput();
    else
        m_buffer += m_process->readAllStandardOutput();
    // A page arrives in many pieces: room for all of it at once.
    if (m_buffer.size() >= 4) {
        const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData());
        if (length <= PdfHelperProtocol::kMaxFrame && m_buffer.capacity() < qsizetype(length) + 4)
            m_buffer.reserve(qsizetype(length) + 4);
    }
    QByteArray payload;
    bool bad = false;
    while (m_state != State::Ended && takeFrame(m_buffer, &payload, &bad)) {
        if (m_state == State::Opening && kindOf(payload) == Kind::Open) {
            const std::optional<OpenAnswer> answer = parseOpenAnswer(payload);
            const int sized = !answer                            ? 0
                              : m_sizesAsked == PageSizes::All   ? answer->pages
                              : m_sizesAsked == PageSizes::First ? std::min(answer->pages, 1)
                                                                 : 0;
            if (!answer || (answer->opened() && answer->pageSizes.size() != sized)) {
                fail("malformed open answer");
                return;
            }
            m_limit.stop();
            m_answer = *answer;
            rememberPageSizes();
            m_state = answer->opened() ? State::Ready : State::Idle;
            if (!answer->opened()) {
                // Nothing more to ask of it.
                releaseProcess();
                m_state = State::Ended;
            }
            emit opened(m_answer);
            if (m_state == State::Ended)
                emit ended();
        } else if (m_state == State::Rendering && kindOf(payload) == Kind::Render) {
            const std::optional<RenderAnswer> answer = parseRenderAnswer(payload, m_askedSize);
            if (!answer || answer->id != m_askedId || answer->page != m_askedPage) {
                fail("malformed page answer");
                return;
            }
            m_limit.stop();
            m_state = State::Ready;
            releaseAskedPart();
            emit rendered(answer->page, m_askedSize, answer->image);
        } else if (m_state == State::Rendering && kindOf(payload) == Kind::SharedRender && m_askedAt >= 0) {
            const std::optional<SharedPage> answer =
                parseSharedRenderAnswer(payload, m_askedSize, m_askedAt, m_sharedPixels->size());
            if (!answer || answer->id != m_askedId || answer->page != m_askedPage) {
                fail("malformed page answer");
                return;
            }
            m_limit.stop();
            m_state = State::Ready;
            // The image holds its part from here on (a page not rendered lets go of it).
            QImage image;
            if (!answer->size.isEmpty())
                image = m_sharedPixels->imageAt(std::exchange(m_askedAt, -1), answer->size,
                                                answer->bytesPerLine, answer->format);
            releaseAskedPart();
            emit rendered(answer->page, m_askedSize, image);
        } else if (m_state == State::Finding && kindOf(payload) == Kind::Find) {
            const std::optional<FindAnswer> answer = parseFindAnswer(payload);
            if (!answer || answer->id != m_askedId || answer->page >= m_answer.pageCount()) {
                fail("malformed search answer");
                return;
            }
            m_limit.stop();
            m_state = State::Ready;
            emit found(*answer, true);
        } else if (m_state == State::Selecting && kindOf(payload) == Kind::Select) {
            const std::optional<SelectAnswer> answer = parseSelectAnswer(payload);
            const auto outside = [this](const FindAnswer &r) { return r.page >= m_answer.pageCount(); };
            if (!answer || answer->id != m_askedId ||
                std::any_of(answer->ranges.begin(), answer->ranges.end(), outside)) {
                fail("malformed selection answer");
                return;
            }
            m_limit.stop();
            m_state = State::Ready;
            emit selected(*answer, true);
        } else if (m_state == State::ReadingSizes && kindOf(payload) == Kind::Sizes) {
            const std::optional<SizesAnswer> answer = parseSizesAnswer(payload);
            if (!answer || answer->id != m_askedId || answer->first != m_askedFirst ||
                answer->first + answer->sizes.size() != m_answer.pageCount()) {
                fail("malformed sizes answer");
                return;
            }
            m_limit.stop();
            m_state = State::Ready;
            // Its own answer to the open had the pages before them: the book's sizes are whole.
            if (answer->first == m_answer.pageSizes.size()) {
                m_answer.pageSizes += answer->sizes;
                rememberPageSizes();
            }
            emit pageSizesRead(answer->first, answer->sizes);
        } else if (m_state == State::ReadingBounds && kindOf(payload) == Kind::Bounds) {
            const std::optional<BoundsAnswer> answer = parseBoundsAnswer(payload);
            if (!answer || answer->id != m_askedId || answer->ranges.size() != m_askedRanges) {
                fail("malformed bounds answer");
                return;
            }
            m_limit.stop();
            m_state = State::Ready;
            emit boundsRead(*answer, true);
        } else {
            fail("unexpected answer");
            return;
        }
    }
    if (bad)
        fail("malformed frame");
}

void PdfHelperProcess::releaseAskedPart()
{
    if (m_askedAt >= 0 && m_sharedPixels)
        m_sharedPixels->release(m_askedAt);
    m_askedAt = -1;
}

void PdfHelperProcess::rememberPageSizes()
{
    if (m_answer.opened() && m_answer.pages > 0 && m_answer.pageSizes.size() == m_answer.pages &&
        m_withoutPassword && fileUnchanged())
        openedFiles().insert(m_path, {m_fileSize, m_fileChanged, m_answer.pageSizes});
}

void PdfHelperProcess::startLimit(int limitMs)
{
    m_limitMs = std::max(0, limitMs);
    m_processorAtAsk = helperProcessorMs();
    m_processorSeen = m_processorAtAsk;
    m_sinceRun.start();
    m_limit.start(m_limitMs);
}

qint64 PdfHelperProcess::helperProcessorMs() const
{
    const qint64 pid = processId();
    if (pid <= 0)
        return -1;
    // /proc/<pid>/stat: the name in parentheses may hold spaces and parentheses of its own, so the
    // fields are counted from the last ')'; utime and stime are the 14th and 15th fields.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.read(4096);
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3, so utime (14) and stime (15) are at 11 and 12 here.
    if (fields.size() < 13)
        return -1;
    bool userOk = false;
    bool systemOk = false;
    const qint64 ticks = fields.at(11).toLongLong(&userOk) + fields.at(12).toLongLong(&systemOk);
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!userOk || !systemOk || ticksPerSecond <= 0)
        return -1;
    return ticks * 1000 / ticksPerSecond;
}

void PdfHelperProcess::limitPassed()
{
    const qint64 processor = helperProcessorMs();
    // Without the helper's processor time the clock is all there is to go by.
    if (processor < 0 || m_processorAtAsk < 0) {
        timedOut();
        return;
    }
    const qint64 used = processor - m_processorAtAsk;
    if (used >= m_limitMs) {
        timedOut();
        return;
    }
    if (processor != m_processorSeen) {
        m_processorSeen = processor;
        m_sinceRun.restart();
    }
    const qint64 stillFor = m_sinceRun.elapsed();
    const qint64 stillLimit = qint64(m_limitMs) * kWaitFactor;
    if (stillFor >= stillLimit) {
        qCWarning(lcCanvas) << "PDF helper has not run for" << stillFor << "ms," << used << "ms of its"
                            << m_limitMs << "ms used" << m_path;
        timedOut();
        return;
    }
    // Looked at again when its own time would be up, or when it would have stood still too long;
    // a tick at least, so that a helper just short of its limit is not asked about at once.
    constexpr qint64 kLeastStepMs = 100;
    const qint64 step = std::max(std::min(m_limitMs - used, stillLimit - stillFor), kLeastStepMs);
    qCDebug(lcCanvas) << "PDF helper used" << used << "ms of its" << m_limitMs << "ms; its limit runs on"
                      << m_path;
    m_limit.start(int(std::min<qint64>(step, std::numeric_limits<int>::max())));
}

void PdfHelperProcess::timedOut()
{
    if (m_state == State::Opening) {
        qCWarning(lcCanvas) << "PDF helper did not open the file in time, ended" << m_path;
        m_answer = {};
        m_answer.status = PdfHelperProtocol::OpenStatus::TimedOut;
        m_state = State::Ended;
        m_failure = Failure::TimedOut;
        releaseProcess();
        emit opened(m_answer);
        emit ended();
        return;
    }
    if (m_state == State::ReadingSizes) {
        qCWarning(lcCanvas) << "PDF helper did not read the pages' sizes in time, ended" << m_path;
        fail("sizes time limit", Failure::TimedOut);
        return;
    }
    if (m_state == State::Finding || m_state == State::Selecting || m_state == State::ReadingBounds) {
        qCWarning(lcCanvas) << "PDF helper did not read the text in time, ended" << m_path;
        fail(m_state == State::Finding     ? "search time limit"
             : m_state == State::Selecting ? "selection time limit"
                                           : "bounds time limit",
             Failure::TimedOut);
        return;
    }
    qCWarning(lcCanvas) << "PDF helper did not render page" << m_askedPage << "in time, ended" << m_path;
    fail("render time limit", Failure::TimedOut);
}

void PdfHelperProcess::processEnded()
{
    // A helper that ends is never one this object ended: that one is let go of first. Killed
    // (SIGKILL) from outside is the system's out-of-memory killer as a rule.
    const bool crashed = m_process->exitStatus() == QProcess::CrashExit;
    const int code = m_process->exitCode(); // the signal, when it crashed
    if (crashed && code == SIGKILL)
        fail("helper killed", Failure::OutOfMemory);
    else if (!crashed && code == PdfHelperProtocol::kOutOfMemoryExit)
        fail("helper out of memory", Failure::OutOfMemory);
    else if (crashed)
        fail(qPrintable(QStringLiteral("helper crashed (signal %1)").arg(code)), Failure::Crashed);
    else
        fail("helper ended", Failure::Crashed);
}

void PdfHelperProcess::fail(const char *why, Failure failure)
{
    if (m_state == State::Ended)
        return;
    qCWarning(lcCanvas) << "PDF helper failed:" << why << m_path;
    const State was = m_state;
    m_state = State::Ended;
    m_failure = failure;
    m_limit.stop();
    releaseProcess();
    if (was == State::Opening) {
        m_answer = {};
        m_answer.status = PdfHelperProtocol::OpenStatus::HelperFailed;
        emit opened(m_answer);
    } else if (was == State::Rendering) {
        emit rendered(m_askedPage, m_askedSize, QImage());
    } else if (was == State::Finding) {
        emit found(PdfHelperProtocol::FindAnswer(), false);
    } else if (was == State::Selecting) {
        emit selected(PdfHelperProtocol::SelectAnswer(), false);
    } else if (was == State::ReadingBounds) {
        emit boundsRead(PdfHelperProtocol::BoundsAnswer(), false);
    }
    emit ended();
}
