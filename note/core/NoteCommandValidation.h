#pragma once
#include <QString>
#include <optional>

#include "NoteMode.h"

// Menu validation of a note as pure logic: which items are enabled, which carry a check mark and
// which change their title, from a snapshot of the note's state. The note window fills the
// snapshot (KVQNote::menuState plus what only the window knows) when a menu is about to show.
// Pure; any thread.

// The note's menu actions that validation knows by name. Every other item is Other (enabled).
enum class NoteMenuAction
{
    Other,
    RevertDocumentToSaved,               // "revertDocumentToSaved:"
    MakeRichText,                        // "makeRichText:"
    AutomaticallyAmplify,                // "automaticallyAmplify:"
    NoiseReduction,                      // "noiseReduction:"
    ShowIcloud,                          // "showIcloud:"
    SaveToiCloud,                        // "saveToiCloud:"
    SetSeekOffset,                       // "setSeekOffset:"
    SetPlaybackSpeed,                    // "setPlaybackSpeed:"
    SetBackgroundBlank,                  // "setBackgroundBlank:"
    SetBackgroundYellow,                 // "setBackgroundYellow:"
    SetBackgroundGraph,                  // "setBackgroundGraph:"
    SetBackgroundLined,                  // "setBackgroundLined:"
    FfwdPressed,                         // "ffwdPressed:"
    RwdPressed,                          // "rwdPressed:"
    Ffwd3Pressed,                        // "ffwd3Pressed:"
    Rwd3Pressed,                         // "rwd3Pressed:"
    SelectionMode,                       // "selectionMode:"
    TextMode,                            // "textMode:"
    DrawingMode,                         // "drawingMode:"
    HighlightMode,                       // "highlightMode:"
    CameraMode,                          // "cameraMode:"
    SetFontSize,                         // "setFontSize:"
    HighlightSelected,                   // "highlightSelected:"
    Clock,                               // "clock:"
    Symbol,                              // "symbol:"
    SmoothDrawings,                      // "smoothDrawings:"
    HideVolume,                          // "hideVolume:"
    ShowSystemTime,                      // "showSystemTime:"
    AutomaticallyAddSelectedTextToNotes, // "automaticallyAddSelectedTextToNotes:"
    AdvanceWebVideo,                     // "advanceWebVideo:"
    RewindWebVideo,                      // "rewindWebVideo:"
    PausePlayWebVideo,                   // "pausePlayWebVideo:"
    WrapToPage,                          // "wrapToPage:"
    AddGlobalBookmark,                   // "addGlobalBookmark:"
    AddBookmark,                         // "addBookmark:"
    AddClassBookmark,                    // "addClassBookmark:"
    ShowPageCounter,                     // "showPageCounter:"
    FindInPDF,                           // "findInPDF:"
    PrintBook,                           // "printBook:"
    ResetWidthMatchingPreference,        // "resetWidthMatchingPreference:"
    EditHistory,                         // "editHistory:"
    EditNoteBookmarks,                   // "editNoteBookmarks:"
    EditClassBookmarks,                  // "editClassBookmarks:"
    NewTab,                              // "newTab:"
    CloseTab,                            // "closeTab:"
};

// The action of a menu item by its action name ("hideVolume:"); Other when unknown.
NoteMenuAction noteMenuActionFromName(const QString &name);
QString noteMenuActionName(NoteMenuAction action);

// What validation reads. Times in seconds; speeds as rates (1.0 = the item titled 100).
struct NoteMenuState
{
    // The note document.
    bool wasPlainText = false;
    bool amplifying = false;
    bool reducingNoise = false;
    float seekOffset = 0; // user default "seekOffset", absent = 0
    float playbackSpeed = 1.0f;
    int backgroundStyle = 1;   // 0 yellow pad, 1 lined, 2 graph, 3 blank
    bool hasSavedFile = false; // the note has a file to revert to
    bool recording = false;
    NoteMode mode = NoteMode::Initial;
    double fontPointSize = 0; // of the editable text's font
    int selectionLength = 0;  // UTF-16 units selected in the editable text
    bool smoothingDisabled = false;
    bool showingVolume = false; // the recording bar shows its volume meter
    bool showSystemTime = false;
    bool automaticallyCopy = false; // user default "automaticallyCopy" non-zero

    // The note kind and its panes.
    bool universalPane = false;
    QString universalURL; // the universal pane's shown tab; empty when blank
    bool webPane = false;
    QString webURL;
    bool videoPane = false;
    bool videoRecordMode = false;
    bool hasClassBookmarks = false;
    QString classPath; // the subject folder holding the note; empty when none
    bool hideAudioControls = false;
    bool showPageCounter = false;
    std::optional<qint64> matchWidths; // user default "matchWidths"
};

struct NoteMenuAnswer
{
    bool enabled = true;
    std::optional<bool> checked; // none: the item's check mark is left as it is
    QString title;               // non-empty: the item takes this title
    bool removeItem = false;     // the item leaves its menu for good
    // makeRichText: whether the plain/rich format items beside it (positions 1 and 2 of its menu)
    // are enabled; none for every other action.
    std::optional<bool> formatItemsEnabled;
};

NoteMenuAnswer validateNoteMenuItem(NoteMenuAction action, const QString &itemTitle,
                                    const NoteMenuState &state);
inline NoteMenuAnswer validateNoteMenuItem(const QString &actionName, const QString &itemTitle,
                                           const NoteMenuState &state)
{
    return validateNoteMenuItem(noteMenuActionFromName(actionName), itemTitle, state);
}

// A menu title read as a number the lenient way: leading blanks skipped, the longest number at
// the start taken ("150%" is 150), 0 when none.
double menuTitleNumber(const QString &title);
