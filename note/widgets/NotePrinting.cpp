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
#include "PaperPrintPages.h"
#include "PrintView.h"
#include "PrintingCopy.h"

Q_LOGGING_CATEGORY(lcNotePrinting, "tonequill.note.printing")

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("NotePrinting", text);
}

// A copy whose paper a helper was still opening (its file changed since the note's paper opened
// it) is laid out again with the paper's pages once they are known.
void waitForPaper(PrintingCopy &copy, PaperPrintPages &paperPages)
{
    if (paperPages.waitForPaper())
        copy.forceUpdateOfTextForPrinting();
}

} // namespace

bool newPrintDocument(KVQNote *note, QWidget *parent, const PrintPanel &panel, QString *errorText,
                      QString *noticeText)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    why.clear();
    if (noticeText)
        noticeText->clear();
    if (!note)
        return false;
    // The working folder is what the copy reads; a running recording goes on.
    if (!note->saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder))
        qCWarning(lcNotePrinting) << "save before printing failed:" << note->lastSaveError();

    // The note is not touched again: the event loop runs while PDF paper is rendered.
    const QString name = note->displayName();
    PrintingCopy copy;
    if (!copy.loadContentsOfFolder(note->autoSavePath(), &why))
        return false;
    PaperPrintPages paperPages(copy.page().bg()->pdfView(), parent);
    waitForPaper(copy, paperPages);
    if (paperPages.isCancelled())
        return false;
    PrintView view(&copy.page());
    NotePrintOperation operation(&copy.page(), view.sheets());
    operation.setPaperPages(&paperPages);
    QPrinter &printer = operation.printer();
    printer.setDocName(name);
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
    if (!operation.runOperation(&why))
        return false;
    if (noticeText)
        *noticeText = paperPages.notice();
    return true;
}

bool exportNoteAsPDF(KVQNote *note, QWidget *parent, const PdfSavePanel &panel, QString *errorText,
                     QString *noticeText)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    why.clear();
    if (noticeText)
        noticeText->clear();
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
    // The note is not touched again: the event loop runs while PDF paper is rendered.
    const QString title = note->displayName();
    const QString location = note->location();
    PrintingCopy copy;
    if (!copy.loadContentsOfFolder(note->autoSavePath(), &why))
        return false;
    NotePage &page = copy.page();
    PaperPrintPages paperPages(page.bg()->pdfView(), parent);
    waitForPaper(copy, paperPages);
    if (paperPages.isCancelled())
        return false;
    if (!PDFMaker::makePDFAtPathUsingDrawingTextBackgroundTitleLocation(
            path, page.drawing(), page.playText(), page.bg(), title, location, &why, &paperPages))
        return false;
    if (noticeText)
        *noticeText = paperPages.notice();
    return true;
}
