// Listing a subject of 1,000 or 10,000 notes saved by the application, 5,000 characters each: the
// first listing (no cache of the subject yet, every note read, its files evicted from the page
// cache first as after a reboot) and listing it again as a relaunch does (a new timeline that
// reads the cache the first one left from its file). Through the model alone, and as the user
// waits for it: from opening the subject pane, shown in a window, to the pane painted with every
// note listed, with the longest time the GUI thread answered nothing meanwhile (a row of its own,
// SubjectPaneLongestStall, whose time is that stall). No anchor: the figures alone.
#include "CharacterStamps.h"
#include "ClassProj.h"
#include "DeferredFileWrites.h"
#include "MyDocument.h"
#include "TimelineScanCache.h"
#include "TimelineView.h"
#include "TimelineViewModel.h"

#include "DocumentController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kCharacters = 5000;

struct Fixture
{
    QTemporaryDir dir;
    QString subject;

    explicit Fixture(int notes)
    {
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        DocumentController controller;
        controller.setUserDefaults(&defaults);
        controller.registerDocumentType("com.quorvane.tonequill3", {"tonequill"},
                                        [] { return new MyDocument; });
        const QString saved = dir.filePath(QStringLiteral("Lecture.tonequill"));
        auto *note = new MyDocument;
        controller.addDocument(note);
        QString text;
        const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
        while (text.size() < kCharacters)
            text += (text.size() % 1000 < words.size()) ? QStringLiteral("\n") : words;
        text.truncate(kCharacters);
        note->textDocument()->setPlainText(text);
        const qsizetype n = note->plainText().size();
        note->stamps().seed(n, 789000000.0);
        for (qsizetype i = 0; i < n; ++i) {
            note->stamps().charTimecodes.set(i, double(i) * 0.1);
            note->stamps().systemTimecodes.set(i, 789000000.0 + double(i) * 0.1);
        }
        if (!note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(saved), {}, Document::SaveAs))
            qFatal("fixture note not saved");
        note->close();
        QCoreApplication::processEvents();

        subject = dir.filePath(QStringLiteral("Documents/Biology.syllabind"));
        QDir().mkpath(subject);
        for (int i = 0; i < notes; ++i) {
            if (!QFile::copy(saved, subject + QStringLiteral("/Lecture %1.tonequill").arg(i)))
                qFatal("fixture note not copied");
        }
        ::sync(); // written back, so that eviction can drop the pages
    }
};

