#pragma once
#include <QString>
#include <functional>

class KVQNote;
class QPrinter;
class QWidget;

// The print panel: shown with the printer to set up; true when the user asked to print.
using PrintPanel = std::function<bool(QPrinter *printer)>;

// Prints a note: saves it into its working folder, builds a hidden printing copy from that folder
// laid out at the fixed print width, shows `panel` (the platform print dialog when empty, parented
// to `parent`) and prints the copy's page sheet by sheet. A failed save still prints what the
// working folder holds. False when cancelled or when nothing could be printed. Main thread.
bool newPrintDocument(KVQNote *note, QWidget *parent = nullptr, const PrintPanel &panel = {});

// Where to write an exported PDF; an empty answer cancels.
using PdfSavePanel = std::function<QString(QWidget *parent)>;

// Writes a note as a PDF file through the same printing copy and sheets as newPrintDocument;
// `panel` (a save dialog when empty) picks the file, to which ".pdf" is added when missing.
// False when cancelled or when the file could not be written.
bool exportNoteAsPDF(KVQNote *note, QWidget *parent = nullptr, const PdfSavePanel &panel = {});
