// What the user waits for when opening a subject of many notes in the real program: the program
// launched in a home whose Documents folder holds the subject "Anatomy" (10,000 notes saved by this
// build, of 1,000 characters each, a hundred creation dates among them), its subject list shown,
// then a click on that subject's row, which opens the subject pane and lists the notes. From the
// click, seen from outside on an X server:
//  - SubjectPaneFirstItems: until the pane shows its first notes (the first grab of the pane's
//    window with a note's icon in it);
//  - SubjectPaneWholeListing: until the pane's final picture (it has shown notes and then stays as
//    it is for SettleMs: the listing is over and painted);
//  - SubjectPaneLongestStall: the longest the program took to answer the window system meanwhile
//    (pings to the subject list's window, answered by the GUI thread; see PingProbe).
// The three rows come from one opening per round. "cold": the subject was never listed before (no
// cache of it) and its files are out of the page cache, as after a reboot (evicted file by file, so
// that the machine's other users keep theirs; SUBJECT_PANE_BENCH_DROP_CACHES=1 drops the whole page
// cache instead, as root). "again": the second opening, over the cache the first left, as a later
// launch lists it. Each row runs quiet (busy:0) and with twice the processors kept busy by processes
// of its own (started for the run in a session of their own, killed by their ids after it); its label
// gives the machine's load meanwhile. The program runs in a session of its own, as a desktop starts
// it. No anchor: the figures alone.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "CharacterStamps.h"
#include "DocumentController.h"
#include "MyDocument.h"
#include "UserDefaults.h"

#include "DesktopProbe.h"

// Xlib last: its macros (None, Status, Bool) would clash with the Qt headers.
#include <X11/Xlib.h>

namespace {

using namespace desktop;

constexpr int kCharacters = 1000;
constexpr int kDates = 100;
// How long the final picture must stand, milliseconds.
constexpr int SettleMs = 1500;
constexpr int TimeoutMs = 120000;
// The subject list's first row, in its window: the subject sorts first.
const QPoint FirstRow(140, 58);
const QString Subject = QStringLiteral("Anatomy");

QTemporaryDir &work()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/subject_pane_bench-XXXXXX"));
    return dir;
}

// A home with the subject of `notes` notes in its Documents folder; made once per count.
const QString *homeWith(int notes)
{
    static std::map<int, QString> made;
    if (const auto known = made.find(notes); known != made.end())
        return &known->second;
    const QString home = work().filePath(QStringLiteral("home-%1").arg(notes));
    const QString subject = home + QStringLiteral("/Documents/") + Subject + QStringLiteral(".syllabind");
    if (!QDir().mkpath(subject))
        return nullptr;
    UserDefaults defaults(work().filePath(QStringLiteral("fixture.ini")));
    DocumentController controller;
    controller.setUserDefaults(&defaults);
    controller.registerDocumentType("com.quorvane.tonequill3", {"tonequill"}, [] { return new MyDocument; });
    QString text;
    const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    while (text.size() < kCharacters)
        text += (text.size() % 400 < words.size()) ? QStringLiteral("\n") : words;
    text.truncate(kCharacters);
    // A note per date, saved by this build; the others copies of them.
    QStringList saved;
    for (int d = 0; d < kDates; ++d) {
        const QString path = work().filePath(QStringLiteral("Lecture %1.tonequill").arg(d));
        auto *note = new MyDocument;
        controller.addDocument(note);
        note->textDocument()->setPlainText(text);
        note->setStartDate(QDateTime(QDate(2023, 9, 4).addDays(d), QTime(10, 0), Qt::UTC));
        const qsizetype n = note->plainText().size();
        note->stamps().seed(n, 789000000.0);
        for (qsizetype i = 0; i < n; ++i) {
            note->stamps().charTimecodes.set(i, double(i) * 0.5);
            note->stamps().systemTimecodes.set(i, 789000000.0 + double(i) * 0.5);
        }
        const bool ok =
            note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(path), {}, Document::SaveAs);
        note->close();
        QCoreApplication::processEvents();
        if (!ok)
            return nullptr;
        saved << path;
    }
    for (int i = 0; i < notes; ++i) {
        if (!QFile::copy(saved.at(i % kDates), subject + QStringLiteral("/Lecture %1.tonequill").arg(i)))
            return nullptr;
    }
    ::sync(); // written back, so that eviction can drop the pages
    return &(made[notes] = home);
}

