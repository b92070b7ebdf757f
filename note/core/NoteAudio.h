#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class MyDocument;
class NoteAudioBars;
class NoteTransport;
class QTimer;

// The note's recordings and their commands, reached as note->audio(): the recordings list, the
// takes, the playback commands its menus and keys send, and the recordings' file work (import,
// export, trim). The playback and the recorder are the note's NoteTransport; this is what a caller
// asks of the note about audio, and it keeps that state itself. A take is the note's own operation
// (startTake, endTake), with or without a window: the audio bars send the record commands and
// mirror what the signals below say. Owned by its note and lives as long as it; main thread.
class NoteAudio : public QObject
{
    Q_OBJECT
public:
    // What the note lends its audio of the note's own state and hooks; given once by the note.
    struct NoteHooks
    {
        std::function<bool()> writesNothing; // closed or closing, or a printing copy
        std::function<bool()> leaving;       // the user is closing the note, or the application quits
        std::function<void()> markUnautosavedChanges;
        std::function<NoteTransport *()> madeTransport; // null until the note has made its transport
        // The kinds' own answers to two Audio menu commands. The speed: the rate taken (1 normal),
        // 0 when the title gives none and nothing changed.
        std::function<void()> hideVolume;
        std::function<float(const QString &title)> setPlaybackSpeed;
    };

    NoteAudio(MyDocument &note, NoteHooks hooks);
    NoteAudio(const NoteAudio &) = delete;
    NoteAudio &operator=(const NoteAudio &) = delete;

    // The two audio bars; not owned, cleared by their owner (set to nullptr) before they go. An
    // audio file opened as a note before it had bars is brought in when they come. The playback
    // commands and answers below go to the note's transport, not to the bars.
    void setAudioBars(NoteAudioBars *bars);
    NoteAudioBars *audioBars() const { return m_audioBars; }
    // Recordings of the timeline in play order; the note's transport plays this very list.
    QStringList &audioFullPaths() { return m_audioFullPaths; }
    const QStringList &audioFullPaths() const { return m_audioFullPaths; }
    // Full path of the take being recorded; empty between takes.
    QString runningTake() const { return m_runningTake; }
    // Whether a take runs on the note's transport (with or without a window).
    bool isRecording() const;
    // Record mode: from a take's start until it ends (the recording bar shows); else play mode.
    bool inRecordMode() const { return m_recordMode; }
    // The recordings of a note just opened are still coming out of its file (see
    // MyDocument::holdUntilRecordingsOut): a command that needs them is held until they are out.
    bool recordingsLoading() const;
    bool holdUntilRecordingsOut(std::function<void()> action);

    // Starts a take into a new file of the working folder: the file joins the timeline at once,
    // and the working folder's property list lists it from now on, rewritten every
    // MyDocument::TakeSaveSeconds while it runs. Returns without waiting for the input to open;
    // one that then fails ends the take, and the bars say why. False, with the reason, when none
    // started (the note file is locked, the take's file could not be made) or a take runs already.
    bool startTake(QString *errorText = nullptr);
    // Ends the running take; its file stays in the working folder and in the timeline, and the
    // note returns to play mode. False when no take ran.
    bool endTake();
    // The playback bar's record button: a take, whose failure is told beside the bars; false when
    // nothing started.
    bool recordMode();
    // The take a run that ended without stopping it left in the loaded working folder: its full
    // path, once (the mark is dropped and the property list written without it); empty when none.
    QString takeInterruptedRecording();
    // The Record command and the recording bar's stop button: ends the running take, else starts one.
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
    float playbackSpeed() const { return m_playbackSpeed; }
    void automaticallyAmplify();
    void updateNoiseReduction();

    // Full path of a new recording in the working folder, "<UUID>.caf" (the folder is made when
    // missing).
    QString newAudioFileName() const;
    // An audio file opened as a note: imported now when the note has bars (a failure is told
    // there), else once they come, as the window that measures and plays it is made after the read.
    void importOpenedAudioFile(const QString &path);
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

signals:
    // A take started recording into path (already in audioFullPaths()).
    void takeStarted(const QString &path);
    // The take recorded into path ended: on purpose, or because the recorder stopped on its own.
    // The note is back in play mode.
    void takeEnded(const QString &path);
    // Record mode (true) or play mode (false) began: the bars show the recording or the playback
    // bar.
    void modeChanged(bool recording);

private:
    // A take ended or its recorder stopped: the take joins the timeline, play mode returns, and
    // after the first take ever (explain) the Touch tool is explained.
    void playMode(bool explain = true);
    // The transport's recorder ended the take itself.
    void takeStoppedItself();
    // The take's input could not be opened.
    void takeDidNotStart(bool noInput);
    static QString failedToStartText();
    // Rewrites the property list while a take runs, marking the take (every TakeSaveSeconds).
    void writeTakeProgress();
    // The skips act: the timeline has audio and no take runs.
    bool canSkip() const;

    MyDocument &m_note;
    NoteHooks m_hooks;
    NoteAudioBars *m_audioBars = nullptr;
    QStringList m_audioFullPaths;
    QStringList m_pendingAudioImports; // opened before the bars were there to measure them
    QString m_runningTake;
    bool m_recordMode = false;
    float m_playbackSpeed = 1.0f;
    QTimer *m_takeSaveTimer = nullptr;  // child; rewrites the property list while a take runs
    bool m_takeProgressWritten = false; // the list has marked the running take
};
