#include "NotePrinting.h"

#include <QFileDialog>
#include <QLoggingCategory>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextEdit>
#include <QUrl>

#include "Background.h"
#include "KVQNote.h"
#include "NotePage.h"
#include "PrintView.h"
#include "RichTextView.h"

Q_LOGGING_CATEGORY(lcNotePrinting, "tonequill.note.printing")

namespace {

// The printing copy's page background width: its 783-point content view less the scroller.
constexpr double PrintPageWidth = 768.0;

} // namespace

bool newPrintDocument(KVQNote *note, QWidget *parent, const PrintPanel &panel)
{
    if (!note)
        return false;
    // The working folder is what the copy reads; a running recording goes on.
    if (!note->saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder))
        qCWarning(lcNotePrinting) << "save before printing failed:" << note->lastSaveError();

    KVQNote copy;
    NotePage page(&copy);
    page.setPrinting(true);
    QString why;
    if (!copy.loadContentsOfFolder(QUrl::fromLocalFile(note->autoSavePath()), &why)) {
        qCWarning(lcNotePrinting) << "the printing copy could not be loaded:" << why;
        return false;
    }
    page.setPageWidth(PrintPageWidth);
    page.processText();

    QPrinter printer;
    const bool accepted = panel ? panel(&printer) : [&] {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!accepted)
        return false;

    PrintView view(page.bg(), page.playText(), NotePage::PageTop);
    QPainter painter;
    if (!painter.begin(&printer)) {
        qCWarning(lcNotePrinting) << "the printer could not be opened";
        return false;
    }
    const bool printed = view.render(&printer, &painter);
    painter.end();
    return printed;
}

bool exportNoteAsPDF(KVQNote *note, QWidget *parent, const PdfSavePanel &panel)
{
    return newPrintDocument(note, parent, [&](QPrinter *printer) {
        QString path = panel ? panel(parent)
                             : QFileDialog::getSaveFileName(parent, QObject::tr("Export as PDF"), QString(),
                                                            QObject::tr("PDF files (*.pdf)"));
        if (path.isEmpty())
            return false;
        if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            path += QLatin1String(".pdf");
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return true;
    });
}
