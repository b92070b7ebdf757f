#pragma once
#include <QString>
#include <memory>

class KVQNote;
class NotePage;
class NoteWiring;

// The hidden second note that printing and the PDF export draw: read from a note's working folder
// and laid out at the print width. It is never shown and never saved; its own working folder goes
// with it, and the folder it was read from is left as it is. Main thread.
class PrintingCopy
{
public:
    // The copy's content view, as a window of the print width would give it.
    static constexpr int ContentWidth = 783;
    static constexpr int ContentHeight = 600;
    // The page's width in that content view: the content less the scroller.
    static constexpr double PageWidth = 768.0;

    PrintingCopy();
    ~PrintingCopy();
    PrintingCopy(const PrintingCopy &) = delete;
    PrintingCopy &operator=(const PrintingCopy &) = delete;

    // Reads the note that `folder` holds and lays it out for print; false with the reason when
    // the folder holds no readable note.
    bool loadContentsOfFolder(const QString &folder, QString *errorText);

    KVQNote &note() const { return *m_note; }
    // The title of the paper book the note was taken on; empty for other notes.
    QString bookTitle() const { return m_bookTitle; }
    NotePage &page() const { return *m_page; }

    // Lays the loaded page out at the print width: the text at the width it was loaded with, then
    // the page given the print width with an editable text free to grow to the whole note, the
    // text again, and the photos and ink moved to the lines they are anchored to.
    void forceUpdateOfTextForPrinting();

private:
    // Destroyed in reverse: the wiring before the page before the note.
    std::unique_ptr<KVQNote> m_note;
    std::unique_ptr<NotePage> m_page;
    std::unique_ptr<NoteWiring> m_wiring;
    QString m_bookTitle;
};
