/*
 * Works out by text and number tests alone how a note's audio files are named, which may be
 * trimmed and whether a cut came out right. Nothing here opens a file or keeps state between
 * calls. After a trim, retimeStamps puts character times and pane records through retimed, so both
 * shift by one rule.
 */
#include "NoteAudioFiles.h"

#include "CharacterStamps.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace NoteAudioFiles {

bool isNativeAudio(const QString &path)
{
    return path.endsWith(QLatin1String(".caf"), Qt::CaseInsensitive);
}

bool isAudioEditable(const QStringList &paths)
{
    return std::all_of(paths.begin(), paths.end(), isNativeAudio);
}

bool hasImportedAudio(const QStringList &paths)
{
    return std::any_of(paths.begin(), paths.end(),
                       [](const QString &p) { return !p.contains(QLatin1String(".caf")); });
}

QString shortenedImportName(const QString &fileName)
{
    if (fileName.size() < 17)
        return fileName;
    // "interview-monday.m4a" has 20 characters and becomes "interview-mon.m4a".
    return fileName.left(13) + QLatin1Char('.') + QFileInfo(fileName).suffix();
}

ExportProposal exportProposal(const QString &savePath)
{
    if (savePath.isEmpty() || savePath.contains(QLatin1String("com.Quorvane")))
        return {QString(), QStringLiteral("Untitled.CAF")};
    const QFileInfo info(savePath);
    // Only the last suffix goes: "Week.2.note" proposes "Week.2.CAF".
    return {info.absolutePath(), info.completeBaseName() + QStringLiteral(".CAF")};
}

QString exportNameForType(const QString &fileName, bool wav)
{
    const QString extension = wav ? QStringLiteral("WAV") : QStringLiteral("CAF");
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    // A dot in first place starts no extension, so ".notes" becomes ".notes.WAV".
    return (dot > 0 ? fileName.left(dot) : fileName) + QLatin1Char('.') + extension;
}

QString exportOutputPath(const QString &chosenPath, bool wav)
{
    if (wav)
        return chosenPath;
    const qsizetype at = chosenPath.indexOf(QLatin1String(".caf"), 0, Qt::CaseInsensitive);
    if (at >= 0 && at == chosenPath.size() - 4)
        return chosenPath;
    return chosenPath + QStringLiteral(".CAF");
}

QString importedExportName(const QString &path)
{
    return QFileInfo(path).fileName().mid(36);
}

bool acceptsCut(double expected, double measured)
{
    const bool withinSeconds = expected - 2.0 < measured && measured < expected + 2.0;
    // Both bands are equally wide at 400 s; at 1000 s this one reaches from 995 to 1005, the other
    // from 998 to 1002.
    const bool withinShare = 0.995 * expected < measured && measured < 1.005 * expected;
    return withinSeconds || withinShare;
}

double retimed(double t, double offset, double length)
{
    if (t < 0.0)
        return t; // no time stays no time
    // With offset 10 and length 30, 5 becomes 0, 25 becomes 15 and 50 becomes 30.
    return std::max(0.0, std::min(t - offset, length));
}

void retimeStamps(CharacterStamps &stamps, double offset, double length)
{
    stamps.charTimecodes.transform([&](double &t) { t = double(float(retimed(t, offset, length))); });
    stamps.universalTCs.transform([&](UniversalTimecode &tc) {
        tc.audiotimecode = double(float(retimed(tc.audiotimecode, offset, length)));
    });
    stamps.touch();
}

} // namespace NoteAudioFiles
