#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "MyDocument.h"
#include "NoteMode.h"

class NoteBookmarks;
class NoteCommands;
class NoteKindFlags;
class NoteKindKeys;
class NoteSubjectAutosave;
class NotePane;
class NotePanes;
class NotePaneFactory;
class NoteUniversalCopy;
class NoteVideo;
enum class NotePaneKind;

class KVQNoteWindowInterface;
class NoteMenuHost;
class UserDefaults;

// What a new note was asked to be: the new-note picker's request, as the shell hands it over.
struct KVQNoteRequest
{
    bool textOnly = false;
    bool offlineBook = false;
    bool videoRecording = false;
    bool screenRecording = false;
    bool web = false;
    bool universal = false;
    bool importing = false;
    QString assignedClass; // subject folder the note belongs to; empty when none
};

// The one concrete note document: every note window of every kind is a KVQNote. Adds to
// MyDocument the note kind, its panes, its tool mode and the kind's commands; its window
// (note/widgets) registers itself through KVQNoteWindowInterface. Each of its parts (kind,
// bookmarks, universal copy, commands, subject autosave) owns its own state and works through the
// note's public face, with the few things of the note's own it needs lent to it when the note
// makes it. Owned by the document controller; main thread.
//
// The kind is MyDocument::fileExtension: "tonequill" (audio and text), "folianne" (book, or paper
// book with the page counter), "reelquist" (video), "linkery" (web), "omfld" (universal). The
// side pane is made through the registered NotePaneFactory; without one (or when it answers null)
// the note works with its page alone and keeps the pane's stored keys exactly as it read them.
class KVQNote : public MyDocument
{
    Q_OBJECT
public:
    explicit KVQNote(const KVQNoteRequest &request = {}, QObject *parent = nullptr);
    ~KVQNote() override;

    // The note's kind and its flags (NoteKindFlags), its bookmark and web commands
    // (NoteBookmarks), "Make Universal Copy" (NoteUniversalCopy) and its other commands.
    NoteKindFlags &kind() { return *m_kind; }
    const NoteKindFlags &kind() const { return *m_kind; }
    NoteBookmarks &bookmarks() { return *m_bookmarks; }
    const NoteBookmarks &bookmarks() const { return *m_bookmarks; }
    NoteUniversalCopy &universalCopy() { return *m_universalCopy; }
    const NoteUniversalCopy &universalCopy() const { return *m_universalCopy; }
    // The commands of the menus, keys, top bar and panes, and their menu validation (NoteCommands).
    NoteCommands &commands() { return *m_commands; }
    const NoteCommands &commands() const { return *m_commands; }
    // The video takes of a video note (NoteVideo): into the working folder, with the recorder the
    // video pane (or a test) gives it.
    NoteVideo &video() { return *m_video; }
    const NoteVideo &video() const { return *m_video; }

    // Marks the note edited through a step that does nothing when undone (a change made to the
    // note from outside its window, a take added by the video pane).
    void addArbitraryUndo();

    // --- window, menus, panes ---

    // The window half; not owned, cleared by the window before it goes.
    void setNoteWindow(KVQNoteWindowInterface *window) { m_window = window; }
    KVQNoteWindowInterface *noteWindow() const { return m_window; }
    // Where the kind's menus are swapped in when the window becomes main; not owned.
    void setMenuHost(NoteMenuHost *host) { m_menuHost = host; }
    NoteMenuHost *menuHost() const { return m_menuHost; }
    // User defaults for "matchWidths", "automaticallyCopy" and the hints; UserDefaults::standard()
    // unless set.
    void setUserDefaults(UserDefaults *defaults) { m_defaults = defaults; }
    UserDefaults &defaults() const;

    // The note's panes (NotePanes): at most one of spv, svv, swv, suv, null when the note has
    // none of that kind, first() the one it has; fpv the paper book's page counter, made by the
    // window (it shows it). None is owned. Changed only through the note.
    const NotePanes &panes() const { return m_panes; }
    void setPageCounterPane(NotePane *counter);
    // A pane is about to go: the note forgets it (its stored keys stay as last written).
    void paneWillClose(NotePane *pane);
    // Makes the universal or web pane through the factory; nothing without one.
    void setUpUniversalBrowsing();
    void setUpWebBrowsing();
    // The book (spv) or video (svv) pane, made through the factory when the note has none yet;
    // null without a factory. A note that reads another working folder keeps the pane it has.
    NotePane *setUpBookPane();
    NotePane *setUpVideoPane();

    // The subject folder that holds the note file (a folder whose extension begins with
    // "syllabind", any case), or empty.
    QString classPath() const;

    // Shows the address in the current tab of the web and the universal pane (the bookmark and
    // history menus send it to the front document).
    Q_INVOKABLE void openWebURL(const QString &url);
    // The text of the note's error report (KVQNoteErrorReport.cpp): the system block, then the
    // note's paths, working-folder files with their sizes, paper, audio length and time, and a
    // block for its pane. systemBlock is the application's system information text.
    QString errorReportText(const QString &systemBlock);

    // --- modes ---
    // The tool mode; Initial before the first switch. setMode tells the seeks, the panes, the
    // bars and the window.
    NoteMode currentMode() const { return m_currentMode; }
    void setMode(NoteMode mode);

    // --- closing ---
    // A running video take is ended first, and the question (with the save it makes) waits until
    // the take's file is complete, so that the note keeps the whole take: shouldClose is then
    // called later, from the event loop.
    void canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(
        std::function<void(bool)> shouldClose) override;

