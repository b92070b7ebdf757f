// What a reader waits for, and what the machine spends, when a book is read in the book pane of the
// real application: R-exts.pdf (Debian's r-doc-pdf, 200 text-heavy letter pages; every row says so
// and is skipped when it is not installed), a fresh copy each round, dropped from the system's
// page cache, handed to a running application by a second launch (as a file opened from the file
// manager is), which makes it a book note; its first page painted, then 100 pages turned with the
// Next Page key (Ctrl+Down), each as soon as the one before it was painted and a reader's glance
// after. The windows are shown on a private Xvfb (or the X server DISPLAY names); the pane is found
// on the screen by its grey margins, a page counts as painted once its ink shows there.
//
// Rows, each against its anchor in the same round:
// - BookPane: the processor time of every process of the application (the application and its
//   PDF helpers, the ones that ended included, and the launch that handed the book over) from the
//   hand-over until the 100th page turned is painted, against mutool drawing the same 101 pages at
//   the pane's own pixel width (its whole process).
// - BookPaneFirstPage: from the hand-over's start until the first page is painted, against
//   pdftoppm's whole process rendering page 1 at the same width.
// - BookPaneTurn: the median page turn, key to painted page (the goal: under 100 ms).
// The /busy rows do the same while the machine runs twice as many busy loops as it has processors
// (fewer when it is busy already: loops are added up to a load of twice the cores), started by
// this program and ended by their process ids at the round's end. Each row's label says the load
// of the machine as the round ended; BookPane also says the wall time, the application's and the
// helpers' shares, and how many helpers were left after the book's note was closed
// (the spare the application keeps for the next book is one; -1 when the note did not close), ten seconds
// at most after its note was closed.
#include "DesktopProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Xlib last: its macros (None, Status, Bool) would clash with the Qt headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

constexpr int kTurns = 100;
constexpr int kPageTimeoutMs = 30000;
// What a reader does between seeing a page and asking for the next: a glance (a real one reads on
// for far longer, which leaves the helpers more time to read ahead).
constexpr int kGlanceMs = 150;
constexpr int kPollMs = 5;
// How long a page that shows no ink stands still before it counts as painted.
constexpr int kBlankPageMs = 500;

const QString &realBookPath()
{
    static const QString path = [] {
        for (const char *candidate :
             {"/usr/share/R/doc/manual/R-exts.pdf", "/usr/share/doc/r-doc-pdf/manual/R-exts.pdf"})
            if (QFile::exists(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        return QString();
    }();
    return path;
}

QTemporaryDir &work()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/book_pane_bench-XXXXXX"));
    return dir;
}

double machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().split(' ').value(0).toDouble();
}

// Drops the file's pages from the page cache, so that it is read from disk as a book is the first
// time it is opened.
void evict(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// --- processes ---

struct ProcessTimes
{
    qint64 parent = 0;
    QString name;
    double own = 0;      // user and system time, seconds
    double children = 0; // of its children that ended and were reaped
    bool ended = false;  // ended, not yet reaped
};

std::optional<ProcessTimes> timesOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const int open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    // After the name: state (3), ppid (4), ... utime (14), stime (15), cutime (16), cstime (17).
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return std::nullopt;
    static const double tick = 1.0 / double(::sysconf(_SC_CLK_TCK));
    ProcessTimes times;
    times.parent = fields.at(1).toLongLong();
    times.ended = fields.at(0) == "Z";
    times.name = QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
    times.own = double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * tick;
    times.children = double(fields.at(13).toLongLong() + fields.at(14).toLongLong()) * tick;
    return times;
}

// The process and every process below it, by id.
QHash<qint64, ProcessTimes> tree(qint64 root)
{
    QHash<qint64, ProcessTimes> all;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            if (const std::optional<ProcessTimes> times = timesOf(pid))
                all.insert(pid, *times);
    }
    QHash<qint64, ProcessTimes> below;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        for (qint64 pid = it.key(), hops = 0; pid > 1 && hops < 64; pid = all.value(pid).parent, ++hops)
            if (pid == root) {
                below.insert(it.key(), it.value());
                break;
            }
    }
    return below;
}

