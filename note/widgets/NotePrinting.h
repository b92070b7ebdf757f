#pragma once
#include <QString>
#include <functional>

class KVQNote;
class QPrinter;
class QWidget;

// The print panel: shown with the printer to set up and the number of sheets the note takes;
// true when the user asked to print.
using PrintPanel = std::function<bool(QPrinter *printer, int sheets)>;

// Prints a note: saves it into its working folder, builds a hidden printing copy from that folder
// laid out at the fixed print width, shows `panel` (the platform print dialog when empty, parented
// to `parent`) and draws the copy's page sheet by sheet on the printer. Output to a PDF file
// replaces the file only once every sheet is written. A failed save still prints what the working
// folder holds. False when cancelled (errorText left empty) or when printing failed (the reason in
// errorText). The copy's own working folder is gone when this returns. PDF paper is rendered by
// its helper processes while the event loop goes on, with a progress window (Cancel stops the run
// and writes nothing) after a moment; paper its helper could not render in time is left blank and
// said so in noticeText (the run still succeeds). Main thread.
bool newPrintDocument(KVQNote *note, QWidget *parent = nullptr, const PrintPanel &panel = {},
                      QString *errorText = nullptr, QString *noticeText = nullptr);

// Where to write an exported PDF; an empty answer cancels.
using PdfSavePanel = std::function<QString(QWidget *parent)>;

// Writes a note as a PDF file of one tall page with its title and location (PDFMaker), from a
// printing copy of its freshly saved working folder; `panel` (a save dialog when empty) picks the
// file, to which ".pdf" is added when missing. False when cancelled (errorText left empty) or when
// the file could not be written. PDF paper as for printing, noticeText included.
bool exportNoteAsPDF(KVQNote *note, QWidget *parent = nullptr, const PdfSavePanel &panel = {},
                     QString *errorText = nullptr, QString *noticeText = nullptr);