    // --- load and save ---
    bool readFromURLOfTypeError(const QUrl &url, const QString &typeName,
                                QString *errorText = nullptr) override;
    // Puts back the stored frame, arrangement and divider; true when a stored frame was applied.
    bool restoreWindowPosition();
    // Writes the kind keys, then saves as MyDocument does.
    bool executeSave(int saveOperation) override;
    // A Save As away from the subject draft removes the draft, and a note saved into a subject
    // folder is shown on the subject's open timeline.
    bool saveToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName, int saveOperation,
                                              QString *errorText = nullptr) override;

    // --- autosave into the subject ---

    // How a note made for a subject finds that subject's folder, and whom it tells when its
    // draft landed there. folderForClass answers the folder of the subject at assignedClass, or
    // empty when that is no longer a subject; draftSaved gets the new note file's path. Without
    // a folderForClass the folder is assignedClass itself when it is an existing subject folder
    // (extension beginning with "syllabind").
    struct SubjectFolderHook
    {
        std::function<QString(const QString &assignedClass)> folderForClass;
        std::function<void(const QString &savedPath)> draftSaved;
    };
    void setSubjectFolderHook(SubjectFolderHook hook);

    // An untitled note made for a subject that has changes to autosave is first saved into the
    // subject under its draft name (" 2", " 3", ... when taken; an existing file is never
    // replaced), then autosaved as MyDocument does. The handler gets the first failure's reason,
    // or an empty text when everything was written. The note's own timed autosave into its
    // working folder takes the same first step right after it.
    void autosaveWithImplicitCancellabilityCompletionHandler(
        bool cancellable, std::function<void(const QString &)> handler) override;
    // A draft name made safe as a file name stem: its last path component without extension, no
    // control characters, backslashes, ".." or leading dots, at most 180 UTF-8 bytes; "Untitled"
    // when nothing is left.
    static QString cleanDraftName(const QString &name);

    // --- the window becomes main ---
    // Also sent by the menus when a list changed, so that the front note publishes its lists again.
    Q_INVOKABLE void windowDidBecomeMain();

protected:
    void finishReleasing() override;
    static QString kindForExtension(const QString &extension);
    void finishKVQLoad();
    void appendString(const QString &text);
    virtual QString defaultDraftName() const { return displayName(); }

    // The two Audio menu commands as a note of a kind answers them (reached through audio()):
    // "hideVolume:" shows or hides the audio bars; a speed item's title ("150") goes to the video
    // pane when there is one, else to the transport.
    void hideVolume() override;
    float setPlaybackSpeed(const QString &title) override;

    bool importingRequested() const override { return m_importing; }
    // A file that is not a note becomes one built around it (KVQNoteImport.cpp): an ePub book a
    // book note once converted, a PDF a book note, an audio file an audio note, and a movie, a web
    // address or any other file a video note. Copies go into the working folder under fresh
    // names and never replace a file there. When the new-note request asked for an import into a
    // subject, the note is then saved into that subject under the file's name ("name 2",
    // "name 3", ... when taken). False, with the reason, when the file could not be brought in.
    bool importAudio(const QString &pathOrURL, QString *errorText = nullptr) override;
    // A movie file (copied into the working folder) or a web video address becomes a video note.
    bool importVideo(const QString &pathOrURL, QString *errorText = nullptr);
    // The kind keys of the folder go to the panes as after reading a file; book, video and web
    // panes show the folder's state in place (a printing copy has no panes to give them to; a
    // universal note keeps its pane as it is).
    void folderContentsLoaded() override;
    void seekingMade(NoteSeeking &seeking) override;

private:
    NotePane *makePane(NotePaneKind kind);
    void syncSeekingPanes();
    // The kind keys' steps for one load or save of this note.
    NoteKindKeys kindKeys();

    KVQNoteWindowInterface *m_window = nullptr;
    NoteMenuHost *m_menuHost = nullptr;
    UserDefaults *m_defaults = nullptr;
    // Held by pointer so that this header needs none of the panes' headers.
    std::unique_ptr<NotePanes> m_heldPanes;
    NotePanes &m_panes;
    bool m_importing = false; // the new-note request asked for an import, not yet done
    NoteMode m_currentMode = NoteMode::Initial;
    std::unique_ptr<NoteKindFlags> m_kind;
    std::unique_ptr<NoteBookmarks> m_bookmarks;
    std::unique_ptr<NoteUniversalCopy> m_universalCopy;
    std::unique_ptr<NoteCommands> m_commands;
    std::unique_ptr<NoteVideo> m_video;
    std::unique_ptr<NoteSubjectAutosave> m_subjectAutosave;

    // --- importing files (KVQNoteImport.cpp) ---
public:
    // The folder an ePub is unpacked into while it converts; empty otherwise.
    QString epubTmpFolder() const { return m_epub_tmp_folder; }

private:
    // The converted book is complete at pdfPath: the book pane opens it and "epub_tmp" goes.
    void conversionComplete(const QString &pdfPath);
    // The conversion ended without a book: the reason is shown (nothing when cancelled) and the
    // note stays as it is.
    void conversionFailed(const QString &reason);
    bool importEpubBook(const QString &path, QString *errorText);
    bool importPdfBook(const QString &path, QString *errorText);
    void setUpImportedBook();
    // A copy of path in the working folder under a fresh name; empty with the reason on failure.
    QString copyIntoWorkingFolder(const QString &path, int keep, QString *errorText);
    void importIntoSubject(const QString &importedPathOrURL);
    void endBookConversion();
    void showImportAlert(const QString &message);

    QString m_epub_tmp_folder;
    QString m_epubBookName;             // the converting book's file name, for the user
    QPointer<QObject> m_bookConversion; // the running conversion, a child of the note
};
