#pragma once
#include <QString>

#include "MyDocument.h"

class KVQNoteWindowInterface;
class NoteMenuHost;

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
// MyDocument the note kind, its pane flags and the kind's commands; its window (note/widgets)
// registers itself through KVQNoteWindowInterface. Owned by the document controller; main thread.
class KVQNote : public MyDocument
{
    Q_OBJECT
public:
    explicit KVQNote(const KVQNoteRequest &request = {}, QObject *parent = nullptr);
    ~KVQNote() override;

    // The window half; not owned, cleared by the window before it goes.
    void setNoteWindow(KVQNoteWindowInterface *window) { m_window = window; }
    KVQNoteWindowInterface *noteWindow() const { return m_window; }
    // Where the kind's menus are swapped in when the window becomes main; not owned.
    void setMenuHost(NoteMenuHost *host) { m_menuHost = host; }
    NoteMenuHost *menuHost() const { return m_menuHost; }

    // Kind flags.
    bool audioMode() const { return m_audioMode; }
    void setAudioMode(bool on);
    bool hideAudioControls() const { return m_hideAudioControls; }
    bool showPageCounter() const { return m_showPageCounter; }
    QString assignedClass() const { return m_assignedClass; }

    // NoteMode: 0 selection, 1 text, 2 drawing, 3 highlight, 4 camera; 5 before the first switch.
    int currentMode() const { return m_currentMode; }
    void setMode(int mode);

protected:
    KVQNoteWindowInterface *m_window = nullptr;
    NoteMenuHost *m_menuHost = nullptr;
    bool m_audioMode = true;
    bool m_hideAudioControls = false;
    bool m_showPageCounter = false;
    QString m_assignedClass;
    int m_currentMode = 5;
};
