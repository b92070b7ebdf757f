#include "NotePrinting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include "Background.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "KVQNote.h"
#include "NotePage.h"
#include "NoteWiring.h"
#include "PrintView.h"
#include "RichTextView.h"
#include "SpellCheckHighlighter.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"

Q_LOGGING_CATEGORY(lcNotePrinting, "tonequill.note.printing")

namespace {

// The printing copy's page width: its 783-point content view less the scroller.
constexpr double PrintPageWidth = 768.0;

QString tr(const char *text)
{
    return QCoreApplication::translate("NotePrinting", text);
}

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

// The copy may wrap its lines differently from the note's window: after the layout at the print
// width, photos and ink move to the lines they are anchored to.
void forceUpdateOfTextForPrinting(NotePage &page)
{
    page.setLiveResizeEnded(true);
    page.initialProcessText();
    page.setLiveResizeEnded(false);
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

// Sheets to a PDF file: written beside it and put in its place once complete, so a failed run
// leaves whatever the file held.
bool printToPdfFile(PrintView &view, const QPrinter &settings, int from, int to, QString *errorText)
{
    const QString path = settings.outputFileName();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcNotePrinting) << "PDF not written" << path << file.errorString();
        *errorText = tr("The file “%1” could not be written: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    QPdfWriter writer(&file);
    writer.setPageLayout(settings.pageLayout());
    writer.setResolution(settings.resolution());
    writer.setTitle(settings.docName());
    writer.setCreator(settings.creator());
    QPainter painter;
    bool drawn = painter.begin(&writer);
    if (drawn) {
        drawn = view.render(&writer, &painter, from, to);
        drawn = painter.end() && drawn;
    }
    if (!drawn) {
        file.cancelWriting();
        qCWarning(lcNotePrinting) << "PDF sheets not drawn" << path;
        *errorText = tr("The pages could not be drawn into “%1”.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcNotePrinting) << "PDF not written" << path << file.errorString();
        *errorText = tr("The file “%1” could not be written: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

bool printToPrinter(PrintView &view, QPrinter &printer, int from, int to, QString *errorText)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        qCWarning(lcNotePrinting) << "printer not opened" << printer.printerName();
        *errorText = tr("The printer “%1” could not be opened.").arg(printer.printerName());
        return false;
    }
    const bool drawn = view.render(&printer, &painter, from, to);
    if (!painter.end() || !drawn) {
        qCWarning(lcNotePrinting) << "print job failed" << printer.printerName();
        *errorText = tr("The printer “%1” did not take every page.").arg(printer.printerName());
        return false;
    }
    return true;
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

    // Never shown and never saved; its own working folder goes with it.
    KVQNote copy;
    copy.setPrinting(true);
    NotePage page(&copy);
    // The copy's load fills its page (photos, ink, paper) through the same wiring a window uses.
    NoteWiring::Views views;
    page.addToWiring(views);
    const NoteWiring wiring(&copy, views);
    page.setPrinting(true);
    usePaperColours(page.bg());
    // Nothing of the screen's spelling marks belongs on paper.
    if (SpellCheckHighlighter *spelling = page.text()->spellChecker())
        spelling->setEnabled(false);
    QString loadError;
    if (!copy.loadContentsOfFolder(QUrl::fromLocalFile(note->autoSavePath()), &loadError)) {
        qCWarning(lcNotePrinting) << "the printing copy could not be loaded:" << loadError;
        why = loadError;
        return false;
    }
    page.setPageWidth(PrintPageWidth);
    forceUpdateOfTextForPrinting(page);
    PrintView view(&page);

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(note->displayName());
    printer.setCreator(QCoreApplication::applicationName());
    const int sheets = view.pageCount();
    const bool accepted = panel ? panel(&printer, sheets) : [&] {
        QPrintDialog dialog(&printer, parent);
        dialog.setMinMax(1, sheets);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!accepted)
        return false;

    const bool range = printer.printRange() == QPrinter::PageRange;
    const int from = range ? printer.fromPage() : 1;
    const int to = range ? printer.toPage() : 0;
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return printToPdfFile(view, printer, from, to, &why);
    return printToPrinter(view, printer, from, to, &why);
}

bool exportNoteAsPDF(KVQNote *note, QWidget *parent, const PdfSavePanel &panel, QString *errorText)
{
    return newPrintDocument(
        note, parent,
        [&](QPrinter *printer, int) {
            QString path = panel ? panel(parent) : [&] {
                const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
                return QFileDialog::getSaveFileName(parent, tr("Export as PDF"),
                                                    folder + QLatin1Char('/') + note->displayName() +
                                                        QLatin1String(".pdf"),
                                                    tr("PDF files (*.pdf)"));
            }();
            if (path.isEmpty())
                return false;
            if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
                path += QLatin1String(".pdf");
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            return true;
        },
        errorText);
}
