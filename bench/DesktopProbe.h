#pragma once
// What the benchmarks that run the real program see of it from outside, as a user's desktop would:
// its windows on an X server (the one DISPLAY names, else a private Xvfb), their pictures, keys and
// clicks sent through XTest, how long the program takes to answer the window system's pings (its
// GUI thread busy), the processor time of its whole process tree, the machine's load beside each
// figure, and busy processes of our own for a row at a chosen load.
#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Xlib's own names for what this header passes around, so that it needs none of Xlib's headers
// (their macros, None, Status and Bool, clash with Qt's): a source includes Xlib after Qt.
typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long KeySym;

namespace desktop {

// Call first in main(): the ping probe talks to the server from a thread of its own.
void initThreads();

struct XServer
{
    QProcess server;
    QString display;
    Display *connection = nullptr;
    QString error;

    XServer();
    ~XServer();
};

XServer &xserver();

QString windowTitle(Display *x, Window window);
// The shown top-level window whose title holds `name`; 0 when there is none yet.
Window findWindow(Display *x, const QString &name);

struct Frame
{
    int width = 0;
    int height = 0;
    int stride = 0;
    QByteArray pixels; // 32 bits a pixel
    bool isEmpty() const { return pixels.isEmpty(); }
};

Frame grab(Display *x, Window window);
// Rows [top, top + height) of the window (all of it for height 0).
Frame grabRows(Display *x, Window window, int top, int height);
// Whether the frame shows more than one colour: a window mapped but not yet drawn shows one.
bool isDrawn(const Frame &frame);
// Whether `b` differs from `a` by more than a text caret: changed pixels spanning more than a few
// pixels across or a line and a half down.
bool differs(const Frame &a, const Frame &b);
// Keeps the frame as a PNG named `name` in the folder NOTE_LAUNCH_BENCH_SHOTS names, if any.
void saveShot(const Frame &frame, const QString &name);

// Pixels of a window that change by themselves (a blinking caret, a recording's level and time),
// one byte a pixel, row by row; empty when none were seen.
struct ChangeMask
{
    int width = 0;
    std::vector<char> pixels;
    // Rows where more than a caret changed by itself (a running clock, a level), a few rows around
    // them included: nothing there counts, whatever pixels change next.
    std::vector<char> rows;
    bool at(int x, int y) const
    {
        if (y >= 0 && size_t(y) < rows.size() && rows[size_t(y)])
            return true;
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        return width > 0 && i < pixels.size() && pixels[i];
    }
};
// What changes in the window while nothing is typed, watched for `ms`.
ChangeMask spontaneousChanges(Display *x, Window window, int ms);
// The rows [top, bottom] (of the window: the frames are its rows from `top0` on) where `b` differs
// from `a` by more than a text caret, the pixels that change by themselves left out: changed pixels
// more than a few pixels across. Nullopt when it does not.
std::optional<std::pair<int, int>> changedRows(const Frame &a, const Frame &b, const ChangeMask &mask,
                                               int top0);

// Whether XTest (libXtst.so.6, loaded on first use) is there to send keys and clicks.
bool canSendInput();
void pressKey(Display *x, KeySym symbol, bool control = false);
// A left click at `at` in the window's coordinates.
void clickAt(Display *x, Window window, QPoint at);

// A fresh home for a launched program: its own folders, the display, no session bus.
QProcessEnvironment freshHome(const QString &home, const QString &display);
// Starts the process in a session of its own, as a desktop starts a program: where the system
// shares the processors between sessions first (autogroups), it then competes with this benchmark
// and the busy processes as a program of its own, not as one of theirs.
void inSessionOfItsOwn(QProcess &process);
qint64 peakResidentBytes(qint64 pid);
// Processor time (user and system) of the process and every process under it, seconds: the
// living ones' own and what they have collected of their ended children.
double processTreeCpuSeconds(qint64 pid);

// Pings a window over and over from a thread of its own (_NET_WM_PING: a Qt window answers it
// from its GUI thread), keeping the longest time an answer took: the longest the program answered
// no event of the window system meanwhile, give or take a millisecond.
class PingProbe
{
public:
    explicit PingProbe(Window window);
    ~PingProbe();
    PingProbe(const PingProbe &) = delete;
    PingProbe &operator=(const PingProbe &) = delete;
    // The longest answer so far, milliseconds (one still awaited counts as far as it has come);
    // -1 when the window answers no ping at all.
    double longestMs() const;
    // Forgets the answers so far.
    void restart();

private:
    void run();

    Window m_window;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longestNs{0};
    std::atomic<qint64> m_sentAtNs{-1}; // the ping awaited, on the steady clock; -1 none
    std::atomic<int> m_answers{0};
    std::atomic<int> m_restart{0};
    std::thread m_thread;
};

// The machine's load beside a figure: the one-minute load average when the figure is given, and the
// mean number of runnable tasks seen by sample() while it was taken (this process's own poller
// left out).
class LoadMeter
{
public:
    void sample();
    // "load 23.4 (runnable 17.2)"; the average alone when nothing was sampled.
    QString label() const;
    double runnable() const { return m_samples ? m_runnable / m_samples : -1; }

private:
    double m_runnable = 0;
    int m_samples = 0;
};

// `count` processes that keep a processor busy each, at the default priority, until this goes;
// none for 0. They run in a session of their own, as a build started in a terminal does, and go
// with it (killed by its process group's id).
class BusyProcesses
{
public:
    explicit BusyProcesses(int count);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;
    int count() const { return m_count; }

private:
    std::unique_ptr<QProcess> m_session;
    int m_count = 0;
};

// Twice the processors of the machine: the load of a row that asks for a busy machine.
int twiceTheCores();

} // namespace desktop
