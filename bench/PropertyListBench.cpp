// Reading and writing the property list of a long note. Each of the four per-character arrays holds
// `range(0)` entries, beside the note's text and its RTF; 100,000 characters make a document of
// about 25 MB. Growth from 100k to 1M entries should be linear: compare bytes_per_second between
// the two sizes. Each size runs several iterations, so a first pass that faults in fresh memory does
// not dominate the 1M figures. BM_ReadNoteDictionary is the entry a note's load takes (number arrays
// as plain lists); BM_FromXmlTokenReader is the token reader the tests judge the byte reader by.
#include "PropertyList.h"
#include "PropertyListTokenReader.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

namespace {

QVariantMap bigNote(qsizetype characters)
{
    QVariantList charTimecodes;
    QVariantList systemTimecodes;
    QVariantList highlighting;
    QVariantList universalTCs;
    charTimecodes.reserve(characters);
    systemTimecodes.reserve(characters);
    highlighting.reserve(characters);
    universalTCs.reserve(characters);
    for (qsizetype i = 0; i < characters; ++i) {
        // Recording time in seconds with sub-millisecond noise, as typing produces.
        charTimecodes.append(double(i) * 0.173 + double(i % 97) * 1e-4);
        // Wall-clock time in seconds since the reference date.
        systemTimecodes.append(8.1e8 + double(i) * 0.211);
        highlighting.append(qint64(i % 5 == 0 ? 1 : 0));
        universalTCs.append(QVariantMap{{QStringLiteral("urlIndex"), qint64(-1)},
                                        {QStringLiteral("timecode"), -1.0},
                                        {QStringLiteral("audiotimecode"), 12.5}});
    }
    // The text: words of ASCII with an accented letter now and then, and an RTF copy about three
    // times as long.
    QString fulltext;
    fulltext.reserve(characters);
    static const QString words[] = {QStringLiteral("lecture "), QStringLiteral("notes "),
                                    QStringLiteral("caf\u00e9 "), QStringLiteral("photosynthesis\n")};
    for (qsizetype i = 0; fulltext.size() < characters; ++i)
        fulltext += words[i % 4];
    fulltext.truncate(characters);
    const QByteArray rtf = "{\\rtf1\\ansi " + fulltext.toUtf8().repeated(3) + "}";
    return QVariantMap{{QStringLiteral("fulltext"), fulltext},
                       {QStringLiteral("RTFData"), rtf},
                       {QStringLiteral("title"), QStringLiteral("Week 3")},
                       {QStringLiteral("charTimecodes"), charTimecodes},
                       {QStringLiteral("systemTimecodes"), systemTimecodes},
                       {QStringLiteral("highlighting"), highlighting},
                       {QStringLiteral("universalTCs"), universalTCs},
                       {QStringLiteral("version"), qint64(3)}};
}

// Built once per size and shared by the benchmarks, so each one times only its own direction.
const QVariantMap &note(qsizetype characters)
{
    static qsizetype builtFor = -1;
    static QVariantMap built;
    if (builtFor != characters) {
        built = bigNote(characters);
        builtFor = characters;
    }
    return built;
}

const QByteArray &noteXml(qsizetype characters)
{
    static qsizetype builtFor = -1;
    static QByteArray built;
    if (builtFor != characters) {
        built = PropertyList::toXml(note(characters));
        builtFor = characters;
    }
    return built;
}

void BM_ToXml(benchmark::State &state)
{
    const QVariantMap &root = note(state.range(0));
    const QVariant value(root);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray xml = PropertyList::toXml(value);
        if (xml.isEmpty())
            state.SkipWithError("toXml failed");
        bytes += xml.size();
        benchmark::DoNotOptimize(xml.constData());
    }
    state.SetBytesProcessed(bytes);
}

// The same document written from the forms a note's save hands over: plain lists of numbers and
// records by column, as the typed reader gives them back.
void BM_ToXmlByColumn(benchmark::State &state)
{
    const QByteArray &expected = noteXml(state.range(0));
    const auto typed = PropertyList::dictionaryFromXml(expected);
    if (!typed) {
        state.SkipWithError("dictionaryFromXml failed");
        return;
    }
    QVariantMap root = typed->values;
    for (auto it = typed->reals.cbegin(); it != typed->reals.cend(); ++it)
        root.insert(it.key(), QVariant::fromValue(it.value()));
    for (auto it = typed->integers.cbegin(); it != typed->integers.cend(); ++it)
        root.insert(it.key(), QVariant::fromValue(it.value()));
    for (auto it = typed->records.cbegin(); it != typed->records.cend(); ++it)
        root.insert(it.key(), QVariant::fromValue(it.value()));
    const QVariant value(root);
    if (PropertyList::toXml(value) != expected) {
        state.SkipWithError("the columns are not written as their variants are");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray xml = PropertyList::toXml(value);
        bytes += xml.size();
        benchmark::DoNotOptimize(xml.constData());
    }
    state.SetBytesProcessed(bytes);
}

void BM_FromXml(benchmark::State &state)
{
    const QByteArray &xml = noteXml(state.range(0));
    for (auto _ : state) {
        auto value = PropertyList::fromXml(xml);
        if (!value)
            state.SkipWithError("fromXml failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
    state.counters["document_MB"] = double(xml.size()) / 1e6;
}

void BM_ReadNoteDictionary(benchmark::State &state)
{
    const QByteArray &xml = noteXml(state.range(0));
    for (auto _ : state) {
        auto value = PropertyList::dictionaryFromXml(xml);
        if (!value)
            state.SkipWithError("dictionaryFromXml failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

void BM_FromXmlTokenReader(benchmark::State &state)
{
    const QByteArray &xml = noteXml(state.range(0));
    for (auto _ : state) {
        auto value = PropertyListTokenReader::fromXml(xml);
        if (!value)
            state.SkipWithError("PropertyListTokenReader::fromXml failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

void BM_WriteFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.plist"));
    const QVariant value(note(state.range(0)));
    const qint64 size = noteXml(state.range(0)).size();
    for (auto _ : state) {
        if (!PropertyList::writeFile(path, value))
            state.SkipWithError("writeFile failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_ReadFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.plist"));
    if (!PropertyList::writeFile(path, QVariant(note(state.range(0))))) {
        state.SkipWithError("writeFile failed");
        return;
    }
    const qint64 size = noteXml(state.range(0)).size();
    for (auto _ : state) {
        auto value = PropertyList::readFile(path);
        if (!value)
            state.SkipWithError("readFile failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(BM_ToXml)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToXmlByColumn)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_FromXml)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadNoteDictionary)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_FromXmlTokenReader)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriteFile)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_ReadFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    // Failures are reported through SkipWithError; keep the warnings out of the timings.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