// Drops the subject's files from the page cache, as they are when the user first opens it after
// a reboot.
void evictFromPageCache(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        const int fd = ::open(QFile::encodeName(dir.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The longest gap between two turns of the GUI thread's event loop while it runs, in
// milliseconds: a 1 ms timer notes when it gets to run.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double longestMs()
    {
        tick();
        return double(m_longest) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Notes whether the timeline began a paint with every note listed.
class PaintWatch : public QObject
{
public:
    PaintWatch(TimelineView *timeline, size_t notes) : m_timeline(timeline), m_notes(notes) {}
    bool paintedAll = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_timeline->isListing() &&
            m_timeline->model().documents().size() == m_notes)
            paintedAll = true;
        return false;
    }

private:
    TimelineView *m_timeline;
    size_t m_notes;
};

Fixture &fixture(int notes)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture> &f = made[notes];
    if (!f)
        f = std::make_unique<Fixture>(notes);
    return *f;
}

// Before each first listing: no cache of the subject, its notes out of the page cache.
void makeCold(const QString &subject)
{
    DeferredFileWrites::waitForAll(); // the last listing's cache file is written in the background
    QFile::remove(TimelineScanCache::cacheFileFor(subject));
    evictFromPageCache(subject);
}

void leaveCache(const QString &subject)
{
    TimelineViewModel warm(subject);
    warm.update();
}

// state.range(0): notes in the subject. state.range(1): 1 lists again over the cache the previous
// listing left, 0 lists cold without one.
void BM_ListSubjectOfSavedNotes(benchmark::State &state)
{
    const int notes = int(state.range(0));
    const QString subject = fixture(notes).subject;
    const bool again = state.range(1) != 0;
    leaveCache(subject);
    size_t listed = 0;
    for (auto _ : state) {
        if (!again) {
            state.PauseTiming();
            makeCold(subject);
            state.ResumeTiming();
        }
        TimelineViewModel model(subject);
        model.update();
        listed = model.documents().size();
    }
    if (listed != size_t(notes))
        state.SkipWithError("not every note was listed");
    state.counters["notes"] = double(listed);
    // The machine's load over the last minute, beside the time: a cold listing waits on the disk
    // and shares the cores with whatever else runs.
    double load = 0;
    if (::getloadavg(&load, 1) == 1)
        state.counters["load"] = load;
}

BENCHMARK(BM_ListSubjectOfSavedNotes)
    ->ArgNames({"notes", "again"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The load of the machine over the last minute, for a label beside the figures: opening a subject
// shares the cores with whatever else runs.
std::string loadLabel()
{
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "load %.1f", load);
    return text;
}

struct PaneOpening
{
    std::unique_ptr<ClassProj> pane; // still open: closing it is not part of the wait
    size_t listed = 0;               // notes listed at the first paint with all of them; 0 when none came
    double stallMs = 0;              // the longest the GUI thread answered nothing meanwhile
};

// Opens the subject pane in a shown window and waits for the first paint of its timeline once
// every note is listed. The caller times it.
PaneOpening openSubjectPane(const QString &subject, UserDefaults &defaults, int notes)
{
    StallProbe probe;
    PaneOpening opening;
    opening.pane = std::make_unique<ClassProj>(subject, &defaults);
    QWidget *window = opening.pane->view();
    window->resize(800, 600);
    window->show();
    QPointer<TimelineView> timeline = opening.pane->tlv();
    // A paint that began once every note was listed shows them all.
    PaintWatch watch(timeline, size_t(notes));
    timeline->installEventFilter(&watch);
    QElapsedTimer limit;
    limit.start();
    while (!watch.paintedAll && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    opening.listed = watch.paintedAll ? timeline->model().documents().size() : 0;
    opening.stallMs = probe.longestMs();
    timeline->removeEventFilter(&watch);
    return opening;
}

// Before an opening: cold (no cache, the notes out of the page cache) unless `again`.
void prepareOpening(const QString &subject, bool again)
{
    if (!again)
        makeCold(subject);
    QCoreApplication::processEvents();
}

// After an opening: the pane closed, and the cache file its listing writes on a worker written.
void finishOpening(PaneOpening &opening)
{
    opening.pane.reset();
    QCoreApplication::processEvents();
    DeferredFileWrites::waitForAll();
}

// The subject pane opened in a shown window, timed to the first paint of its timeline once every
// note is listed. Counter longest_stall_ms: the longest the GUI thread answered no event meanwhile.
// state.range(0): notes; state.range(1): 1 opens it again over the cache the last opening left.
void BM_OpenSubjectPane(benchmark::State &state)
{
    const int notes = int(state.range(0));
    const QString subject = fixture(notes).subject;
    const bool again = state.range(1) != 0;
    UserDefaults defaults(fixture(notes).dir.filePath(QStringLiteral("pane.ini")));
    leaveCache(subject);
    size_t listed = 0;
    double longestStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepareOpening(subject, again);
        state.ResumeTiming();
        PaneOpening opening = openSubjectPane(subject, defaults, notes);
        listed = opening.listed;
        longestStall = std::max(longestStall, opening.stallMs);
        state.PauseTiming();
        finishOpening(opening);
        state.ResumeTiming();
    }
    if (listed != size_t(notes))
        state.SkipWithError("the pane never painted every note");
    state.counters["notes"] = double(listed);
    state.counters["longest_stall_ms"] = longestStall;
    state.SetLabel(loadLabel());
}

// Both pane rows: 1,000 and 10,000 notes, cold and again.
void subjectPaneArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"notes", "again"})
        ->Args({1000, 0})
        ->Args({1000, 1})
        ->Args({10000, 0})
        ->Args({10000, 1})
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OpenSubjectPane)->Apply(subjectPaneArgs)->UseRealTime()->Iterations(3);

// The same opening, with the GUI thread's longest stall as its time, so that the table of rounds
// shows it: one opening per round, the stall from making the pane to its painting every note.
void BM_SubjectPaneLongestStall(benchmark::State &state)
{
    const int notes = int(state.range(0));
    const QString subject = fixture(notes).subject;
    const bool again = state.range(1) != 0;
    UserDefaults defaults(fixture(notes).dir.filePath(QStringLiteral("pane.ini")));
    leaveCache(subject);
    size_t listed = 0;
    for (auto _ : state) {
        prepareOpening(subject, again);
        PaneOpening opening = openSubjectPane(subject, defaults, notes);
        listed = opening.listed;
        state.SetIterationTime(opening.stallMs / 1000);
        finishOpening(opening);
    }
    if (listed != size_t(notes))
        state.SkipWithError("the pane never painted every note");
    state.SetLabel(loadLabel());
}

BENCHMARK(BM_SubjectPaneLongestStall)->Apply(subjectPaneArgs)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tonequill.*.debug=false\ntonequill.*.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
