// MyDocument: the stamping of text edits, the undo of text changes and of the own undo lists,
// click-to-seek, playback follow, lists and spare lines. The work itself is done by
// TextStamping, NoteUndoLists and NoteSeeking, made on first use over this note's text, stamps
// and undo manager.
#include "MyDocument.h"

#include <QTextCursor>
#include <QTextDocument>

#include "CharacterStamps.h"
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
            if (m_wasPlainText)
                makeRichText();
        });
        connect(m_textStamping, &TextStamping::edited, this, [this] {
            m_unAutosavedChanges = true;
            m_hasEdited = true;
            m_hasContent = true;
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
        connect(m_undoLists, &NoteUndoLists::changed, this, [this] { m_unAutosavedChanges = true; });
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
        m_transport->loadAudioFiles(&m_audioFullPaths);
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

bool MyDocument::textViewShouldChangeTextInRangeReplacementText(QObject *textView, int location, int length,
                                                                const std::optional<QString> &replacement)
{
    return textStamping()->textViewShouldChangeTextInRangeReplacementText(textView, location, length,
                                                                          replacement);
}

void MyDocument::textDidChange(QObject *sender)
{
    textStamping()->textDidChange(sender);
}

void MyDocument::setFindReplace(bool on)
{
    textStamping()->setFindReplace(on);
}

void MyDocument::undoTextChange(const TextChange &change, bool undoing)
{
    textStamping()->undoTextChange(change, undoing);
}

void MyDocument::addUndo(UndoItem *item)
{
    undoLists()->addUndo(item);
}

void MyDocument::undo()
{
    undoLists()->undo();
}

void MyDocument::redo()
{
    undoLists()->redo();
}

void MyDocument::handleUndo(bool undoing)
{
    undoLists()->handleUndo(undoing);
}

void MyDocument::addBlankUndo()
{
    undoLists()->addBlankUndo();
}

void MyDocument::addOpeningUndo()
{
    const bool edited = m_hasEdited || isDocumentEdited();
    undoLists()->addUndo(undoNothing(), edited);
}

QString MyDocument::clock(bool textMode, int location, int length)
{
    if (textMode && length > 0) {
        textStamping()->restampRange(location, length, false);
        return {};
    }
    return TextStamping::restampExplanation(TextStamping::RestampKind::Time);
}

recordingUndoCatcher *MyDocument::undoNothing()
{
    return undoLists()->undoNothing();
}

void MyDocument::setTimecode(double t)
{
    seeking()->setTimecode(t);
}

void MyDocument::setTimecodeChecked(double t)
{
    seeking()->setTimecodeChecked(t);
}

void MyDocument::setUniversalTimecode(const UniversalTimecode &r)
{
    seeking()->setUniversalTimecode(r);
}

void MyDocument::loadTimeForCharacterWithOffset(int index, float offset)
{
    seeking()->loadTimeForCharacterWithOffset(index, offset);
}

void MyDocument::updateTextSelection()
{
    seeking()->updateTextSelection();
}

void MyDocument::scrollRectToVisible(const QRectF &rect)
{
    seeking()->scrollRectToVisible(rect);
}

int MyDocument::startOfLineForIndex(int index)
{
    return textStamping()->startOfLineForIndex(index);
}

int MyDocument::tabCountForBulletsIsNumberIsLetter(int index, int *number, int *letter)
{
    return textStamping()->tabCountForBulletsIsNumberIsLetter(index, number, letter);
}

int MyDocument::startList(int kind, int caret)
{
    QTextCursor c(m_text);
    c.setPosition(std::clamp(caret, 0, m_text->characterCount() - 1));
    return textStamping()->startList(kind, caret, c.charFormat());
}

void MyDocument::addSomeEndlines()
{
    if (m_closing)
        return;
    QTextCursor c(m_text);
    c.movePosition(QTextCursor::End);
    textStamping()->addSomeEndlines(c.charFormat());
}
