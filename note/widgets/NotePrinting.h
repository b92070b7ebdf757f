#pragma once
#include <QString>
#include <functional>

class KVQNote;
class NotePrintJob;
class QPrinter;
class QWidget;

// The print panel: shown with the printer to set up and the number of sheets the note takes;
// true when the user asked to print.
using PrintPanel = std::function<bool(QPrinter *printer, int sheets)>;

// Starts printing a note: saves it into its working folder, builds a hidden printing copy from
// that folder laid out at the fixed print width, shows `panel` (the platform print dialog when
// empty, parented to `parent`) and returns the started job that draws the copy's page sheet by
// sheet on the printer in the background (a child of `parent`; its finished() tells the outcome).
// Output to a PDF file replaces the file only once every sheet is written. A failed save still
// prints what the working folder holds. Null when cancelled in the panel (errorText left empty) or
// when the copy could not be made (the reason in errorText). The copy and its working folder go
// with the job. Main thread.
NotePrintJob *newPrintDocument(KVQNote *note, QWidget *parent = nullptr, const PrintPanel &panel = {},
                               QString *errorText = nullptr);

// Where to write an exported PDF; an empty answer cancels.
using PdfSavePanel = std::function<QString(QWidget *parent)>;

// Starts writing a note as a PDF file of one tall page with its title and location (PDFMaker's
// layout), from a printing copy of its freshly saved working folder; `panel` (a save dialog when
// empty) picks the file, to which ".pdf" is added when missing. The job and null as for printing.
NotePrintJob *exportNoteAsPDF(KVQNote *note, QWidget *parent = nullptr, const PdfSavePanel &panel = {},
                              QString *errorText = nullptr);
