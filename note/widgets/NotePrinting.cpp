#include "NotePrinting.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

#include "Background.h"
#include "KVQNote.h"
#include "NotePage.h"
#include "NotePrintOperation.h"
#include "PDFMaker.h"
#include "PrintView.h"
#include "PrintingCopy.h"

Q_LOGGING_CATEGORY(lcNotePrinting, "tonequill.note.printing")

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("NotePrinting", text);
}

} // namespace

bool newPrintDocument(KVQNote *note, QWidget *parent, const PrintPanel &panel, QString *errorText)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    why.clear();
    if (!note)
        return false;
    // The working folder is what the copy reads; a running recording goes on.
    if (!note->saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder))
        qCWarning(lcNotePrinting) << "save before printing failed:" << note->lastSaveError();

    PrintingCopy copy;
    if (!copy.loadContentsOfFolder(note->autoSavePath(), &why))
        return false;
    PrintView view(&copy.page());
    NotePrintOperation operation(&copy.page(), view.sheets());
    QPrinter &printer = operation.printer();
    printer.setDocName(note->displayName());
    // A paper book's sheets are headed by the book's title, which its window shows above the page.
    operation.setHeading(copy.bookTitle());
    const int sheets = operation.pageCount();
    const bool accepted = panel ? panel(&printer, sheets) : [&] {
        QPrintDialog dialog(&printer, parent);
        dialog.setMinMax(1, sheets);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!accepted)
        return false;
    return operation.runOperation(&why);
}

bool exportNoteAsPDF(KVQNote *note, QWidget *parent, const PdfSavePanel &panel, QString *errorText)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    why.clear();
    if (!note)
        return false;
    QString path = panel ? panel(parent) : [&] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(
            parent, tr("Export as PDF"),
            folder + QLatin1Char('/') + note->displayName() + QLatin1String(".pdf"), tr("PDF files (*.pdf)"));
    }();
    if (path.isEmpty())
        return false;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QLatin1String(".pdf");

    if (!note->saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder))
        qCWarning(lcNotePrinting) << "save before the PDF export failed:" << note->lastSaveError();
    PrintingCopy copy;
    if (!copy.loadContentsOfFolder(note->autoSavePath(), &why))
        return false;
    NotePage &page = copy.page();
    return PDFMaker::makePDFAtPathUsingDrawingTextBackgroundTitleLocation(
        path, page.drawing(), page.playText(), page.bg(), note->displayName(), note->location(), &why);
}