// Processor time of the tree, seconds: the application's own, and its helpers' (those running and
// those it ended and reaped).
struct TreeTime
{
    double app = 0;
    double helpers = 0;
    int helpersRunning = 0;
};
TreeTime treeTime(qint64 root)
{
    TreeTime time;
    const QHash<qint64, ProcessTimes> processes = tree(root);
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        if (it.key() == root) {
            time.app += it->own;
            time.helpers += it->children;
        } else {
            time.helpers += it->own + it->children;
            time.helpersRunning += it->name.startsWith(QStringLiteral("tonequill-pdf")) && !it->ended;
        }
    }
    return time;
}

// Busy loops that make the machine's load twice its processors (as far as it is not there yet);
// each ended by its process id when this goes.
class BusyMachine
{
public:
    BusyMachine()
    {
        const int cores = int(std::max<long>(1, ::sysconf(_SC_NPROCESSORS_ONLN)));
        const int wanted = std::max(0, int(std::lround(2.0 * cores - machineLoad())));
        for (int i = 0; i < wanted; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (;;)
                    asm volatile("" ::: "memory");
            }
            if (pid > 0)
                m_loops.push_back(pid);
        }
        // The load average follows a minute behind: the loops run for a while before the round.
        QThread::sleep(wanted > 0 ? 20 : 0);
    }
    ~BusyMachine()
    {
        for (const pid_t pid : m_loops) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyMachine(const BusyMachine &) = delete;
    BusyMachine &operator=(const BusyMachine &) = delete;

private:
    std::vector<pid_t> m_loops;
};

// The busy loops of the rows that ask for them (argument 1), kept over those rows and ended after
// the last of them.
std::optional<BusyMachine> &busyLoops()
{
    static std::optional<BusyMachine> loops;
    return loops;
}
void busyWhenAsked(benchmark::State &state)
{
    if (state.range(0) && !busyLoops())
        busyLoops().emplace();
    if (!state.range(0))
        busyLoops().reset();
}

// --- the X server ---

using desktop::XServer;
using desktop::xserver;

using FakeKeyEvent = int (*)(Display *, unsigned int, int, unsigned long);
FakeKeyEvent fakeKeyEvent()
{
    static const FakeKeyEvent function = []() -> FakeKeyEvent {
        void *library = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<FakeKeyEvent>(::dlsym(library, "XTestFakeKeyEvent")) : nullptr;
    }();
    return function;
}

void pressKey(Display *x, KeySym symbol, KeySym modifier = 0)
{
    const FakeKeyEvent fake = fakeKeyEvent();
    const KeyCode code = XKeysymToKeycode(x, symbol);
    const KeyCode held = modifier ? XKeysymToKeycode(x, modifier) : 0;
    if (held)
        fake(x, held, True, CurrentTime);
    fake(x, code, True, CurrentTime);
    fake(x, code, False, CurrentTime);
    if (held)
        fake(x, held, False, CurrentTime);
    XFlush(x);
}

struct Frame
{
    int width = 0;
    int height = 0;
    std::vector<quint32> pixels; // 0xRRGGBB
    quint32 at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xffffff; }
};

