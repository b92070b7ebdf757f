#include "WebPagePrinting.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "WebLog.h"

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("WebPagePrinting", text);
}

void tellFailure(QWidget *parent, const QString &why)
{
    QMessageBox::warning(parent, tr("Print"), tr("The page could not be printed.") + QLatin1Char('\n') + why);
}

// The engine ends the whole program when a page is deleted while it prints, and a note (with its
// view and page) may close at any moment. While a print runs the page belongs to this keeper, not
// to its view: when the print reports back it goes back to its view, or is deleted when the view
// went meanwhile (the view lets go of a page it does not own).
class PrintingPage : public QObject
{
public:
    static PrintingPage *hold(QWebEngineView *view)
    {
        QWebEnginePage *page = view->page();
        auto *held = new PrintingPage(view, page);
        page->setParent(held);
        return held;
    }
    QWebEnginePage *page() const { return m_page; }
    // The print reported back; the keeper goes too.
    void release()
    {
        if (m_page) {
            if (m_view && m_view->page() == m_page)
                m_page->setParent(m_view);
            else
                m_page->deleteLater();
        }
        deleteLater();
    }

private:
    PrintingPage(QWebEngineView *view, QWebEnginePage *page)
        : QObject(QCoreApplication::instance()), m_view(view), m_page(page)
    {
    }
    QPointer<QWebEngineView> m_view;
    QPointer<QWebEnginePage> m_page;
};

// Keeps the printer alive while the engine prints on it; goes with the view or when the run ends.
class WebPrintJob : public QObject
{
public:
    WebPrintJob(QWebEngineView *view, std::unique_ptr<QPrinter> printer, QWidget *parent)
        : QObject(view), m_printer(std::move(printer)), m_parent(parent)
    {
        connect(view, &QWebEngineView::printFinished, this, [this](bool success) {
            if (!success) {
                qCWarning(lcWeb) << "web page not printed on" << m_printer->printerName();
                tellFailure(m_parent,
                            tr("The printer “%1” did not take the page.").arg(m_printer->printerName()));
            }
            deleteLater();
        });
        view->print(m_printer.get());
    }

private:
    std::unique_ptr<QPrinter> m_printer;
    QPointer<QWidget> m_parent;
};

// Hands a printed page to the print system; the file goes once `lp` has taken it.
void spool(const QByteArray &pdf, const QString &printer, const QString &title, int copies,
           const QPointer<QWidget> &alertParent)
{
    auto *file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/tonequill-print-XXXXXX.pdf"));
    if (!file->open() || file->write(pdf) != pdf.size() || !file->flush()) {
        tellFailure(alertParent, tr("The page could not be handed to the printer."));
        delete file;
        return;
    }
    auto *lp = new QProcess(file);
    lp->setProgram(QStandardPaths::findExecutable(QStringLiteral("lp")));
    lp->setArguments({QStringLiteral("-d"), printer, QStringLiteral("-t"), title, QStringLiteral("-n"),
                      QString::number(qMax(1, copies)), QStringLiteral("--"), file->fileName()});
    lp->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(lp, &QProcess::finished, file,
                     [file, printer, alertParent](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) {
                             qCWarning(lcWeb) << "lp refused the web page:" << code;
                             tellFailure(alertParent, tr("The printer “%1” did not take the page.").arg(printer));
                         }
                         file->deleteLater();
                     });
    QObject::connect(lp, &QProcess::errorOccurred, file, [file, alertParent](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tellFailure(alertParent, tr("The print system's “lp” command could not be started."));
        file->deleteLater();
    });
    lp->start();
}

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *why)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *why =
        tr("The file “%1” could not be written: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

} // namespace

void printWebPage(QWebEngineView *view, QWidget *parent)
{
    if (!view || !view->page())
        return;
    qCInfo(lcWeb) << "Asking webview to printdocument:" << view->url();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(view->title());
    printer->setCreator(QCoreApplication::applicationName());
    {
        QPrintDialog dialog(printer.get(), parent);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    const bool toFile = printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
    const bool spooled = !toFile && !QStandardPaths::findExecutable(QStringLiteral("lp")).isEmpty();
    if (toFile || spooled) {
        // The engine's own PDF output, written to the file or handed to the print system; the page
        // is kept apart from its view while the engine prints it.
        const QString path = printer->outputFileName();
        const QString printerName = printer->printerName();
        const QString title = printer->docName();
        const int copies = printer->copyCount();
        const QPageRanges ranges =
            printer->printRange() == QPrinter::PageRange ? printer->pageRanges() : QPageRanges();
        QPointer<QWidget> alertParent(parent);
        PrintingPage *held = PrintingPage::hold(view);
        held->page()->printToPdf(
            [held, toFile, path, printerName, title, copies, alertParent](const QByteArray &pdf) {
                held->release();
                if (pdf.isEmpty()) {
                    qCWarning(lcWeb) << "web page not printed: no pages came back";
                    tellFailure(alertParent, tr("The page gave no printed pages."));
                    return;
                }
                if (!toFile) {
                    spool(pdf, printerName, title, copies, alertParent);
                    return;
                }
                QString why;
                if (writeAtomically(path, pdf, &why))
                    return;
                qCWarning(lcWeb) << "web page not printed to" << path << why;
                tellFailure(alertParent, why);
            },
            printer->pageLayout(), ranges);
    } else {
        // No print system command: the engine's print run on the printer (it needs the view).
        new WebPrintJob(view, std::move(printer), parent);
    }
    qCInfo(lcWeb) << "Done requesting printing...";
}
