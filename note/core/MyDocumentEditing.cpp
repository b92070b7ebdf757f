// MyDocument: the seams of editing and seeking (TextStamping, NoteUndoLists, NoteSeeking and the
// transport), made on first use over this note's text, stamps and undo manager, which callers
// use directly.
#include "MyDocument.h"

#include <QTextCursor>
#include <QTextDocument>

#include "CharacterStamps.h"
#include "NoteAudio.h"
#include "NoteFileState.h"
#include "NoteLog.h"
#include "NoteSeeking.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "TextStamping.h"
#include "UndoItem.h"
#include "UniversalTimecode.h"

TextStamping *MyDocument::textStamping()
{
    if (!m_textStamping) {
        m_textStamping = new TextStamping(m_text, &m_stamps, this);
        m_textStamping->setUndoManager(undoManager());
        m_textStamping->setTimecodeSource([this] { return timecode(); });
        m_textStamping->setUniversalTimeSource([this] { return currentUniversalTime(); });
        m_textStamping->setBeforeAttributeChange([this] {
            if (m_file.wasPlainText)
                makeRichText();
        });
        connect(m_textStamping, &TextStamping::edited, this, [this] {
            m_file.unAutosavedChanges = true;
            m_hasEdited = true;
            m_file.hasContent = true;
        });
    }
    m_stamps.universalMode = m_universalMode;
    return m_textStamping;
}

NoteUndoLists *MyDocument::undoLists()
{
    if (!m_undoLists) {
        m_undoLists = new NoteUndoLists(this);
        m_undoLists->setUndoManager(undoManager());
        connect(m_undoLists, &NoteUndoLists::changed, this, [this] { m_file.unAutosavedChanges = true; });
    }
    return m_undoLists;
}

NoteSeeking *MyDocument::seeking()
{
    if (!m_seeking) {
        m_seeking = new NoteSeeking(&m_stamps, this);
        m_seeking->setClock(transport(), transport());
        seekingMade(*m_seeking);
    }
    return m_seeking;
}

NoteTransport *MyDocument::transport()
{
    if (!m_transport) {
        m_transport = new NoteTransport(AudioTimeline::msoundFactory(), this);
        // The transport plays the note's very list of recordings: a take or an import added to
        // the list joins the timeline at its next update.
        m_transport->loadAudioFiles(&m_audio->audioFullPaths());
    }
    return m_transport;
}

void MyDocument::seekingMade(NoteSeeking &seeking)
{
    seeking.setPartsSource([this] {
        NoteSeeking::Parts parts;
        parts.page = m_page;
        return parts;
    });
}

double MyDocument::timecode()
{
    return seeking()->timecode();
}

UniversalTimecode MyDocument::currentUniversalTime()
{
    // A note without a browser pane stamps the empty record.
    const UniversalTimecode r = seeking()->currentUniversalTime();
    return r.fields == 0 && r.otherKeys.isEmpty() ? MakeEmptyUniversalTimecode() : r;
}

void MyDocument::addOpeningUndo()
{
    const bool edited = m_hasEdited || isDocumentEdited();
    undoLists()->addUndo(undoLists()->undoNothing(), edited);
}
