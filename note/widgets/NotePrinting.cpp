#include "NotePrinting.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

#include <memory>

#include "Background.h"
#include "FilePanels.h"
#include "KVQNote.h"
#include "NotePage.h"
#include "NotePrintJob.h"
#include "NotePrintOperation.h"
#include "NoteStorage.h"
#include "PageSheet.h"
#include "PdfExportTarget.h"
#include "PrintView.h"
#include "PrintingCopy.h"

Q_LOGGING_CATEGORY(lcNotePrinting, "tonequill.note.printing")

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("NotePrinting", text);
}

} // namespace

NotePrintJob *newPrintDocument(KVQNote *note, QWidget *parent, const PrintPanel &panel, QString *errorText)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    why.clear();
    if (!note)
        return nullptr;
    // The working folder is what the copy reads; a running recording goes on.
    if (!note->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder))
        qCWarning(lcNotePrinting) << "save before printing failed:" << note->storage().lastSaveError();

    const QString name = note->displayName();
    auto copy = std::make_unique<PrintingCopy>();
    if (!copy->loadContentsOfFolder(note->autoSavePath(), &why))
        return nullptr;
    // A paper whose helper still opens it (its file changed since the note's paper opened it) is
    // laid out once it answers, and the sheets cut again: the panel counts those known now. The
    // job is made first so that it sees that answer even while the panel is up.
    auto operation = std::make_unique<NotePrintOperation>(&copy->page(), PrintView(&copy->page()).sheets());
    NotePrintOperation &settings = *operation;
    // A paper book's sheets are headed by the book's title, which its window shows above the page.
    settings.setHeading(copy->bookTitle());
    auto job = std::make_unique<NotePrintJob>(std::move(copy), std::move(operation), parent);
    QPrinter &printer = settings.printer();
    printer.setDocName(name);
    const int sheets = settings.pageCount();
    // The panel runs its own event loop: the window may be gone when it returns.
    const QPointer<QWidget> guard(parent);
    const bool accepted = panel ? panel(&printer, sheets) : [&] {
        QPrintDialog dialog(&printer, parent);
        dialog.setMinMax(1, sheets);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!accepted || (parent && !guard))
        return nullptr;
    job->setParent(parent);
    job->start();
    return job.release();
}

NotePrintJob *exportNoteAsPDF(KVQNote *note, QWidget *parent, const PdfSavePanel &panel, QString *errorText)
{
    QString ignored;
    QString &why = errorText ? *errorText : ignored;
    why.clear();
    if (!note)
        return nullptr;
    const QPointer<QWidget> guard(parent);
    QString path = panel ? panel(parent) : [&] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return FilePanels::saveFile(parent, tr("Export as PDF"),
                                    folder + QLatin1Char('/') + note->displayName() + QLatin1String(".pdf"),
                                    tr("PDF files (*.pdf)"));
    }();
    if (path.isEmpty() || (parent && !guard))
        return nullptr;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QLatin1String(".pdf");

    if (!note->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder))
        qCWarning(lcNotePrinting) << "save before the PDF export failed:" << note->storage().lastSaveError();
    auto copy = std::make_unique<PrintingCopy>();
    if (!copy->loadContentsOfFolder(note->autoSavePath(), &why))
        return nullptr;
    NotePage &page = copy->page();
    auto target =
        std::make_unique<PdfExportTarget>(PageSheet::withPaper(page.bg(), page.playText(), page.drawing()),
                                          path, note->displayName(), note->location());
    auto *job = new NotePrintJob(std::move(copy), std::move(target), parent, parent);
    job->start();
    return job;
}
