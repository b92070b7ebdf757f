/*
 * Drives and measures another program from outside, through its X server and /proc. xserver()
 * gives the connection and findWindow() the window; grab() and grabRows() copy its picture into a
 * Frame, and differs() and changedRows() compare two such copies, the latter with the mask
 * spontaneousChanges() has learned beforehand. Keys and clicks go through XTest functions looked
 * up at run time. PingProbe runs a thread with an X connection of its own and shares atomics with
 * its caller, so initThreads() has to come before any other Xlib call. Processor time, peak memory
 * and runnable tasks are read from /proc, while BusyProcesses adds load in a session of its own.
 */
#include "DesktopProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QThread>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

// Xlib last: its macros (None, Status, Bool) would clash with the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace desktop {

namespace {

void *xtest()
{
    // The handle is kept for the life of the process and not closed, so function pointers taken
    // from it stay valid.
    static void *const library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    return library;
}

// XTestFakeKeyEvent from the XTest library, loaded on first use (its header is not among the build's
// packages); null when the library is missing.
using FakeKeyEvent = int (*)(Display *, unsigned int, int, unsigned long);
FakeKeyEvent fakeKeyEvent()
{
    // Looked up once and cached, null included: a library missing at the first call counts as
    // missing for the whole run.
    static const FakeKeyEvent function =
        xtest() ? reinterpret_cast<FakeKeyEvent>(dlsym(xtest(), "XTestFakeKeyEvent")) : nullptr;
    return function;
}

// How often a window is looked at while waiting for it, milliseconds.
constexpr int PollMs = 15;

using FakeMotionEvent = int (*)(Display *, int, int, int, unsigned long);
using FakeButtonEvent = int (*)(Display *, unsigned int, int, unsigned long);

// A window gone between two looks at it is no reason to end the benchmark (Xlib's own handler
// would): the request that failed answers nothing, and the caller looks again.
int ignoreErrors(Display *, XErrorEvent *)
{
    // Xlib ignores the returned value; what matters is that the handler returns instead of
    // exiting.
    return 0;
}

} // namespace

void initThreads()
{
    // Xlib wants this before any other call to it, since PingProbe later uses the library from a
    // second thread.
    XInitThreads();
    // The handler is global to the process, so it covers the ping thread's connection as well as
    // the main one.
    XSetErrorHandler(ignoreErrors);
}

// Leaves either an open connection or a null one with `error` set, so callers have to look at
// `connection` before they use it. A DISPLAY already set is used as it is, and no server is
// started then.
XServer::XServer()
{
    display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            error = QStringLiteral("no DISPLAY and Xvfb is not installed");
            return;
        }
        // -displayfd picks a free display and writes its number once the server takes clients.
        server.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // The number may arrive in pieces, so output is gathered until its newline. The loop also
        // ends when the server fails to start, exits, or stays silent for 20 seconds. An answer of
        // "99\n" is trimmed to "99" and becomes display ":99".
        QByteArray number;
        while (server.waitForStarted(10000) && !number.contains('\n') && server.waitForReadyRead(20000))
            number += server.readAllStandardOutput();
        number = number.trimmed();
        if (number.isEmpty()) {
            error = QStringLiteral("Xvfb did not start");
            return;
        }
        display = QStringLiteral(":") + QString::fromLatin1(number);
    }
    connection = XOpenDisplay(display.toLatin1().constData());
    if (!connection)
        error = QStringLiteral("cannot open display ") + display;
}

// The connection is closed while the server still runs, and the server is ended after that.
XServer::~XServer()
{
    if (connection)
        XCloseDisplay(connection);
    // With a DISPLAY from the environment this process was never started, so that server is left
    // running.
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        // Five seconds to leave by itself, then a kill; the second wait collects the ended process
        // before the QProcess is destroyed.
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    }
}

XServer &xserver()
{
    // Built at the first call, which may block while Xvfb starts, and shut down by the destructor
    // at normal exit.
    static XServer server;
    return server;
}

