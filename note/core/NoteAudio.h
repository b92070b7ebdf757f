#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class MyDocument;
class NoteAudioBars;
class QTimer;

// The note's recordings and their commands, reached as note->audio(): its two audio bars, takes,
// the playback commands its menus and keys send, and the recordings' file work (import, export,
// trim). The playback itself is the note's NoteTransport; this is what a caller asks of the note
// about audio. It does that work itself on the note's state (NoteAudio.cpp, a friend of
// MyDocument). Owned by its note and lives as long as it; main thread.
class NoteAudio
{
public:
    explicit NoteAudio(MyDocument &note) : m_note(note) {}
    NoteAudio(const NoteAudio &) = delete;
    NoteAudio &operator=(const NoteAudio &) = delete;

    // The two audio bars; not owned, cleared by their owner (set to nullptr) before they go. An
    // audio file opened as a note before it had bars is brought in when they come. The playback
    // commands and answers below go to the note's transport, not to the bars.
    void setAudioBars(NoteAudioBars *bars);
    NoteAudioBars *audioBars() const;
    // Recordings of the timeline in play order; the note's transport plays this very list.
    QStringList &audioFullPaths();
    // Whether a take runs on the note's transport (with or without a window).
    bool isRecording() const;
    // The recordings of a note just opened are still coming out of its file (see
    // MyDocument::holdUntilRecordingsOut): a command that needs them is held until they are out.
    bool recordingsLoading() const;
    bool holdUntilRecordingsOut(std::function<void()> action);

    // Starts a take and shows the recording bar; false when nothing started (the user was told).
    bool recordMode();
    // A take ended or could not begin: the new take joins the timeline, the playback bar returns.
    void playMode();
    // A take the recording bar has started; the path joins the timeline at once, and the working
    // folder's property list lists it from now on, rewritten every MyDocument::TakeSaveSeconds
    // while it runs.
    void addAudioFile(const QString &path);
    // The take a run that ended without stopping it left in the loaded working folder: its full
    // path, once (the mark is dropped and the property list written without it); empty when none.
    QString takeInterruptedRecording();
    void recordMenuItem();
    void playMenuItem();
    // Seconds: the recording time while a take runs, else the timeline's length.
    float totalDuration() const;
    void play();
    // The skips act only on a timeline that has audio and while no take runs.
    void ffwdPressed();
    void rwdPressed();
    void ffwd3Pressed();
    void rwd3Pressed();
    // The "hideVolume:" command: a note of a kind (KVQNote) shows or hides its audio bars; a
    // plain document the recording bar's volume.
    void hideVolume();
    // title: a speed menu item's title, a percentage ("75", "150%"); a note with a video pane
    // gives the rate to the pane.
    void setPlaybackSpeed(const QString &title);
    float playbackSpeed() const;
    void automaticallyAmplify();
    void updateNoiseReduction();

    // Full path of a new recording in the working folder, "<UUID>.caf" (the folder is made when
    // missing).
    QString newAudioFileName() const;
    // Copies an audio file into the working folder as "<UUID><short name>" and adds it to the
    // timeline; false (with the reason) when it has no length or cannot be copied.
    bool importAudioFile(const QString &path, QString *errorText = nullptr);
    // The open panel's files, each copied as "<UUID>.<extension>"; the reasons of those refused.
    QStringList addAudioFromFiles(const QStringList &paths);
    // Joins the timeline into one CAF (IMA4) or WAVE file at outputPath, replacing a file there
    // only once the new one is complete; false with the reason otherwise.
    bool exportAudioToPath(const QString &outputPath, bool wav, QString *errorText = nullptr);
    // Copies the single imported file out unchanged, with the same care.
    bool exportImportedAudioToPath(const QString &outputPath, QString *errorText = nullptr);
    bool isAudioEditable() const;
    // Before the trim panel opens: ends a running take; false with the reason when the audio
    // cannot be trimmed.
    bool prepareAudioEditing(QString *errorText = nullptr);
    // Keeps the fractions s..e (0..1) of the recording and re-times text, ink and photos. On any
    // failure the recordings stay as they were; false with the reason.
    bool shortenToStartEnd(float s, float e, QString *errorText = nullptr);

private:
    // Rewrites the property list while a take runs, marking the take (every TakeSaveSeconds).
    void writeTakeProgress();
    // The skips act: the timeline has audio and no take runs.
    bool canSkip() const;

    MyDocument &m_note;
    QTimer *m_takeSaveTimer = nullptr;  // child of the note; rewrites the property list while a take runs
    bool m_takeProgressWritten = false; // the list has marked the running take
};
