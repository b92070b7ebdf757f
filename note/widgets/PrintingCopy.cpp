#include "PrintingCopy.h"

#include <QLoggingCategory>
#include <QPalette>
#include <QUrl>

#include "Background.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "KVQNote.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "NoteWiring.h"
#include "RichTextView.h"
#include "SpellCheckHighlighter.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"

namespace {

// Printed paper is light whatever the screen's appearance: dark text, rules and ink on white.
void usePaperColours(QWidget *paper)
{
    QPalette palette = paper->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    paper->setPalette(palette);
}

} // namespace

PrintingCopy::PrintingCopy() : m_note(std::make_unique<KVQNote>())
{
    // Set before anything is read: loading then reads the other note's folder in place and the
    // copy's own (empty) folder is deleted with it.
    m_note->setPrinting(true);
    m_page = std::make_unique<NotePage>(m_note.get());
    // The copy's load fills its page (photos, ink, paper) through the same wiring a window uses.
    NoteWiring::Views views;
    m_page->addToWiring(views);
    m_wiring = std::make_unique<NoteWiring>(m_note.get(), views);
    m_page->setPrinting(true);
    usePaperColours(m_page->bg());
    // Nothing of the screen's spelling marks belongs on paper.
    if (SpellCheckHighlighter *spelling = m_page->text()->spellChecker())
        spelling->setEnabled(false);
}

PrintingCopy::~PrintingCopy() = default;

bool PrintingCopy::loadContentsOfFolder(const QString &folder, QString *errorText)
{
    QString loadError;
    if (!m_note->storage().loadContentsOfFolder(QUrl::fromLocalFile(folder), &loadError)) {
        qCWarning(lcNote) << "the printing copy could not be loaded from" << folder << loadError;
        if (errorText)
            *errorText = loadError;
        return false;
    }
    // The copy reads the other note's folder without taking on its kind (no panes are made for
    // it), so what the page shows of the kind is taken from the keys read: a book's or a paper
    // book's margin labels name pages, as the note's window shows them, and a paper book's title.
    const QVariantMap &keys = m_note->dict();
    const bool paperBook = keys.value(QStringLiteral("showPageCounter")).toBool();
    if (paperBook || keys.contains(QStringLiteral("PDFBookFile")))
        m_page->playText()->setBookMode(true);
    m_bookTitle = paperBook ? keys.value(QStringLiteral("offlineBookTitle")).toString() : QString();
    forceUpdateOfTextForPrinting();
    return true;
}

void PrintingCopy::forceUpdateOfTextForPrinting()
{
    NotePage &page = *m_page;
    // The text as loaded.
    page.initialProcessText();

    // The page given the print width; the editable text may be as small as a word and as tall as
    // the whole note, so no line of a long note is cut off.
    page.text()->setMinimumSize(20, 20);
    page.text()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    page.setPageWidth(PageWidth);

    // The text again at that width; the photos follow their lines as a finished resize moves them.
    page.setLiveResizeEnded(true);
    page.initialProcessText();
    page.playText()->ensureWholeLayout(); // a long text is otherwise laid out as the screen reads it
    page.setLiveResizeEnded(false);

    // The copy may wrap its lines differently from the note's window: stroke groups move to the
    // lines they are anchored to.
    RichTextView *pageText = page.playText();
    DrawingModel &ink = page.drawing()->model();
    const int length = int(pageText->text().size());
    for (int i = 0; i < int(ink.strokeGroups().size()); ++i) {
        const StrokeGroup &group = *ink.strokeGroups()[std::size_t(i)];
        if (group.hasValidStoredLocation() && group.charIndex() >= 0 && group.charIndex() < length)
            ink.rescaleStrokeGroupToNewAnchorCharacterLocation(
                i, float(pageText->locationForBottomOfCharacter(group.charIndex()).y()));
    }
}
