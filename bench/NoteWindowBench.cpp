// Opening a long note that came without stamps (plain text in its property list, lines of words)
// in its window: reading the file, filling the text and its stamps, building the window and
// showing its first screen, for 1, 4 and 16 MiB of text. The time should grow in proportion to
// the text; the counter "rss_mib" is the resident memory once the window shows, which should too.
// The view runs on the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <map>

#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "PropertyList.h"
#include "TarLibrary.h"

namespace {

QString longText(qsizetype bytes)
{
    const QString line =
        QStringLiteral("the lecture went on about the quick brown fox and the lazy dog %1\n");
    QString text;
    text.reserve(bytes + line.size() + 16);
    for (int i = 0; text.size() < bytes; ++i)
        text += line.arg(i);
    text.truncate(bytes);
    return text;
}

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The note file of `bytes` of text without stamps, made once per size.
QString stamplessNote(qsizetype bytes)
{
    static std::map<qsizetype, QString> made;
    QString &path = made[bytes];
    if (path.isEmpty()) {
        const QString contents = folder().filePath(QStringLiteral("made-%1").arg(bytes));
        QDir().mkpath(contents);
        const QVariantMap list{{"platform", QStringLiteral("Mac")}, {"fulltext", longText(bytes)}};
        path = folder().filePath(QStringLiteral("Transcript %1.tonequill").arg(bytes));
        if (!PropertyList::writeFile(contents + "/5B0E1C2A-7D3F-4E4B-8C1A-2F6D9E0B3A71.xml", list) ||
            !TarLibrary::tarFolderTo(contents, path))
            qFatal("fixture note not written");
    }
    return path;
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

void BM_OpenStamplessNoteInItsWindow(benchmark::State &state)
{
    const qsizetype bytes = state.range(0) * 1024 * 1024;
    const QString path = stamplessNote(bytes);
    double rss = 0;
    for (auto _ : state) {
        {
            KVQNote note;
            QString error;
            if (!note.readFromURLOfTypeError(QUrl::fromLocalFile(path), note.fileType(), &error)) {
                state.SkipWithError("open failed");
                break;
            }
            KVQNoteWindow window(&note);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) {
                state.SkipWithError("window not shown");
                break;
            }
            QCoreApplication::processEvents();
            state.PauseTiming();
            rss = double(residentBytes()) / (1024 * 1024);
            if (note.plainText().size() != bytes)
                state.SkipWithError("text not whole");
            note.close();
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rss_mib"] = rss;
}
BENCHMARK(BM_OpenStamplessNoteInItsWindow)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
