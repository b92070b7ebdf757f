#include "WebPagePrinting.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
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
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        const QString path = printer->outputFileName();
        const QPageRanges ranges =
            printer->printRange() == QPrinter::PageRange ? printer->pageRanges() : QPageRanges();
        QPointer<QWidget> alertParent(parent);
        view->page()->printToPdf(
            [path, alertParent](const QByteArray &pdf) {
                QString why;
                if (pdf.isEmpty())
                    why = tr("The page gave no printed pages.");
                else if (writeAtomically(path, pdf, &why))
                    return;
                qCWarning(lcWeb) << "web page not printed to" << path << why;
                tellFailure(alertParent, why);
            },
            printer->pageLayout(), ranges);
    } else {
        new WebPrintJob(view, std::move(printer), parent);
    }
    qCInfo(lcWeb) << "Done requesting printing...";
}
