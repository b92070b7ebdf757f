#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class KVQNote;
class NoteBookConverter;
class NotePane;
class QUrl;
class QVariant;
class QWidget;
class UrlListStore;
class UserDefaults;
class WebVideoView;

// What the web module (libtonequill_web.so, next to the program) offers the rest of the program:
// everything that needs the web engine is inside it, so a launch that shows no web page never
// maps the engine's libraries. The module's one entry point, tonequill_web_module(), returns this
// table; the program calls only these functions and refers to no symbol of the module. Every
// function runs on the main thread.
struct WebModuleTable
{
    // Bumped whenever a member is added, removed or changes its type.
    static constexpr int Version = 1;
    int version = 0;

    // The web note's browser pane and the universal note's pane of tabs; null when not made.
    NotePane *(*makeWebPane)(KVQNote &note) = nullptr;
    NotePane *(*makeUniversalPane)(KVQNote &note) = nullptr;
    // Converts imported ePub books for the notes; lives as long as the process.
    NoteBookConverter *bookConverter = nullptr;
    // The bookmark list editors: the global list's editor window, a note's list as a sheet on its
    // window (done runs when it closes), a subject's editor (made says whether it is new), and the
    // hook told of every change an editor stores (true for the global list).
    QWidget *(*makeGlobalBookmarkEditor)(UserDefaults &defaults) = nullptr;
    void (*presentBookmarkSheet)(QWidget *window, std::unique_ptr<UrlListStore> store, const QString &title,
                                 std::function<void()> done) = nullptr;
    QWidget *(*showSubjectBookmarkEditor)(const QString &folder, bool *made) = nullptr;
    void (*setBookmarkListChangedHook)(std::function<void(bool global)> hook) = nullptr;
    // A view that plays a video site's page inside the video pane; its parent owns it.
    WebVideoView *(*makeWebVideoView)(QWidget *parent) = nullptr;
};

// Opens the web module the first time it is asked for and keeps it for the run of the process.
// Main thread (the module makes widgets).
class WebModule
{
public:
    // The module's table; null, with the reason in errorText, when the module is missing, cannot
    // be loaded or is from another build. A failure is logged once and answered again unchanged.
    static const WebModuleTable *table(QString *errorText = nullptr);
    // Whether the module has been opened in this process.
    static bool isLoaded();

    // Where the module is looked for, first match wins: next to the program, then, for a program
    // run from this build's own tree, where the build put it. For tests: replaces the list (an empty list restores it) and forgets an earlier
    // failure; a module already loaded stays.
    static QStringList searchPaths();
    // The same for a program in programFolder of a build whose module goes to buildFolder.
    static QStringList searchPathsFor(const QString &programFolder, const QString &buildFolder);
    static void setSearchPathsForTesting(const QStringList &paths);
};