Frame grab(Display *x, Window window, const QRect &area = {})
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    const QRect whole(0, 0, attributes.width, attributes.height);
    const QRect part = area.isEmpty() ? whole : area.intersected(whole);
    if (part.isEmpty())
        return {};
    XImage *image = XGetImage(x, window, part.x(), part.y(), unsigned(part.width()), unsigned(part.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    Frame frame;
    if (image->bits_per_pixel == 32) {
        frame.width = image->width;
        frame.height = image->height;
        frame.pixels.resize(size_t(frame.width) * size_t(frame.height));
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(frame.pixels.data() + size_t(y) * size_t(frame.width),
                        image->data + qsizetype(y) * image->bytes_per_line, size_t(frame.width) * 4);
    }
    XDestroyImage(image);
    return frame;
}

// The pane's pages: the grey the book pane shows around and between its pages.
constexpr quint32 kPaneGrey = 0x808080;

// The area of the window's frame that the pane's pages are shown in: the columns that are grey from
// top to bottom (the margins beside the pages) and the rows between. Empty when there is none.
QRect paneArea(const Frame &frame)
{
    std::vector<int> greyInColumn(size_t(frame.width), 0);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            greyInColumn[size_t(x)] += frame.at(x, y) == kPaneGrey;
    int left = -1, right = -1, tallest = 0;
    for (int x = 0; x < frame.width; ++x)
        tallest = std::max(tallest, greyInColumn[size_t(x)]);
    if (tallest < 200)
        return {};
    for (int x = 0; x < frame.width; ++x)
        if (greyInColumn[size_t(x)] >= tallest * 9 / 10) {
            if (left < 0)
                left = x;
            right = x;
        }
    int top = -1, bottom = -1;
    for (int y = 0; y < frame.height; ++y)
        if (frame.at(left, y) == kPaneGrey && frame.at(right, y) == kPaneGrey) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    if (right - left < 200 || bottom - top < 200)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The width in pixels of the page at the top of the pane (the pages lie 8 pixels below its top).
int pageWidth(const Frame &pane)
{
    const int y = std::min(pane.height - 1, 12);
    int first = -1, last = -1;
    for (int x = 0; x < pane.width; ++x)
        if (pane.at(x, y) != kPaneGrey) {
            if (first < 0)
                first = x;
            last = x;
        }
    return first < 0 ? 0 : last - first + 1;
}

// Ink in the upper part of the pane, where the page turned to lies: the page is painted.
bool showsInk(const Frame &pane)
{
    int ink = 0;
    for (int y = 0; y < pane.height * 3 / 5; ++y)
        for (int x = 0; x < pane.width; ++x) {
            const quint32 p = pane.at(x, y);
            ink += ((p >> 16) & 0xff) < 100 && ((p >> 8) & 0xff) < 100 && (p & 0xff) < 100;
        }
    return ink >= 50;
}

// The shown top-level window with the book pane, and where the pane is in it.
std::optional<std::pair<Window, QRect>> findPane(Display *x)
{
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    std::optional<std::pair<Window, QRect>> found;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.width < 300 || attributes.height < 300)
            continue;
        const QRect area = paneArea(grab(x, children[i]));
        if (!area.isEmpty())
            found = std::make_pair(children[i], area);
    }
    if (children)
        XFree(children);
    return found;
}

using desktop::freshHome;

// Until `condition` holds or `ms` pass; false when it did not hold.
template <typename Condition> bool waitUntil(Condition condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (condition())
            return true;
        QThread::msleep(kPollMs);
    }
    return condition();
}

// --- one reading of the book ---

struct Reading
{
    double processor = 0; // seconds, every process of the application
    double app = 0;
    double helpers = 0;
    double wall = 0;
    double firstPage = 0; // seconds from the hand-over to the first page painted
    double opening = 0;   // processor time until then, seconds
    std::vector<double> turns;
    int pixelWidth = 0;
    int helpersAfterClose = -1;
    double load = 0;
};

