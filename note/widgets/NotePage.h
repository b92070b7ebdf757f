#pragma once
#include <QObject>

class Background;
class Drawing;
class KVQNote;
class PhotoBackground;
class PhotoManager;
class RichTextView;
class SpellCheckedTextView;

// The page of a note window: paper, photo layer, page view, ink layer and editable text, and the
// photo manager, wired to the note (stamps, seeking, undo, anchors). The paper is the widget the
// window puts in its scroll area; the layers are its children. Owned by the note window; main
// thread.
class NotePage : public QObject
{
    Q_OBJECT
public:
    explicit NotePage(KVQNote *note, QObject *parent = nullptr);
    ~NotePage() override;

    KVQNote *note() const { return m_note; }
    // The paper (`bg`); the window's scroll area takes it as its document view.
    Background *bg() const { return m_bg; }
    PhotoBackground *photoBackground() const { return m_photoBackground; }
    RichTextView *playText() const { return m_playText; }
    Drawing *drawing() const { return m_drawing; }
    SpellCheckedTextView *text() const { return m_text; }
    PhotoManager *pm() const { return m_pm; }

    // Restacks the layers for a NoteMode (text on top in text mode, ink on top in drawing ...).
    void applyMode(int mode);

private:
    KVQNote *m_note;
    Background *m_bg = nullptr; // owned by the window's scroll area once placed
    PhotoBackground *m_photoBackground = nullptr;
    RichTextView *m_playText = nullptr;
    Drawing *m_drawing = nullptr;
    SpellCheckedTextView *m_text = nullptr;
    PhotoManager *m_pm = nullptr;
};