// The subject's files out of the page cache, and no cache of its listing: as after a reboot, the
// subject never opened. The program's own state goes too (its defaults, caches, runtime folder).
void makeCold(const QString &home)
{
    const QDir subject(home + QStringLiteral("/Documents/") + Subject + QStringLiteral(".syllabind"));
    if (qEnvironmentVariable("SUBJECT_PANE_BENCH_DROP_CACHES") == QLatin1String("1")) {
        ::sync();
        QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
        if (drop.open(QIODevice::WriteOnly))
            drop.write("3\n");
    } else {
        for (const QString &name : subject.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            const int fd =
                ::open(QFile::encodeName(subject.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    QDir(home + QStringLiteral("/.cache")).removeRecursively();
}

// A fresh program state in the home, its Documents kept.
void freshState(const QString &home)
{
    for (const char *folder : {"/.config", "/.local", "/run"})
        QDir(home + QLatin1String(folder)).removeRecursively();
}

// The shown top-level windows of the server.
std::vector<Window> shownWindows(Display *x)
{
    std::vector<Window> shown;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width >= 100 && attributes.height >= 100)
            shown.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return shown;
}

// Whether the frame shows a note's icon: its purple.
bool showsANote(const Frame &frame)
{
    const auto *p = reinterpret_cast<const quint32 *>(frame.pixels.constData());
    const qsizetype n = frame.pixels.size() / 4;
    int purple = 0;
    for (qsizetype i = 0; i < n && purple < 20; ++i) {
        const int r = int(p[i] >> 16 & 0xff);
        const int g = int(p[i] >> 8 & 0xff);
        const int b = int(p[i] & 0xff);
        if (r > 80 && r < 150 && g > 50 && g < 110 && b > 140 && b < 210 && b - g > 60)
            ++purple;
    }
    return purple >= 20;
}

struct Opening
{
    double firstItemsMs = 0;
    double wholeMs = 0;
    double stallMs = 0;
    QString load;
};

// Launches the program in `home`, clicks the subject's row once its list has settled and times the
// pane that opens.
std::optional<Opening> openSubject(const QString &home, int busyCount, QString *why)
{
    XServer &x = xserver();
    if (!x.connection) {
        *why = x.error;
        return std::nullopt;
    }
    if (!canSendInput()) {
        *why = QStringLiteral("the XTest library (libXtst.so.6) is not installed");
        return std::nullopt;
    }
    QProcess app;
    app.setProcessEnvironment(freshHome(home, x.display));
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    inSessionOfItsOwn(app);
    app.start(qEnvironmentVariable("NOTE_LAUNCH_BENCH_APP", QStringLiteral(TONEQUILL_APP)), {});
    const auto stop = qScopeGuard([&] {
        app.kill();
        app.waitForFinished(10000);
    });
    if (!app.waitForStarted(10000)) {
        *why = QStringLiteral("the program did not start");
        return std::nullopt;
    }
    // The subject list, settled.
    QElapsedTimer clock;
    clock.start();
    Window list = 0;
    Frame reference;
    qint64 referenceAt = -1;
    while (clock.elapsed() < TimeoutMs && app.state() == QProcess::Running &&
           (referenceAt < 0 || clock.elapsed() - referenceAt < SettleMs)) {
        if (!list)
            list = findWindow(x.connection, QStringLiteral("Tonequill"));
        if (list) {
            Frame frame = grab(x.connection, list);
            if (!frame.isEmpty() && isDrawn(frame) && (reference.isEmpty() || differs(reference, frame))) {
                reference = std::move(frame);
                referenceAt = clock.elapsed();
            }
        }
        QThread::msleep(15);
    }
    if (referenceAt < 0 || clock.elapsed() - referenceAt < SettleMs) {
        *why = QStringLiteral("no subject list");
        return std::nullopt;
    }
    const std::vector<Window> before = shownWindows(x.connection);

    const BusyProcesses busy(busyCount);
    LoadMeter load;
    PingProbe ping(list);
    QThread::msleep(500); // the busy processes running, the pings answered
    ping.restart();
    clock.restart();
    clickAt(x.connection, list, FirstRow);

    Opening opening;
    Window pane = 0;
    std::optional<double> firstItems;
    Frame last;
    qint64 lastAt = -1;
    while (clock.elapsed() < TimeoutMs && app.state() == QProcess::Running) {
        const qint64 now = clock.nsecsElapsed();
        load.sample();
        if (!pane) {
            for (const Window w : shownWindows(x.connection))
                if (std::find(before.begin(), before.end(), w) == before.end())
                    pane = w;
        }
        if (pane) {
            Frame frame = grab(x.connection, pane);
            if (frame.isEmpty()) {
                pane = 0;
            } else if (isDrawn(frame) && (last.isEmpty() || differs(last, frame))) {
                if (last.isEmpty())
                    saveShot(frame, QStringLiteral("subject-pane-first"));
                if (!firstItems && showsANote(frame))
                    firstItems = double(now) / 1e6;
                last = std::move(frame);
                lastAt = now;
            }
        }
        // The listing is over once the pane has shown notes and then stood still.
        if (firstItems && lastAt >= 0 && now - lastAt >= qint64(SettleMs) * 1000000)
            break;
        QThread::msleep(5);
    }
    saveShot(last, QStringLiteral("subject-pane"));
    if (lastAt < 0 || !firstItems) {
        saveShot(last, QStringLiteral("subject-pane-failed"));
        saveShot(grab(x.connection, list), QStringLiteral("subject-list-failed"));
        *why = pane ? QStringLiteral("the pane showed no note") : QStringLiteral("no subject pane opened");
        return std::nullopt;
    }
    opening.firstItemsMs = *firstItems;
    opening.wholeMs = double(lastAt) / 1e6;
    // The stall measured up to the final picture (the settling after it is no wait of the user's).
    opening.stallMs = ping.longestMs();
    opening.load = load.label();
    return opening;
}

enum class Figure
{
    FirstItems,
    Whole,
    Stall
};

// One opening per round gives the three rows of its arguments: the first row asked for opens the
// pane, the other two report the same opening. state.range(0): notes; range(1): 1 cold, 0 again;
// range(2): busy processes.
void runOpening(benchmark::State &state, Figure figure)
{
    static std::string message; // the benchmark library keeps the pointer
    static std::map<std::tuple<int64_t, int64_t, int64_t>, Opening> openings;
    const auto key = std::tuple(state.range(0), state.range(1), state.range(2));
    const QString *home = homeWith(int(state.range(0)));
    if (!home) {
        state.SkipWithError("the subject could not be made");
        return;
    }
    for (auto _ : state) {
        auto known = openings.find(key);
        if (known == openings.end()) {
            freshState(*home);
            if (state.range(1)) {
                makeCold(*home);
            } else {
                // The opening before leaves the cache.
                QString why;
                if (!openSubject(*home, 0, &why)) {
                    message = "the first opening failed: " + why.toStdString();
                    state.SkipWithError(message.c_str());
                    return;
                }
                freshState(*home);
            }
            QString why;
            const std::optional<Opening> opened = openSubject(*home, int(state.range(2)), &why);
            if (!opened) {
                message = why.toStdString();
                state.SkipWithError(message.c_str());
                return;
            }
            known = openings.emplace(key, *opened).first;
        }
        const Opening &o = known->second;
        const double ms = figure == Figure::FirstItems ? o.firstItemsMs
                          : figure == Figure::Whole    ? o.wholeMs
                                                       : o.stallMs;
        state.SetIterationTime(ms / 1000);
        state.SetLabel(o.load.toStdString());
    }
}

void BM_SubjectPaneFirstItems(benchmark::State &state)
{
    runOpening(state, Figure::FirstItems);
}

void BM_SubjectPaneWholeListing(benchmark::State &state)
{
    runOpening(state, Figure::Whole);
}

void BM_SubjectPaneLongestStall(benchmark::State &state)
{
    runOpening(state, Figure::Stall);
}

void registerRows()
{
    const int busy = twiceTheCores();
    for (const int load : {0, busy}) {
        for (const int cold : {1, 0}) {
            using Row = std::pair<const char *, void (*)(benchmark::State &)>;
            for (const auto &[name, function] :
                 {Row{"BM_SubjectPaneFirstItems", BM_SubjectPaneFirstItems},
                  Row{"BM_SubjectPaneWholeListing", BM_SubjectPaneWholeListing},
                  Row{"BM_SubjectPaneLongestStall", BM_SubjectPaneLongestStall}})
                benchmark::RegisterBenchmark(name, function)
                    ->ArgNames({"notes", "cold", "busy"})
                    ->Args({10000, cold, load})
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    desktop::initThreads();
    QCoreApplication app(argc, argv);
    registerRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
