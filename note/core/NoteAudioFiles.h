#pragma once
#include <QString>
#include <QStringList>

class CharacterStamps;

// Rules of a note's audio files: names of imported and exported files, which files can be
// trimmed, whether a cut has the expected length, and the re-timing of stamps after a trim.
// Plain functions; any thread.
namespace NoteAudioFiles {

// A recorded (native) file: the path ends in ".caf" in any letter case.
bool isNativeAudio(const QString &path);
// True when there is no audio, or every file is native.
bool isAudioEditable(const QStringList &paths);
// True when some path lacks ".caf" (exact case): imported audio.
bool hasImportedAudio(const QStringList &paths);

// The name part of an imported file: the whole file name below 17 characters, else its first 13
// characters, "." and the extension.
QString shortenedImportName(const QString &fileName);

// The save panel's proposal for the note's audio export.
struct ExportProposal
{
    QString directory; // empty: the panel's own choice
    QString fileName;
};
// savePath: the note's saved file (empty: never saved). A note inside the application's own
// per-user folder proposes "Untitled.CAF" like a new one.
ExportProposal exportProposal(const QString &savePath);
// The name field after a change of the file-type pop-up: extension replaced by "CAF" or "WAV".
QString exportNameForType(const QString &fileName, bool wav);
// The output path for the chosen panel path: CAF gets ".CAF" unless it already ends in ".caf".
QString exportOutputPath(const QString &chosenPath, bool wav);
// The name proposed for copying out the single imported file: its name less the 36-character
// UUID prefix the import added.
QString importedExportName(const QString &path);

// A cut of expected length L is accepted when it lies strictly within 2 s or 0.5 % of L
// (whichever band is wider).
bool acceptsCut(double expected, double measured);

// One recording time after cutting `offset` seconds from the start and keeping `length`
// seconds: max(0, min(t - offset, length)). -1 (no time) stays -1.
double retimed(double t, double offset, double length);
// Applies retimed() to every character time and to every pane record's recording time, in
// single precision as the note stores them.
void retimeStamps(CharacterStamps &stamps, double offset, double length);

} // namespace NoteAudioFiles