// Prefers the UTF-8 title of the window manager conventions and falls back to the older WM_NAME
// when that property is missing, empty or of another type. Empty when the window has neither or is
// gone.
QString windowTitle(Display *x, Window window)
{
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    QString title;
    // The length limit is counted in 32-bit units, so 1024 reads at most 4096 bytes; `count` comes
    // back in bytes, as the text is stored in 8-bit items.
    if (XGetWindowProperty(x, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
        XFree(data);
    }
    if (title.isEmpty()) {
        char *name = nullptr;
        if (XFetchName(x, window, &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return title;
}

// The shown top-level window whose title holds `name`; 0 when there is none yet.
Window findWindow(Display *x, const QString &name)
{
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return 0;
    // XQueryTree lists children from the bottom of the stack to the top, so walking backwards
    // finds the topmost match first. Windows under 100 pixels either way are passed over, as are
    // those that vanish between the listing and the look.
    for (unsigned int i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.width < 100 || attributes.height < 100)
            continue;
        if (windowTitle(x, children[i]).contains(name))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// Gives an empty Frame when the window is gone, not viewable, cannot be read, or is not stored at
// 32 bits a pixel. Callers have to expect that at any time, since the window belongs to another
// process.
Frame grab(Display *x, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    XImage *image = XGetImage(x, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    Frame frame;
    if (image->bits_per_pixel == 32) {
        frame.width = image->width;
        frame.height = image->height;
        frame.stride = image->bytes_per_line;
        // A deep copy is needed, because XDestroyImage below frees the image's own data.
        frame.pixels = QByteArray(image->data, qsizetype(image->bytes_per_line) * image->height);
    }
    XDestroyImage(image);
    return frame;
}

// Whether the frame shows more than one colour: a window mapped but not yet drawn shows one.
bool isDrawn(const Frame &frame)
{
    // The masks drop the top byte, which carries no colour. An empty frame has n = 0, so p[0] is
    // never read and the answer is false.
    const auto *p = reinterpret_cast<const quint32 *>(frame.pixels.constData());
    const qsizetype n = frame.pixels.size() / 4;
    for (qsizetype i = 1; i < n; ++i)
        if ((p[i] & 0xffffff) != (p[0] & 0xffffff))
            return true;
    return false;
}

// Whether `b` differs from `a` by more than a text caret: changed pixels spanning more than a few
// pixels across or a line and a half down.
bool differs(const Frame &a, const Frame &b)
{
    // A resized window counts as changed, and the check also keeps the row loop below inside both
    // buffers.
    if (a.width != b.width || a.height != b.height || a.stride != b.stride)
        return true;
    // Starts as an inverted box, so the first changed pixel sets every edge and a `bottom` still
    // at -1 means that no row differed.
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int y = 0; y < a.height; ++y) {
        const char *ra = a.pixels.constData() + qsizetype(y) * a.stride;
        const char *rb = b.pixels.constData() + qsizetype(y) * b.stride;
        // Most rows are usually equal, and comparing them whole saves the walk over their pixels.
        if (std::memcmp(ra, rb, size_t(a.width) * 4) == 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        const auto *pa = reinterpret_cast<const quint32 *>(ra);
        const auto *pb = reinterpret_cast<const quint32 *>(rb);
        for (int x = 0; x < a.width; ++x) {
            if ((pa[x] & 0xffffff) != (pb[x] & 0xffffff)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (bottom < 0)
        return false;
    // The edges are inclusive: a caret in columns 10 to 12 gives 2 and is ignored, while a change
    // from 10 to 15 gives 5 and counts. Downwards, 41 rows still pass as a caret and 42 do not.
    return right - left > 4 || bottom - top > 40;
}

void saveShot(const Frame &frame, const QString &name)
{
    const QString folder = qEnvironmentVariable("NOTE_LAUNCH_BENCH_SHOTS");
    if (folder.isEmpty() || frame.isEmpty())
        return;
    // The QImage borrows the frame's bytes without copying them, which holds because it is gone
    // before the frame is. The stride is passed since rows may be longer than width * 4.
    QImage image(reinterpret_cast<const uchar *>(frame.pixels.constData()), frame.width, frame.height,
                 frame.stride, QImage::Format_RGB32);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

QProcessEnvironment freshHome(const QString &home, const QString &display)
{
    const QString run = home + QStringLiteral("/run");
    QDir().mkpath(run);
    // The XDG rules ask for a runtime folder that its owner alone can enter, and programs may
    // complain about or refuse one with wider rights.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Together with the xcb platform above, this keeps the program off a Wayland session, where
    // its window would not be found on the X server being watched.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // No session bus here: the editor keeps its settings in memory rather than asking for one.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    return environment;
}

// Reads the kernel's high-water mark, so one call near the end covers the whole run. It has to
// come while the process still lives: afterwards there is no such line, and the result is 0.
qint64 peakResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// The function pointer is used unchecked, so canSendInput() must have returned true first. The key
// goes to whichever window has the keyboard focus, as no window is named here.
void pressKey(Display *x, KeySym symbol, bool control)
{
    const FakeKeyEvent fake = fakeKeyEvent();
    const KeyCode code = XKeysymToKeycode(x, symbol);
    const KeyCode controlCode = XKeysymToKeycode(x, XK_Control_L);
    if (control)
        fake(x, controlCode, True, CurrentTime);
    // Control goes down before the key and comes up after it, so the program sees the key with the
    // modifier held; leaving out the release would keep Control down for later keys.
    fake(x, code, True, CurrentTime);
    fake(x, code, False, CurrentTime);
    if (control)
        fake(x, controlCode, False, CurrentTime);
    // Xlib buffers requests; without the flush the keys could wait until some later call sends
    // them.
    XFlush(x);
}

// Rows [top, top + height) of the window (all of it for height 0).
Frame grabRows(Display *x, Window window, int top, int height)
{
    if (height <= 0)
        return grab(x, window);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    // The strip is cut to the window, as the server refuses an area reaching outside it. In a
    // window 600 rows high, top 590 with height 40 gives 10 rows, so the frame can be shorter than
    // asked for.
    top = std::clamp(top, 0, attributes.height - 1);
    height = std::min(height, attributes.height - top);
    XImage *image =
        XGetImage(x, window, 0, top, unsigned(attributes.width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    Frame frame;
    if (image->bits_per_pixel == 32) {
        frame.width = image->width;
        frame.height = image->height;
        frame.stride = image->bytes_per_line;
        frame.pixels = QByteArray(image->data, qsizetype(image->bytes_per_line) * image->height);
    }
    XDestroyImage(image);
    return frame;
}

// What changes in the window while nothing is typed, watched for `ms`.
ChangeMask spontaneousChanges(Display *x, Window window, int ms)
{
    // Each later frame is compared with this one, not with its predecessor, and a mark once set
    // stays. If this grab comes back empty, the mask is empty too and hides nothing.
    const Frame first = grab(x, window);
    ChangeMask mask;
    mask.width = first.width;
    mask.pixels.assign(size_t(first.width) * size_t(first.height), 0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(); // the microphone's tone goes on being written
        QThread::msleep(PollMs);
        const Frame frame = grab(x, window);
        // A frame of another size, or an empty one, cannot be matched pixel by pixel and is
        // skipped.
        if (frame.width != first.width || frame.height != first.height)
            continue;
        for (int y = 0; y < first.height; ++y) {
            const auto *pa =
                reinterpret_cast<const quint32 *>(first.pixels.constData() + qsizetype(y) * first.stride);
            const auto *pb =
                reinterpret_cast<const quint32 *>(frame.pixels.constData() + qsizetype(y) * frame.stride);
            for (int i = 0; i < first.width; ++i)
                if ((pa[i] & 0xffffff) != (pb[i] & 0xffffff))
                    mask.pixels[size_t(y) * size_t(first.width) + size_t(i)] = 1;
        }
    }
    mask.rows.assign(size_t(first.height), 0);
    for (int y = 0; y < first.height; ++y) {
        int left = first.width, right = -1;
        for (int i = 0; i < first.width; ++i)
            if (mask.pixels[size_t(y) * size_t(first.width) + size_t(i)]) {
                left = std::min(left, i);
                right = std::max(right, i);
            }
        // A row whose marked pixels span more than a caret is masked whole, with four rows on
        // either side: a clock's digits in row 100 mask rows 96 to 104. A narrower span keeps its
        // single pixels masked and leaves the rest of the row in use.
        if (right - left > 4)
            for (int r = std::max(0, y - 4); r <= std::min(first.height - 1, y + 4); ++r)
                mask.rows[size_t(r)] = 1;
    }
    return mask;
}

// The rows [top, bottom] (of the window: the frames are its rows from `top0` on) where `b` differs
// from `a` by more than a text caret, the pixels that change by themselves left out: changed pixels
// more than a few pixels across. Nullopt when it does not.
std::optional<std::pair<int, int>> changedRows(const Frame &a, const Frame &b, const ChangeMask &mask,
                                               int top0)
{
    // Frames of different sizes cannot be compared, so all the rows of `b` are reported.
    if (a.width != b.width || a.height != b.height || a.stride != b.stride)
        return std::pair{top0, top0 + b.height - 1};
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int y = 0; y < a.height; ++y) {
        const char *ra = a.pixels.constData() + qsizetype(y) * a.stride;
        const char *rb = b.pixels.constData() + qsizetype(y) * b.stride;
        if (std::memcmp(ra, rb, size_t(a.width) * 4) == 0)
            continue;
        const auto *pa = reinterpret_cast<const quint32 *>(ra);
        const auto *pb = reinterpret_cast<const quint32 *>(rb);
        for (int i = 0; i < a.width; ++i) {
            // The mask was taken from the whole window, while y counts from the top of the strip,
            // hence top0 + y. The mask's width has to be that of the window now, since it is
            // indexed by its own row length.
            if ((pa[i] & 0xffffff) != (pb[i] & 0xffffff) && !mask.at(i, top0 + y)) {
                left = std::min(left, i);
                right = std::max(right, i);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    // Unlike differs(), only the width counts here, so a caret is ignored however tall it is. The
    // span is taken over all rows together: two narrow changes far apart in different rows add up
    // to a wide one.
    if (bottom < 0 || right - left <= 4)
        return std::nullopt;
    // With top0 = 200, changes in rows 3 to 20 of the frames come back as 203 and 220.
    return std::pair{top0 + top, top0 + bottom};
}

bool canSendInput()
{
    return fakeKeyEvent() != nullptr;
}

void clickAt(Display *x, Window window, QPoint at)
{
    const auto motion =
        xtest() ? reinterpret_cast<FakeMotionEvent>(dlsym(xtest(), "XTestFakeMotionEvent")) : nullptr;
    const auto button =
        xtest() ? reinterpret_cast<FakeButtonEvent>(dlsym(xtest(), "XTestFakeButtonEvent")) : nullptr;
    // Without XTest the click is silently left out; canSendInput() tells beforehand.
    if (!motion || !button)
        return;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    // XTest moves the pointer in root window coordinates, so the point is translated first, with
    // the window where it is now.
    XTranslateCoordinates(x, window, DefaultRootWindow(x), at.x(), at.y(), &rootX, &rootY, &child);
    // The button events carry no position and land where the pointer is, so the motion has to go
    // first. The -1 stands for the screen the pointer is on.
    motion(x, -1, rootX, rootY, CurrentTime);
    XFlush(x);
    button(x, 1, True, CurrentTime);
    button(x, 1, False, CurrentTime);
    XFlush(x);
}

namespace {

// utime + stime + cutime + cstime of /proc/<pid>/stat, clock ticks; -1 when the process is gone.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces: the fields are counted after its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Skipping ") " makes the state, field 3 of the line, index 0 here, so field n is at n - 3:
    // utime, field 14, is at 11 and cstime, field 17, at 14. Hence the check for 15 entries.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3 of the line, utime 14, stime 15, cutime 16, cstime 17.
    if (fields.size() < 15)
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong() + fields.at(13).toLongLong() +
           fields.at(14).toLongLong();
}

// The kernel lists children by the thread that started them, so every task of the process is read,
// not just the main one. A thread that ends meanwhile is skipped.
void addChildren(qint64 pid, std::vector<qint64> &into)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        // Splitting an empty list still yields one empty entry, which the check below drops; it
        // would otherwise become process 0.
        for (const QByteArray &child : children.readAll().simplified().split(' '))
            if (!child.isEmpty())
                into.push_back(child.toLongLong());
    }
}

} // namespace

// Walks the tree with a stack of pids still to visit, and skips a process that has ended
// meanwhile. The sum counts from the start of each process, so the cost of one action is the
// difference of two calls. At 100 ticks a second, 250 ticks give 2.5.
double processTreeCpuSeconds(qint64 pid)
{
    static const double tick = double(sysconf(_SC_CLK_TCK));
    std::vector<qint64> pending{pid};
    qint64 ticks = 0;
    while (!pending.empty()) {
        const qint64 next = pending.back();
        pending.pop_back();
        const qint64 own = cpuTicks(next);
        if (own < 0)
            continue;
        ticks += own;
        addChildren(next, pending);
    }
    return double(ticks) / tick;
}

// --- pings ---

namespace {
qint64 steadyNs()
{
    // The steady clock is not moved when the system time is set, and both threads read it, so
    // longestMs() can subtract a time that run() stored.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// The thread starts within this initialiser. m_thread is declared last in the class so that the
// atomics run() reads are already set up by then; moving it up would break that.
PingProbe::PingProbe(Window window) : m_window(window), m_thread([this] { run(); }) {}

PingProbe::~PingProbe()
{
    // Both loops of run() check the flag, and the inner one waits a millisecond at a time, so the
    // join does not hang on a window that never answers.
    m_stop = true;
    m_thread.join();
}

double PingProbe::longestMs() const
{
    qint64 longest = m_longestNs.load();
    const qint64 sent = m_sentAtNs.load();
    // A ping still out counts with its age so far, so a program stuck right now shows up before it
    // answers.
    if (sent >= 0)
        longest = std::max(longest, steadyNs() - sent);
    // No answer yet and no ping out: for example before the first one is sent, or when the thread
    // could not open the display.
    if (m_answers.load() == 0 && sent < 0)
        return -1;
    return double(longest) / 1e6;
}

void PingProbe::restart()
{
    // Merely raises a counter. The thread clears the figures itself at its next answer, which
    // keeps it the sole writer of m_longestNs; until then longestMs() still reports the old ones.
    ++m_restart;
}

void PingProbe::run()
{
    // A connection of its own keeps the replies apart from the events of the main one, and the
    // thread can wait on it without holding up the caller.
    Display *x = XOpenDisplay(xserver().display.toLatin1().constData());
    if (!x)
        return;
    const Window root = DefaultRootWindow(x);
    // The answer goes to the root window, to whoever listens for its changes (Qt's) or its
    // children's (other toolkits').
    XSelectInput(x, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
    long serial = 0;
    int restarts = m_restart.load();
    while (!m_stop.load()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        // A client answers by sending the same data back to the root window. The serial sits where
        // the protocol has a timestamp, so each answer can be matched to its ping.
        event.xclient.data.l[1] = ++serial;
        event.xclient.data.l[2] = long(m_window);
        const qint64 sent = steadyNs();
        // Published before the event is sent, so that longestMs() sees the wait from its very
        // start.
        m_sentAtNs = sent;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(x, m_window, False, NoEventMask, &event);
        XFlush(x);
        bool answered = false;
        while (!answered && !m_stop.load()) {
            // XNextEvent would block without looking at m_stop, so it is called only once an event
            // is there; otherwise the thread waits on the socket for at most 1 ms.
            if (!XPending(x)) {
                pollfd fd{ConnectionNumber(x), POLLIN, 0};
                ::poll(&fd, 1, 1);
                continue;
            }
            XEvent reply{};
            XNextEvent(x, &reply);
            // The root window also reports windows being moved, mapped or closed; those events,
            // and answers to other pings, are read and dropped here.
            answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                       reply.xclient.data.l[0] == long(ping) && reply.xclient.data.l[1] == serial;
        }
        if (!answered)
            break;
        const qint64 took = steadyNs() - sent;
        m_sentAtNs = -1;
        // The answer that reveals a restart is not timed into the new figures, since its ping may
        // have gone out before the restart. It still counts as an answer, so longestMs() gives 0
        // rather than -1 from then on.
        if (const int now = m_restart.load(); now != restarts) {
            restarts = now;
            m_longestNs = 0;
            m_answers = 0;
        } else {
            m_longestNs = std::max(m_longestNs.load(), took);
        }
        ++m_answers;
        // One ping every 2 ms: a stall shows within that.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_sentAtNs = -1;
    XCloseDisplay(x);
}

// --- load ---

void LoadMeter::sample()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // "0.52 0.58 0.59 2/1243 12345": the fourth field is runnable/all, ours among the runnable.
    const QList<QByteArray> fields = file.readAll().split(' ');
    if (fields.size() < 4)
        return;
    // For "2/1243" the part before the slash is 2, so 1 is added. The floor of 0 keeps an
    // unreadable field from lowering the sum.
    m_runnable += std::max(0, fields.at(3).split('/').value(0).toInt() - 1);
    ++m_samples;
}

QString LoadMeter::label() const
{
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        return {};
    // The first figure is the system's own average over the last minute, the second the mean of
    // the samples: 3, 4 and 2 give "runnable 3.0".
    QString text = QStringLiteral("load %1").arg(load, 0, 'f', 1);
    if (m_samples > 0)
        text += QStringLiteral(" (runnable %1)").arg(m_runnable / m_samples, 0, 'f', 1);
    return text;
}

// --- busy processes ---

BusyProcesses::BusyProcesses(int count)
{
    if (count <= 0)
        return;
    m_session = std::make_unique<QProcess>();
    m_session->setStandardOutputFile(QProcess::nullDevice());
    m_session->setStandardErrorFile(QProcess::nullDevice());
    // Has to come before start(), as it works in the child. The shell then leads a process group
    // whose id is its pid, which the destructor relies on.
    inSessionOfItsOwn(*m_session);
    // The shell starts `count` endless loops in the background and stays in `wait`, so its pid,
    // and with it the group's id, remains valid until the destructor kills them.
    m_session->start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("i=0; while [ $i -lt %1 ]; do (while :; do :; done) & i=$((i+1)); done; wait")
             .arg(count)});
    // count() reports the loops asked for once the shell runs. If it cannot start, the session is
    // dropped, count() stays 0 and the destructor has nothing to kill.
    if (m_session->waitForStarted(10000))
        m_count = count;
    else
        m_session.reset();
}

BusyProcesses::~BusyProcesses()
{
    if (!m_session)
        return;
    // The session's own process group: the shell and the loops it started.
    ::kill(-pid_t(m_session->processId()), SIGKILL);
    // Collects the killed shell, so that the QProcess is not destroyed while it still counts as
    // running.
    m_session->waitForFinished(10000);
}

void inSessionOfItsOwn(QProcess &process)
{
    // Runs in the child between fork and exec, where few calls are allowed; setsid() is one of
    // them. A modifier set earlier on the same process is replaced.
    process.setChildProcessModifier([] { ::setsid(); });
}

int twiceTheCores()
{
    // 8 processors give 16; the floor of 1 makes the result at least 2.
    return 2 * std::max(1, QThread::idealThreadCount());
}

} // namespace desktop