std::optional<Reading> readTheBook(QString *why)
{
    XServer &x = xserver();
    if (!x.connection) {
        *why = x.error;
        return std::nullopt;
    }
    if (!fakeKeyEvent()) {
        *why = QStringLiteral("the XTest library (libXtst.so.6) is not installed");
        return std::nullopt;
    }
    QTemporaryDir home(work().filePath(QStringLiteral("home-XXXXXX")));
    const QProcessEnvironment environment = freshHome(home.path(), x.display);
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    app.start(QStringLiteral(TONEQUILL_APP), {});
    const auto stop = qScopeGuard([&] {
        app.kill();
        app.waitForFinished(10000);
    });
    if (!app.waitForStarted(10000)) {
        *why = QStringLiteral("the application did not start");
        return std::nullopt;
    }
    // Started and settled: its spare helper ready, nothing more to do until the book comes.
    double last = -1;
    if (!waitUntil(
            [&] {
                QThread::msleep(1000);
                const TreeTime now = treeTime(app.processId());
                const double total = now.app + now.helpers;
                const bool settled = now.helpersRunning > 0 && total - last < 0.02;
                last = total;
                return settled;
            },
            120000)) {
        *why = QStringLiteral("the application did not settle after its launch");
        return std::nullopt;
    }

    const QString book = home.filePath(QStringLiteral("R-exts.pdf"));
    QFile::copy(realBookPath(), book);
    evict(book);
    Reading reading;
    const TreeTime atStart = treeTime(app.processId());
    QElapsedTimer clock;
    clock.start();
    rusage launchBefore{};
    ::getrusage(RUSAGE_CHILDREN, &launchBefore);
    QProcess handOver;
    handOver.setProcessEnvironment(environment);
    handOver.setStandardOutputFile(QProcess::nullDevice());
    handOver.setStandardErrorFile(QProcess::nullDevice());
    handOver.start(QStringLiteral(TONEQUILL_APP), {book});

    std::optional<std::pair<Window, QRect>> pane;
    Frame shown;
    const bool painted = waitUntil(
        [&] {
            if (!pane)
                pane = findPane(x.connection);
            if (!pane)
                return false;
            shown = grab(x.connection, pane->first, pane->second);
            return !shown.pixels.empty() && showsInk(shown);
        },
        kPageTimeoutMs);
    reading.firstPage = double(clock.nsecsElapsed()) / 1e9;
    handOver.waitForFinished(30000);
    const TreeTime opened = treeTime(app.processId());
    rusage launchAfter{};
    ::getrusage(RUSAGE_CHILDREN, &launchAfter);
    if (!painted) {
        *why = pane ? QStringLiteral("the book's first page was not painted")
                    : QStringLiteral("no book pane was shown");
        return std::nullopt;
    }
    // The pane took its place in the window before the page came: the area is found again now.
    if (const auto again = findPane(x.connection))
        pane = again;
    shown = grab(x.connection, pane->first, pane->second);
    reading.pixelWidth = pageWidth(shown);
    XSetInputFocus(x.connection, pane->first, RevertToParent, CurrentTime);
    XSync(x.connection, False);

    for (int turn = 0; turn < kTurns; ++turn) {
        QThread::msleep(kGlanceMs);
        const Frame before = grab(x.connection, pane->first, pane->second);
        QElapsedTimer turnClock;
        turnClock.start();
        pressKey(x.connection, XK_Down, XK_Control_L);
        // Painted once its ink shows; a page without ink where it shows first (a page left blank)
        // looks the same painted or not, and counts as painted when the pane last changed, once it
        // has stood still a while.
        qint64 changedAt = -1;
        qint64 paintedAt = -1;
        Frame previous = before;
        const bool turned = waitUntil(
            [&] {
                shown = grab(x.connection, pane->first, pane->second);
                const qint64 now = turnClock.nsecsElapsed();
                if (shown.pixels.empty())
                    return false;
                if (shown.pixels != previous.pixels) {
                    changedAt = now;
                    previous = shown;
                    if (shown.pixels != before.pixels && showsInk(shown))
                        paintedAt = now;
                }
                if (paintedAt < 0 && changedAt >= 0 && now - changedAt >= qint64(kBlankPageMs) * 1000000)
                    paintedAt = changedAt;
                return paintedAt >= 0;
            },
            kPageTimeoutMs);
        if (!turned) {
            *why = QStringLiteral("page %1 was not painted").arg(turn + 2);
            return std::nullopt;
        }
        reading.turns.push_back(double(paintedAt) / 1e9);
    }
    reading.wall = double(clock.nsecsElapsed()) / 1e9;
    const TreeTime after = treeTime(app.processId());
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double launch = seconds(launchAfter.ru_utime) + seconds(launchAfter.ru_stime) -
                          seconds(launchBefore.ru_utime) - seconds(launchBefore.ru_stime);
    reading.app = after.app - atStart.app + launch;
    reading.helpers = after.helpers - atStart.helpers;
    reading.processor = reading.app + reading.helpers;
    reading.opening = opened.app + opened.helpers - atStart.app - atStart.helpers + launch;
    reading.load = machineLoad();

    // The book's note closed (Ctrl+W, its question about saving and then its save panel answered
    // with their default buttons, each given time to close before the next key, which would
    // otherwise reach the window behind): its helpers end, the spare kept for the next book aside.
    const Window noteWindow = pane->first;
    const auto closed = [&] {
        XWindowAttributes attributes{};
        // A window that is gone raises an error, which the handler set in main() lets pass.
        return !XGetWindowAttributes(x.connection, noteWindow, &attributes) ||
               attributes.map_state != IsViewable;
    };
    pressKey(x.connection, XK_w, XK_Control_L);
    for (int answer = 0; answer < 3 && !waitUntil(closed, 5000); ++answer)
        pressKey(x.connection, XK_Return);
    if (closed()) {
        waitUntil([&] { return treeTime(app.processId()).helpersRunning <= 1; }, 10000);
        reading.helpersAfterClose = treeTime(app.processId()).helpersRunning;
    }
    return reading;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The last reading, for the rows that report a part of it and for the anchors' pixel width.
std::optional<Reading> &lastReading()
{
    static std::optional<Reading> reading;
    return reading;
}

QString loadText(double load)
{
    return QStringLiteral("load %1").arg(load, 0, 'f', 1);
}

bool haveRealBook(benchmark::State &state)
{
    if (!realBookPath().isEmpty())
        return true;
    state.SkipWithError("R-exts.pdf is not installed (apt-get install r-doc-pdf)");
    return false;
}

void BM_BookPane(benchmark::State &state)
{
    lastReading().reset();
    if (!haveRealBook(state))
        return;
    busyWhenAsked(state);
    for (auto _ : state) {
        QString why;
        const std::optional<Reading> reading = readTheBook(&why);
        if (!reading) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        lastReading() = reading;
        state.SetIterationTime(reading->processor);
        state.counters["wall_s"] = reading->wall;
        state.counters["app_s"] = reading->app;
        state.counters["helpers_s"] = reading->helpers;
        state.counters["opening_s"] = reading->opening;
        state.counters["pixel_width"] = reading->pixelWidth;
        state.counters["helpers_after_close"] = reading->helpersAfterClose;
        state.counters["load"] = reading->load;
        state.SetLabel(
            QStringLiteral("%1, wall %2 s, app %3 s, helpers %4 s (opening %7 s), %5 px, %6 helper(s) "
                           "after close")
                .arg(loadText(reading->load))
                .arg(reading->wall, 0, 'f', 1)
                .arg(reading->app, 0, 'f', 2)
                .arg(reading->helpers, 0, 'f', 2)
                .arg(reading->pixelWidth)
                .arg(reading->helpersAfterClose)
                .arg(reading->opening, 0, 'f', 2)
                .toStdString());
    }
}

// Runs an outside renderer of the real book once, a process of its own, writing into a fresh
// folder; the round's time is its processor time (`processor`) or its wall time. Its images are
// as wide as the pane showed the pages in the reading before it.
void rendererRound(benchmark::State &state, const char *name, const char *package, bool processor,
                   const QStringList &arguments)
{
    if (!haveRealBook(state))
        return;
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (program.isEmpty()) {
        state.SkipWithError((std::string(name) + " is not installed (" + package + ")").c_str());
        return;
    }
    busyWhenAsked(state);
    for (auto _ : state) {
        QTemporaryDir out(work().filePath(QStringLiteral("out-XXXXXX")));
        const QString book = out.filePath(QStringLiteral("R-exts.pdf"));
        QFile::copy(realBookPath(), book);
        evict(book);
        QStringList filled;
        for (const QString &argument : arguments)
            filled << QString(argument)
                          .replace(QStringLiteral("{book}"), book)
                          .replace(QStringLiteral("{out}"), out.path());
        rusage before{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        QElapsedTimer wall;
        wall.start();
        QProcess p;
        p.start(program, filled);
        p.waitForFinished(300000);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        rusage after{};
        ::getrusage(RUSAGE_CHILDREN, &after);
        const auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        const double used = s(after.ru_utime) + s(after.ru_stime) - s(before.ru_utime) - s(before.ru_stime);
        state.SetIterationTime(processor ? used : seconds);
        state.counters["load"] = machineLoad();
        state.SetLabel(QStringLiteral("%1, wall %2 s")
                           .arg(loadText(machineLoad()))
                           .arg(seconds, 0, 'f', 2)
                           .toStdString());
    }
}

int anchorWidth()
{
    return lastReading() && lastReading()->pixelWidth > 0 ? lastReading()->pixelWidth : 748;
}

void Anchor_BookPane(benchmark::State &state)
{
    rendererRound(state, "mutool", "mupdf-tools", true,
                  {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-w"),
                   QString::number(anchorWidth()), QStringLiteral("-o"), QStringLiteral("{out}/p%d.ppm"),
                   QStringLiteral("{book}"), QStringLiteral("1-%1").arg(kTurns + 1)});
}

// The rows below report parts of the reading above, made in the same round.
void reportPart(benchmark::State &state, double (*part)(const Reading &))
{
    if (!haveRealBook(state))
        return;
    for (auto _ : state) {
        if (!lastReading()) {
            state.SkipWithError("the book was not read in this round");
            return;
        }
        state.SetIterationTime(part(*lastReading()));
        state.counters["load"] = lastReading()->load;
        state.SetLabel(loadText(lastReading()->load).toStdString());
    }
}

void BM_BookPaneFirstPage(benchmark::State &state)
{
    reportPart(state, [](const Reading &r) { return r.firstPage; });
}

void Anchor_BookPaneFirstPage(benchmark::State &state)
{
    rendererRound(state, "pdftoppm", "poppler-utils", false,
                  {QStringLiteral("-scale-to-x"), QString::number(anchorWidth()),
                   QStringLiteral("-scale-to-y"), QStringLiteral("-1"), QStringLiteral("-f"),
                   QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("{book}"),
                   QStringLiteral("{out}/p")});
}

void BM_BookPaneTurn(benchmark::State &state)
{
    reportPart(state, [](const Reading &r) { return median(r.turns); });
    if (lastReading() && !lastReading()->turns.empty()) {
        std::vector<double> turns = lastReading()->turns;
        std::sort(turns.begin(), turns.end());
        state.counters["max_ms"] = turns.back() * 1000;
        state.counters["turns_over_100ms"] =
            double(std::count_if(turns.begin(), turns.end(), [](double t) { return t > 0.1; }));
        state.SetLabel(QStringLiteral("%1, max %2 ms, %3 of %4 over 100 ms")
                           .arg(loadText(lastReading()->load))
                           .arg(turns.back() * 1000, 0, 'f', 0)
                           .arg(state.counters["turns_over_100ms"].value)
                           .arg(turns.size())
                           .toStdString());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A window asked about after it went is no reason to end.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    benchmark::Initialize(&argc, argv);
    // Each row beside its anchor, and the rows of the busy machine after those of the machine as
    // it is.
    for (const int busy : {0, 1}) {
        const auto add = [busy](const char *name, void (*function)(benchmark::State &)) {
            benchmark::RegisterBenchmark(name, function)
                ->ArgName("busy")
                ->Arg(busy)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        };
        add("BM_BookPane", BM_BookPane);
        add("Anchor_BookPane", Anchor_BookPane);
        add("BM_BookPaneFirstPage", BM_BookPaneFirstPage);
        add("Anchor_BookPaneFirstPage", Anchor_BookPaneFirstPage);
        add("BM_BookPaneTurn", BM_BookPaneTurn);
    }
    benchmark::RunSpecifiedBenchmarks();
    busyLoops().reset();
    benchmark::Shutdown();
    return 0;
}
